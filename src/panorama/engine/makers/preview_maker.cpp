/*
 * Stitches still frames into a canvas kept between calls, and on each output copies that canvas
 * into the output image and blends the current frame on top. The current frame never enters the
 * kept canvas: it goes through a short-lived one laid over the output's own pixels. With refresh
 * maps on, an output copies the cells not yet marked as shown, then unmarks those under the
 * current frame so that the next copy wipes it away. Init comes before any frame, and output fails
 * with a state error until an output image is set.
 */
#include "panorama/engine/makers/preview_maker.h"

#include <optional>

using namespace engine;

namespace {

using Maker = kvr_swp_Panorama4ImageMaker;

constexpr int32_t kLargestCellSide = 32;
// The maps have room for a part of a cell at either end.
constexpr int32_t kSpareCells = 2;

// Goes through the initial motion first and then through the given one, which must not be null.
// The angles are those of the given motion alone; the initial motion's are not added.
kvr_swp_Mvec8Real fromCanvas(const Maker* self, const kvr_swp_Mvec8Real* motion) {
  return {solver::product(*motion, self->initialMotion).m, motion->angle};
}

LibraryStatus stitch(const Maker* self, kvr_swp_Panorama4Stitcher* stitcher, const kvr_swp_Image* frame,
                     const kvr_swp_Mvec8Real& motion) {
  // Set again for each frame, because the overlay's stitcher is a new one each time and a changed
  // rectangle has to hold from the next frame on.
  kvr_swp_Panorama4Stitcher_setCurrentRect(stitcher, &self->currentRect);
  return kvr_swp_Panorama4Stitcher_stitch(stitcher, frame, &motion, true);
}

LibraryStatus copyChangedCells(Maker* self) {
  // A width of 100 with cells of 32 pixels (shift 5) gives 3 + 2 = 5 columns. That is enough for
  // any offset: one pixel in the first cell leaves 99, which reach over four more.
  const int32_t columns = (self->outputImage->width >> self->canvas.cellShift) + kSpareCells;
  const int32_t rows = (self->outputImage->height >> self->canvas.cellShift) + kSpareCells;
  // The maps keep their marks from one output to the next unless the image's size in cells has
  // changed.
  if (self->shownCells.width != columns || self->shownRows.height != rows) {
    KVR_TRY(kvr_swp_Panorama4BinaryImage_init(&self->shownCells, columns, rows, false));
    KVR_TRY(kvr_swp_Panorama4BinaryImage_init(&self->shownRows, 1, rows, false));
  }
  KVR_TRY(copyToOutput(self, &self->shownCells, &self->shownRows));
  // Marked only once the copy has succeeded. After a failure the old marks stay, and the next
  // output tries the same cells again.
  kvr_swp_Panorama4BinaryImage_setAll(&self->shownCells, true);
  kvr_swp_Panorama4BinaryImage_setAll(&self->shownRows, true);
  return kOk;
}

PointInt32 shownOrigin(const Maker* self) {
  const RectInt32& cells = self->canvas.cellBounds;
  // Without an output rectangle the image starts at the canvas's first cell: a left bound of -3
  // cells of 32 pixels gives x = -96.
  return isEmpty(self->outputRect) ? PointInt32{cells.left, cells.top} * self->cellSide : outputOrigin(self);
}

// Where the current frame may draw, in canvas pixels: the box of its whole frame.
LibraryStatus currentFrameBox(const Maker* self, RectInt32* box) {
  return kvr_swp_Panorama4Stitcher_getBoundaryRect(
      &self->stitcher, box, &self->currentMotion,
      {0, 0, self->width / self->reduction, self->height / self->reduction});
}

// The part of the output image that the current frame's cells cover, with a cell to spare on each side, in its
// pixels: whole cells of the canvas but at the image's edges, so that each cell is laid over the same pixels as over
// the whole image. All of the image where the frame's box is unknown.
RectInt32 overlayWindow(const Maker* self, const std::optional<RectInt32>& box) {
  const RectInt32 image = boundsOf(self->outputImage);
  if (!box) return image;
  const PointInt32 origin = shownOrigin(self);
  const int32_t side = self->canvas.cellSide, shift = self->canvas.cellShift;
  // The shift rounds down for negative positions too, so -5 falls in cell -1, where a division
  // would give 0. For a box from 40 to 100 and cells of 32, the cells run from 1 - 1 = 0 up to,
  // but not including, 3 + 2 = 5.
  const RectInt32 cells = {(box->left >> shift) - 1, (box->top >> shift) - 1, (box->right >> shift) + 2,
                           (box->bottom >> shift) + 2};
  const RectInt32 pixels = {cells.left * side, cells.top * side, cells.right * side, cells.bottom * side};
  // Pixels 0 to 160 with an origin of -64 become 64 to 224 in the image, and an image 200 wide
  // cuts them to 64 to 200.
  return intersection(translated(pixels, -origin.x, -origin.y), image);
}

// Blends the current frame straight into the output image, through a canvas of its own that takes all there as drawn.
// The canvas covers only the cells under the frame, so that what a frame takes of the heap does not grow with the
// image.
LibraryStatus drawCurrentFrame(const Maker* self, const std::optional<RectInt32>& box) {
  const RectInt32 window = overlayWindow(self, box);
  // A frame wholly outside the image is no error.
  if (isEmpty(window)) return kOk;
  kvr_swp_Image part;
  kvr_swp_construct_Image(&part, nullptr);
  KVR_TRY(
      kvr_swp_Image_initSubImage(&part, self->outputImage, window.left, window.top, widthOf(window), heightOf(window)));
  // Cell side, reduction and sampling are the maker's own, since the window was worked out in the
  // maker's cells and the current motion is in its reduced pixels.
  MakerCanvas overlay = {.windowMode = true,
                         .cellSide = self->cellSide,
                         .reduction = self->reduction,
                         .alphaMode = kAlphaConstant,
                         .samplingMode = self->samplingMode,
                         .outputImage = &part};
  constructCanvas(&overlay, self->env);
  const ScopeExit destruct([&] { destructCanvas(&overlay); });
  KVR_TRY(initCanvas(&overlay, self->width, self->height, self->format, self->projectionType, self->rotation,
                     self->fovDegrees, kLargestCellSide));
  // The part's first pixel has to keep its place on the canvas: an origin of -64 and a window that
  // starts at 64 give 0. The last argument is false, unlike in init, as the pixels just copied
  // must stay to be blended with.
  KVR_TRY(layOverOutput(&overlay, shownOrigin(self) + PointInt32{window.left, window.top}, false));
  overlay.stitcher.skipUnsampledCells = true;
  // Marks each cell as fully drawn, so that the stitcher blends with the pixels there and does not
  // take them for empty. This has to come before the stitch.
  canvas::forEachCell(&overlay.canvas, [&](kvr_swp_Panorama4ImageCell* cell) {
    cell->coveredCount = overlay.canvas.cellPixels;
    cell->mask = overlay.canvas.fullMask;
    return kOk;
  });
  // The current motion already leads from the canvas, so it must not go through fromCanvas again.
  return stitch(self, &overlay.stitcher, self->currentFrame, self->currentMotion);
}

// Has the next output copy the cells under the current frame again.
LibraryStatus forgetCellsUnderCurrentFrame(Maker* self, LibraryStatus boxStatus, const RectInt32& frameBox) {
  // Without maps there is nothing to unmark, and an unknown box does no harm. With maps it ends
  // the output with the box's error, as the cells to copy again cannot be told.
  if (self->shownCells.width == 0) return kOk;
  KVR_TRY(boxStatus);
  const RectInt32 box = translated(frameBox, -self->outputRect.left, -self->outputRect.top);
  const int shift = self->canvas.cellShift;
  const RectInt32 cells = intersection(
      {(box.left >> shift) - 1, (box.top >> shift) - 1, (box.right >> shift) + 2, (box.bottom >> shift) + 2},
      {0, 0, self->shownCells.width, self->shownCells.height});
  for (int32_t y = cells.top; y < cells.bottom; ++y) {
    // The row's mark goes together with those of its cells, to keep the two maps in step.
    kvr_swp_Panorama4BinaryImage_set(&self->shownRows, 0, y, false);
    for (int32_t x = cells.left; x < cells.right; ++x) kvr_swp_Panorama4BinaryImage_set(&self->shownCells, x, y, false);
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4ImageMaker(Maker* self, kvr_swp_Env* env) {
  clearRecord(self);
  // A single | runs all three constructors even when one fails, so destruct finds each member
  // constructed. The record is cleared first because clearing it later would wipe them.
  return constructCanvas(self, env) | kvr_swp_construct_Panorama4BinaryImage(&self->shownCells, env) |
         kvr_swp_construct_Panorama4BinaryImage(&self->shownRows, env);
}

LibraryStatus kvr_swp_destruct_Panorama4ImageMaker(Maker* self) {
  return destructCanvas(self) | kvr_swp_destruct_Panorama4BinaryImage(&self->shownCells) |
         kvr_swp_destruct_Panorama4BinaryImage(&self->shownRows);
}

LibraryStatus kvr_swp_Panorama4ImageMaker_memClear(Maker* self) {
  return kvr_swp_Panorama4BinaryImage_memClear(&self->shownCells) |
         kvr_swp_Panorama4BinaryImage_memClear(&self->shownRows);
}

LibraryStatus kvr_swp_Panorama4ImageMaker_init(Maker* self, int32_t width, int32_t height, ImageFormat format,
                                               Panorama4ProjectionType projectionType, int32_t rotation,
                                               double fovDegrees) {
  // Marks made for an earlier canvas would keep the new one's cells from being copied.
  KVR_TRY(kvr_swp_Panorama4ImageMaker_memClear(self));
  KVR_TRY(initCanvas(self, width, height, format, projectionType, rotation, fovDegrees, kLargestCellSide));
  return self->windowMode ? layOverOutput(self, outputOrigin(self), true) : kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker_setInitialMvec(Maker* self, const kvr_swp_Mvec8Real* motion) {
  // Holds for motions given from now on. Frames already attached and a current motion already set
  // keep the initial motion they were combined with.
  self->initialMotion = motion ? *motion : kIdentityMotion;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker_setCurrentRect(Maker* self, const RectInt32* rect) {
  self->currentRect = rect ? *rect : Maker::kWholeFrame;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker_attach(Maker* self, const kvr_swp_Image* frame,
                                                 const kvr_swp_Mvec8Real* motion) {
  return stitch(self, &self->stitcher, frame, fromCanvas(self, motion));
}

LibraryStatus kvr_swp_Panorama4ImageMaker_setCurrentFrame(Maker* self, const kvr_swp_Image* frame,
                                                          const kvr_swp_Mvec8Real* motion) {
  self->currentFrame = frame;
  if (motion) self->currentMotion = fromCanvas(self, motion);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker_output(Maker* self) {
  if (!self->outputImage) return kErrorState;
  KVR_TRY(self->useRefreshMaps ? copyChangedCells(self) : copyToOutput(self));
  if (!self->currentFrame) return kOk;
  RectInt32 box;
  const LibraryStatus boxStatus = currentFrameBox(self, &box);
  // Comes before the drawing, so the cells are copied again next time even if the drawing fails
  // halfway. A frame that is later set to null thus disappears with the next output.
  KVR_TRY(forgetCellsUnderCurrentFrame(self, boxStatus, box));
  return self->drawCurrent ? drawCurrentFrame(self, boxStatus == kOk ? std::optional(box) : std::nullopt) : kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker_transform(const Maker* self, PointInt32* out, const kvr_swp_Mvec8Real* motion,
                                                    PointInt32 point) {
  Scoped<kvr_swp_Panorama4Projector> projector(self->env);
  const kvr_swp_Mvec8Real placed = fromCanvas(self, motion);
  // The projector works in reduced pixels, so the point is divided as well: with a reduction of 4,
  // pixel 400 goes in as 100. The longitude centre must be the canvas's, or the point would land
  // beside the drawn frame.
  KVR_TRY(kvr_swp_Panorama4Projector_initReduced(&projector, self->projectionType, self->width, self->height,
                                                 self->fovDegrees, &placed, self->reduction));
  kvr_swp_Panorama4Projector_setLongitudeCentre(&projector, self->longitudeCentre);
  KVR_TRY(kvr_swp_Panorama4Projector_invTransF32(&projector, out, point / self->reduction));
  // The subtraction is done in 64 bits because Q15 leaves little room: 2,000,000,000 less an
  // origin of -10,000 pixels (-327,680,000) is beyond int32 and is held at 2,147,483,647.
  const PointInt32 origin = canvas::toQ15(self->outputRect.left, self->outputRect.top);
  *out = {saturateToInt32(int64_t{out->x} - origin.x), saturateToInt32(int64_t{out->y} - origin.y)};
  return kOk;
}
