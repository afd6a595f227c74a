// Part of the sweep's outputs (panorama/engine/sweep_outputs/outputs.h).
// The read-out of the sweep's own preview canvas.
#include "image/kvr_swp_image_uint8.h"
#include "panorama/engine/sweep/sweep_tasks.h"
#include "panorama/engine/sweep_outputs/outputs.h"
#include "panorama/engine/sweep_outputs/stitcher_preview.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;

// The weight is passed on to the stitcher when the current frame is drawn over the canvas.
constexpr int32_t kCurrentFrameWeight = 128;  // Over four corners, of 64 each: half and half.

// Y, U and V.
constexpr int32_t kOutlineColour[] = {255, 128, 128};
constexpr int32_t kAtPositionColour[] = {255, 128, 255};
constexpr int32_t kTargetColour[] = {128, 255, 0};

// What is on the canvas and the current frame, as far as the canvas could grow towards that.
LibraryStatus findExtent(Sweep* self, RectInt32* extent, const Motion& current) {
  // The stitcher's frame size is divided by its reduction, since the footprint is wanted in canvas
  // pixels.
  const kvr_swp_Panorama4Stitcher& stitcher = self->stitcher;
  const RectInt32 frame = {0, 0, stitcher.frameWidth / stitcher.reduction, stitcher.frameHeight / stitcher.reduction};
  RectInt32 footprint;
  KVR_TRY(kvr_swp_Panorama4Stitcher_getBoundaryRect(&stitcher, &footprint, &current, frame));

  const RectInt32 content = canvas::cellsToPixels(&self->canvas, self->canvas.cellBounds);
  *extent = boundingBox(content, footprint);
  // Rounds down to a whole cell, also below zero, which relies on the cell side being a power of
  // two. With a side of 16, 37 becomes 32 and -5 becomes -16.
  extent->left &= -self->canvas.cellSide;
  extent->top &= -self->canvas.cellSide;
  // A limit of 0 or less means none. With a limit of 1000 and content from 200 to 900, the extent
  // may reach from -100 to 1200, because the canvas can grow to either side but has to keep its
  // content.
  if (const int32_t limit = self->canvas.maxWidth; limit > 0) {
    extent->left = std::max(extent->left, content.right - limit);
    extent->right = std::min(extent->right, content.left + limit);
  }
  if (const int32_t limit = self->canvas.maxHeight; limit > 0) {
    extent->top = std::max(extent->top, content.bottom - limit);
    extent->bottom = std::min(extent->bottom, content.top + limit);
  }
  return kOk;
}

// For an extent 902 wide and an image 300 wide, 902 / 301 + 1 gives a scale of 3, and 902 / 3
// rounds down to 300. Both axes share the larger of the two scales.
Panorama4PreviewWindow fitWindow(const Sweep& self, RectInt32 extent, const kvr_swp_Image& out) {
  // The smallest scale at which the rounded-down sides fit.
  const int32_t scale = std::max(widthOf(extent) / (out.width + 1), heightOf(extent) / (out.height + 1)) + 1;
  // Centres the image on the extent, then moves the corner to a whole cell. For an extent from 0
  // to 1000, an image of 300, a scale of 4 and a side of 16, the left is 500 - 600 = -100, which
  // becomes -96. Small changes of the extent thus often leave the corner where it was, and the
  // refresh maps stay usable.
  if (!(self.flags & kSweepFixedPreviewOrigin)) {
    const int32_t side = self.canvas.cellSide;
    extent.left = ((extent.left + extent.right) / 2 - out.width * scale / 2) / side * side;
    extent.top = ((extent.top + extent.bottom) / 2 - out.height * scale / 2) / side * side;
  }
  return {extent, scale};
}

// An empty image gets the extent at full scale, with an odd side cut to an even one, 641 to 640.
// An image that has a size keeps it and must already have the sweep's format.
LibraryStatus chooseWindow(Sweep* self, Panorama4PreviewWindow* window, kvr_swp_Image* out, const Motion& current) {
  RectInt32 extent;
  KVR_TRY(findExtent(self, &extent, current));
  if (isEmpty(boundsOf(out))) {
    *window = {extent, 1};
    self->lastWindow = {};  // The new image shows nothing yet.
    return kvr_swp_Image_init(out, widthOf(extent) & ~1, heightOf(extent) & ~1, nullptr, self->format);
  }
  *window = fitWindow(*self, extent, *out);
  return out->format == self->format ? kOk : kErrorArgument;
}

// What the maps say holds only for the window that they were made for.
LibraryStatus prepareRefreshMaps(Sweep* self, const Panorama4PreviewWindow& window, const kvr_swp_Image& blocks) {
  const Panorama4PreviewWindow last = std::exchange(self->lastWindow, window);
  // One block of the output covers `scale` canvas cells along each side. An image 320 wide with
  // cells of 16 has 22 blocks, which at a scale of 2 makes 46 columns.
  const int32_t columns = window.scale * (blocks.width + 1), rows = window.scale * (blocks.height + 1);
  // The map sizes are compared too, because an output of another size can share the scale and
  // corner of the last window.
  if (window.scale == last.scale && window.rect.left == last.rect.left && window.rect.top == last.rect.top &&
      self->shownCells.width == columns && self->shownCells.height == rows && self->shownRows.height == rows) {
    return kOk;
  }
  // New maps start with nothing marked as shown.
  return kvr_swp_Panorama4BinaryImage_init(&self->shownCells, columns, rows, false) |
         kvr_swp_Panorama4BinaryImage_init(&self->shownRows, 1, rows, false);
}

LibraryStatus drawCanvasAndFrame(Sweep* self, Panorama4PreviewView view, const Panorama4PreviewWindow& window,
                                 const kvr_swp_Image* frame, const Motion& current) {
  const int32_t side = self->canvas.cellSide;
  // Counts for this call alone, hence cleared each time. The two extra blocks per axis leave room
  // for cells that the image's edges cut.
  Scoped<kvr_swp_Image> blocks(self->env);
  KVR_TRY(
      kvr_swp_Image_init(&blocks, view.image->width / side + 2, view.image->height / side + 2, nullptr, kFormatUint8));
  KVR_TRY(kvr_swp_ImageUint8_clear(&blocks, 0));
  view.fullCellCounts = &blocks;
  if (self->flags & kSweepIncrementalPreview) {
    KVR_TRY(prepareRefreshMaps(self, window, blocks));
    view.shownCells = &self->shownCells;
    view.shownRows = &self->shownRows;
  }

  KVR_TRY(kvr_swp_Panorama4Stitcher_getImage(&self->stitcher, view));
  // This has to stand between the copy of the canvas and the overlays. The overlays get the same
  // maps through `view`, and setting them later would wipe out anything noted there.
  kvr_swp_Panorama4BinaryImage_setAll(&self->shownCells, true);
  kvr_swp_Panorama4BinaryImage_setAll(&self->shownRows, true);
  KVR_TRY(kvr_swp_Panorama4Stitcher_drawImage(&self->stitcher, view, frame, &current, kCurrentFrameWeight,
                                              self->shrinkRatio));
  return kvr_swp_Panorama4Stitcher_drawFrame(&self->stitcher, view, &current,
                                             self->atPosition ? kAtPositionColour : kOutlineColour);
}

LibraryStatus drawTargets(Sweep* self, const Panorama4PreviewView& view) {
  if (self->guideMode <= Panorama4GuideMode::kNone) return kOk;
  // Only the first targetCount entries are in use.
  for (const Motion& target : std::span(self->guide.motions).first(self->guide.targetCount)) {
    // Targets are reduced by the same ratio as the current frame's motion, so that both fit the
    // stitcher's smaller frames.
    const Motion motion = engine::shrunk(target, self->shrinkRatio);
    KVR_TRY(kvr_swp_Panorama4Stitcher_drawFrame(&self->stitcher, view, &motion, kTargetColour));
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4_getPreviewImage(Sweep* self, kvr_swp_Image* out, const kvr_swp_Image* currentFrame) {
  if (!(self->flags & kSweepOwnPreview)) return kErrorUnsupported;
  // The wait comes before anything reads the canvas or the stitcher, which the worker's tasks also
  // use.
  KVR_TRY(engine::awaitTasks(self));  // They are short: the worker only queues cells, and renders none.
  Motion global;
  KVR_TRY(kvr_swp_Panorama4Engine_outputMvec(self, &global));
  const Motion current = engine::shrunk(global, self->shrinkRatio);

  Panorama4PreviewWindow window;
  // The window depends on the current frame's motion, so that has to be known first. Targets are
  // drawn last and lie on top of both the canvas and the frame.
  KVR_TRY(chooseWindow(self, &window, out, current));
  const Panorama4PreviewView view = {out, {window.rect.left, window.rect.top}, window.scale, nullptr, nullptr, nullptr};
  KVR_TRY(drawCanvasAndFrame(self, view, window, currentFrame, current));
  return drawTargets(self, view);
}
