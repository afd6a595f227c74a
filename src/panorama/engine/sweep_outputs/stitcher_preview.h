// A reduced view of a stitcher's canvas, and the current frame drawn over it.
#pragma once

#include "panorama/canvas/binary_image.h"
#include "panorama/canvas/stitching/stitcher.h"

// Pixel p of the image, which has the canvas's format, shows the canvas pixel origin + p scale. The maps are optional.
struct Panorama4PreviewView {
  kvr_swp_Image* image;
  PointInt32 origin;
  int32_t scale;                             // At least 1, or the call gives kErrorArgument.
  kvr_swp_Image* fullCellCounts;             // UINT8, one for each cell-sized block of the image.
  kvr_swp_Panorama4BinaryImage* shownCells;  // A bit for each canvas cell from the origin on.
  kvr_swp_Panorama4BinaryImage* shownRows;   // A bit for each row of cells that is missing and black already.
};

// How many of each kind of work one call may do. A negative count has no limit.
struct Panorama4PreviewBudget {
  int32_t rowFills, cellCopies, cellFills;
};

// Copies the cells into the image, black where there is none, and counts the full ones. It skips what the maps say is
// shown, except for a cell that was rendered and never read out.
LibraryStatus kvr_swp_Panorama4Stitcher_getImage(kvr_swp_Panorama4Stitcher* self, const Panorama4PreviewView& view);
// The same within a budget. It marks what it did in the maps, so that the next call goes on from there.
LibraryStatus kvr_swp_Panorama4Stitcher_getImagePartial(kvr_swp_Panorama4Stitcher* self,
                                                        const Panorama4PreviewView& view,
                                                        Panorama4PreviewBudget budget);

// Blends a frame, `sourceScale` times the stitcher's frame size, over the blocks that full cells do not fill, with an
// alpha of weightSum / 4. It clears the maps there, so that the next read-out shows the canvas again.
LibraryStatus kvr_swp_Panorama4Stitcher_drawImage(kvr_swp_Panorama4Stitcher* self, const Panorama4PreviewView& view,
                                                  const kvr_swp_Image* frame, const kvr_swp_Mvec8Real* motion,
                                                  int32_t weightSum, int32_t sourceScale);

// Draws the frame's outline and a cross on its centre. The colour is Y, U and V, or null for white. A scale of 0 is
// accepted here, and draws everything in the image's corner.
LibraryStatus kvr_swp_Panorama4Stitcher_drawFrame(kvr_swp_Panorama4Stitcher* self, const Panorama4PreviewView& view,
                                                  const kvr_swp_Mvec8Real* motion, const int32_t colour[3]);

// Where a pixel of the full frame lies in a view of this origin and scale.
LibraryStatus kvr_swp_Panorama4Stitcher_transform(const kvr_swp_Panorama4Stitcher* self, PointInt32* out,
                                                  PointInt32 origin, const kvr_swp_Mvec8Real* motion,
                                                  PointInt32 framePixel, int32_t scale);

// Cells that were never queued count as never rendered again.
LibraryStatus kvr_swp_Panorama4Stitcher_clearDust(kvr_swp_Panorama4Stitcher* self);
