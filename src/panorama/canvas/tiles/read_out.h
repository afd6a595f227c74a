// What can be asked of a canvas. Each query locks one row at a time, so it may run while other rows are drawn.
#pragma once

#include "panorama/canvas/binary_image.h"
#include "panorama/canvas/tiles/canvas.h"

// In pixels, around the cells that hold a covered pixel. With none it is the cell at the origin.
LibraryStatus kvr_swp_Panorama4Image_getBoundingRect(kvr_swp_Panorama4Image* canvas, RectInt32* rect);

namespace canvas {
// In cells, around those that hold a covered pixel; empty with none, where nothing has been drawn.
LibraryStatus getCoveredCells(kvr_swp_Panorama4Image* canvas, RectInt32* cells);
}  // namespace canvas

// In pixels, the largest rectangle of full cells; among equals the highest, then the leftmost, then the narrowest.
// With no full cell it is empty, at the corner of the cells' bounding box.
LibraryStatus kvr_swp_Panorama4Image_getClippingRect(kvr_swp_Panorama4Image* canvas, RectInt32* rect);

// Copies the cells under `rect` of the image (null: all of it), and fills black where there are none. The rectangle's
// corner shows the canvas's pixel `origin` (null: the corner of the cells' bounding box). The Q15 scale is a whole
// number of canvas pixels per pixel of the image.
//
// The last three are optional and have an entry per cell-sized block of the image. The UINT8 `counter` grows by 1 for a
// full cell. A set bit of `skipCells` spares the block unless its cell was never read out, and one of `skipRows`, which
// is one bit wide, spares a row that has no cells.
LibraryStatus kvr_swp_Panorama4Image_getImage(kvr_swp_Panorama4Image* canvas, kvr_swp_Image* out, const RectInt32* rect,
                                              const PointInt32* origin, int32_t scale, kvr_swp_Image* counter,
                                              const kvr_swp_Panorama4BinaryImage* skipCells,
                                              const kvr_swp_Panorama4BinaryImage* skipRows);
