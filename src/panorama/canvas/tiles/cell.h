// One square of the canvas, and the records that say what frames are still to be drawn into it.
#pragma once

#include "core/point.h"
#include "image/kvr_swp_image.h"

struct kvr_swp_Panorama4Image;

namespace canvas {

// The order of everything that is stored per corner.
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kCornerCount };

inline constexpr int kOpaqueShift = 6;
inline constexpr int32_t kOpaque = 1 << kOpaqueShift;  // The alpha of a frame that hides what is under it.

// A cell is drawn without bounds tests when its corners lie more than this many pixels from the source's far edges.
inline constexpr int32_t kSourceMargin = 3;

inline constexpr int32_t kNoCornerState = static_cast<int32_t>(0xC0000000);

}  // namespace canvas

// What one frame contributes to one cell. It borrows the frame's pixels until the cell is rendered.
struct kvr_swp_Panorama4ImageCellRenderInfo {
  const uint8_t* plane[kMaxPlanes];  // In the canvas's format. Without a first plane the cell is filled black.
  int32_t pitch[kMaxPlanes];
  RectInt32 sourceRect;                       // The frame's pixels that may be sampled.
  PointInt32 position[canvas::kCornerCount];  // Where the cell's corners lie in the frame, in Q15 pixels.
  int32_t alpha[canvas::kCornerCount];        // Interpolated first, then clamped to 0..kOpaque.
  kvr_swp_Panorama4ImageCellRenderInfo* next;
  int32_t colourOffset[canvas::kCornerCount][3];  // Q15 steps of Y, U and V.
  bool hasColourOffset;
};

enum Panorama4CellState : int32_t { kCellNeverRendered, kCellRendered, kCellFull };

enum Panorama4CellFlag : uint32_t {
  kCellFlagCovered = 1,  // Some frame held all four corners.
  kCellFlagQueued = 2,   // It is on a stitcher's pending list.
  kCellFlagRendered = 4,
  kCellFlagReadOut = 8,
};

struct kvr_swp_Panorama4ImageCell {
  int32_t column, row;
  RectInt32 validRect;  // The cell's pixels that exist. Empty until it has planes.
  int32_t coveredCount;
  Panorama4CellState state;
  PointInt32 cornerState[canvas::kCornerCount];  // What the alpha calculator remembers of the frame on top.
  uint8_t* plane[kMaxPlanes];                    // Pixel (0, 0), in the cell's own buffer or in the output image.
  int32_t pitch[kMaxPlanes];
  uint8_t* mask;  // A byte per pixel, not 0 where covered. Null, the cell's own, or the canvas's full mask.
  uint32_t flags;
  kvr_swp_Panorama4ImageCell* left;
  kvr_swp_Panorama4ImageCell* right;
  kvr_swp_Panorama4ImageCellRenderInfo* renderInfos;  // Drawn head first.
};

// Takes the frame's planes and pitches, and makes all of it the source rectangle.
LibraryStatus kvr_swp_Panorama4ImageCellRenderInfo_initImage(kvr_swp_Panorama4ImageCellRenderInfo* info,
                                                             const kvr_swp_Image* frame);

LibraryStatus kvr_swp_Panorama4ImageCell_init(kvr_swp_Panorama4ImageCell* cell, int32_t column, int32_t row);
// Gives the cell a buffer of its own, which its first rendering fills black. A failure leaves the cell as it was.
LibraryStatus kvr_swp_Panorama4ImageCell_allocateImage(kvr_swp_Panorama4ImageCell* cell,
                                                       kvr_swp_Panorama4Image* canvas);

// Both add a copy of `info` to the cell's list. Null stands for a black fill.
LibraryStatus kvr_swp_Panorama4ImageCell_pushRenderInfo(kvr_swp_Panorama4ImageCell* cell,
                                                        kvr_swp_Panorama4Image* canvas,
                                                        const kvr_swp_Panorama4ImageCellRenderInfo* info);
LibraryStatus kvr_swp_Panorama4ImageCell_pushFrontRenderInfo(kvr_swp_Panorama4ImageCell* cell,
                                                             kvr_swp_Panorama4Image* canvas,
                                                             const kvr_swp_Panorama4ImageCellRenderInfo* info);
LibraryStatus kvr_swp_Panorama4ImageCell_clearRenderInfo(kvr_swp_Panorama4ImageCell* cell,
                                                         kvr_swp_Panorama4Image* canvas);

namespace canvas {

// Returns the cell's own mask, if it has one, to the pool, and leaves the cell without a mask.
LibraryStatus releaseMask(kvr_swp_Panorama4ImageCell* cell, kvr_swp_Panorama4Image* canvas);

void forgetCornerStates(kvr_swp_Panorama4ImageCell* cell);

// Whether the cell has been rendered and never read out, so that no refresh map may skip it.
constexpr bool awaitsReadOut(const kvr_swp_Panorama4ImageCell* cell) {
  return (cell->flags & (kCellFlagRendered | kCellFlagReadOut)) == kCellFlagRendered;
}

}  // namespace canvas
