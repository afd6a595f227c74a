// Part of the Stitcher (panorama/canvas/stitching/stitcher.h): its read-out, in stitcher_preview.h beside this.
#include "panorama/engine/sweep_outputs/stitcher_preview.h"

#include "panorama/canvas/stitching/corner_walk.h"
#include "panorama/canvas/tiles/renderer.h"

using namespace canvas;

namespace {

using Stitcher = kvr_swp_Panorama4Stitcher;
using Cell = kvr_swp_Panorama4ImageCell;
using RefreshMap = kvr_swp_Panorama4BinaryImage;

// Callers may use the canvas once this gives kOk, as it is tested before the scale. The upper
// limit keeps kQ15One / scale, on which pixelsOf builds, from falling to 0.
LibraryStatus checkScale(const Stitcher* self, int32_t scale) {
  if (!self->canvas) return kErrorState;
  return scale < 1 || scale > kQ15One ? kErrorArgument : kOk;
}

// Without a map nothing counts as shown and marks are dropped, so a pass does all the work that
// its budget allows.
bool isShown(const RefreshMap* map, int32_t x, int32_t y) { return map && kvr_swp_Panorama4BinaryImage_get(map, x, y); }

void setShown(RefreshMap* map, int32_t x, int32_t y, bool shown) {
  if (map) kvr_swp_Panorama4BinaryImage_set(map, x, y, shown);
}

// Null for a block that has no count.
uint8_t* fullCellCount(const Panorama4PreviewView& view, int32_t x, int32_t y) {
  const kvr_swp_Image* counts = view.fullCellCounts;
  return counts && contains(boundsOf(counts), x, y) ? rowOf(counts, y) + x : nullptr;
}

// One pass over the cells of a view, which it counts from the view's origin.
struct ReadOut {
  Stitcher* stitcher;
  const Panorama4PreviewView& view;
  Panorama4PreviewBudget budget;
  // When this is false the maps are still obeyed, but they stay as they are.
  bool marksMaps;

  // A missing row is handled by one fill across the image, and the inner loop is then skipped. In
  // a row that exists, each cell is either copied or painted black. The first error ends the pass.
  LibraryStatus run() {
    KVR_TRY(checkScale(stitcher, view.scale));
    const int32_t shift = stitcher->canvas->cellShift;
    // The shift rounds down, for a negative origin too: with a shift of 6, -1 lies in cell -1.
    // That cell's corner lands on pixel 0 of the image, so the two agree only when the origin is
    // on a cell corner.
    const PointInt32 first = {view.origin.x >> shift, view.origin.y >> shift};
    for (int32_t y = 0; y < cellsAcross(view.image->height); ++y) {
      const LockedRow row(stitcher->canvas, first.y + y, first.x, false);
      if (!row) KVR_TRY(showMissingRow(y));
      for (int32_t x = 0; row && x < cellsAcross(view.image->width); ++x) {
        Cell* cell = row.find(first.x + x);
        KVR_TRY(hasPicture(cell) ? showCell(cell, x, y) : showMissingCell(x, y));
      }
    }
    return kOk;
  }

  // Even an empty image gives one cell. With a cell side of 64 and a scale of 4, 100 pixels give
  // 399 / 64, rounded up to 7 cells.
  int32_t cellsAcross(int64_t pixels) const {
    return saturateToInt32(std::max<int64_t>(divideUp(pixels * view.scale - 1, stitcher->canvas->cellSide), 1));
  }

  // A cell at the edge of a window has only some of its pixels.
  bool hasPicture(const Cell* cell) const {
    return cell && cell->state != kCellNeverRendered && cell->validRect == wholeCell(stitcher->canvas);
  }

  // Neighbouring cells take their common edge from the same formula, so they meet without a gap or
  // an overlap even if the scale does not divide the cell side. With a side of 64 and a scale of
  // 3, cells start at pixels 0, 21, 42 and 63. Clipping to the image can leave a cell with no
  // pixels.
  RectInt32 pixelsOf(int32_t x, int32_t y) const {
    const int64_t cellSideQ15 = int64_t{kQ15One / view.scale} * stitcher->canvas->cellSide;
    const auto edge = [&](int32_t index) { return saturateToInt32(index * cellSideQ15 >> kQ15Shift); };
    return intersection({edge(x), edge(y), edge(x + 1), edge(y + 1)}, boundsOf(view.image));
  }

  // Says whether one more piece of work may be done. An allowance of 0 refuses, a positive one
  // counts down, and a negative one is never changed and so never runs out.
  bool spend(int32_t& allowance, RefreshMap* map, int32_t x, int32_t y) const {
    if (allowance == 0) return false;
    if (allowance > 0) --allowance;
    if (marksMaps) setShown(map, x, y, true);
    return true;
  }

  // Takes the height from the row's first cell and widens that to the whole image. The cells' own
  // bits are not set, so if the row exists by a later pass, its cells are still dealt with one by
  // one.
  LibraryStatus showMissingRow(int32_t y) {
    if (isShown(view.shownRows, 0, y) || !spend(budget.rowFills, view.shownRows, 0, y)) return kOk;
    RectInt32 strip = pixelsOf(0, y);
    strip.right = view.image->width;
    return fillRectBlack(&stitcher->table, view.image, strip);
  }

  // The bit is the same one that a copied cell sets. A picture that arrives later therefore gets
  // past it in showCell only through awaitsReadOut.
  LibraryStatus showMissingCell(int32_t x, int32_t y) {
    if (isShown(view.shownCells, x, y) || !spend(budget.cellFills, view.shownCells, x, y)) return kOk;
    return fillRectBlack(&stitcher->table, view.image, pixelsOf(x, y));
  }

  LibraryStatus showCell(Cell* cell, int32_t x, int32_t y) {
    const RectInt32 pixels = pixelsOf(x, y);
    const int32_t shift = stitcher->canvas->cellShift;
    // At a scale of 4 up to 16 cells fall in one block of the image. The count comes before the
    // skips below, so it includes full cells that this pass does not copy. Nothing here sets it
    // back to 0, so it adds up over passes unless the caller clears it.
    uint8_t* count = fullCellCount(view, pixels.left >> shift, pixels.top >> shift);
    if (count && cell->state == kCellFull) ++*count;

    if (isShown(view.shownCells, x, y) && !awaitsReadOut(cell)) return kOk;
    // Emptiness is tested first, so that a cell without pixels in the image takes nothing from the
    // budget.
    if (isEmpty(pixels) || !spend(budget.cellCopies, view.shownCells, x, y)) return kOk;
    // The flag sits on the canvas's cell and not in the view's maps, so all views of one canvas
    // share it.
    cell->flags |= kCellFlagReadOut;
    return stitcher->table.copyToImage(view.image, &pixels, cell, view.scale);
  }
};

// The cell-sized blocks of the view under a box of canvas pixels.
RectInt32 blocksUnder(const Stitcher* self, const Panorama4PreviewView& view, const RectInt32& box) {
  // Starts round down and ends round up, so a block that is only touched is included. With the
  // origin at 0, a scale of 4 and a side of 64, a box from 300 to 1000 becomes 75 to 250 in the
  // view, which is blocks 1 up to but not including 4.
  const auto block = [&](int64_t position, int32_t origin, int32_t rounding) {
    return saturateToInt32(((position - origin) / view.scale + rounding) >> self->canvas->cellShift);
  };
  const int32_t up = self->canvas->cellSide - 1;
  return {std::max(block(box.left, view.origin.x, 0), 0), std::max(block(box.top, view.origin.y, 0), 0),
          block(box.right, view.origin.x, up), block(box.bottom, view.origin.y, up)};
}

// Without a cell map this returns at once and leaves the row map alone too.
void forgetShown(const Panorama4PreviewView& view, const RectInt32& blocks) {
  if (!view.shownCells) return;
  const int32_t scale = view.scale;
  // A block spans `scale` cells each way. One more is taken on each side because pixelsOf rounds
  // edges down, so a neighbour can reach into the block. Blocks 1 to 4 at a scale of 4 give cells
  // 3 to 17, ends excluded.
  const RectInt32 cells = intersection(
      {scale * blocks.left - 1, scale * blocks.top - 1, scale * blocks.right + 1, scale * blocks.bottom + 1},
      {0, 0, view.shownCells->width, view.shownCells->height});
  for (int32_t y = cells.top; y < cells.bottom; ++y) {
    for (int32_t x = cells.left; x < cells.right; ++x) setShown(view.shownCells, x, y, false);
    setShown(view.shownRows, 0, y, false);
  }
}

// Blends into one block of the view, as if that were a full cell.
LibraryStatus blendBlock(Stitcher* self, kvr_swp_Image* image, int32_t x, int32_t y,
                         const kvr_swp_Panorama4ImageCellRenderInfo& info) {
  const int32_t side = self->canvas->cellSide;
  Cell cell = {};
  kvr_swp_Panorama4ImageCell_init(&cell, x, y);
  // The temporary cell lies over the image's own pixels, so the blend writes straight into the
  // view.
  KVR_TRY(layCellOver(&cell, &self->table, image, x * side, y * side));
  // The last blocks are cut to the image: with a width of 100 and a side of 64, block 1 is 36
  // wide.
  cell.validRect = {0, 0, std::min(image->width - x * side, side), std::min(image->height - y * side, side)};
  cell.coveredCount = self->canvas->cellPixels;
  cell.mask = self->canvas->fullMask;
  return kvr_swp_Panorama4Renderer_blend(&cell, self->canvas, &info, &self->table);
}

// Draws lines between points of the reduced frame.
struct FramePen {
  const Stitcher* stitcher;
  const Panorama4PreviewView& view;
  FrameProjector& projector;
  std::array<uint8_t, 3> colour;
  LibraryStatus status = kOk;

  // Gives a view pixel, or nothing if the point has no place on the canvas. Canvas x 100 with
  // origin 20 and scale 4 is 80 from the origin: 80 * 32 = 2560, times the zoom of 64, shifted by
  // 13, is 20. A scale of 0 makes the zoom 0, which sends every valid point to pixel 0.
  std::optional<PointInt32> place(PointInt32 frameQ15) const {
    constexpr int kZoomShift = 8;
    constexpr int kCoarseShift = 10;
    const PointInt32 point = projector.toCanvas(frameQ15);
    if (!isValid(point)) return std::nullopt;
    const int32_t zoom = view.scale == 0 ? 0 : (1 << kZoomShift) / view.scale;
    const auto convert = [zoom](int32_t q15, int64_t origin) {
      return toCoordinate(((q15 - origin * kQ15One) >> kCoarseShift) * zoom >> (kQ15Shift - kCoarseShift + kZoomShift));
    };
    return PointInt32{convert(point.x, view.origin.x), convert(point.y, view.origin.y)};
  }

  // A failed line does not stop the others; its status is kept for the end.
  void line(PointInt32 from, PointInt32 to) { status |= stitcher->table.drawLine(view.image, from, to, colour); }

  // The arms are measured in view pixels, so the cross keeps its size at every scale.
  void cross(PointInt32 frameQ15) {
    constexpr int32_t kArm = 5;
    const std::optional<PointInt32> centre = place(frameQ15);
    if (!centre) return;
    for (const PointInt32 arm : {PointInt32{kArm, 0}, PointInt32{0, kArm}}) line(*centre - arm, *centre + arm);
  }

  // An edge bends on the canvas, so it is drawn in pieces of one cell side.
  void edge(PointInt32 from, PointInt32 to) {
    // Steps only to the right and down, so `from` must be the left or upper end. With a side of
    // 64, an edge from 0 to 150 is cut at 64 and 128. A piece is left out if either of its ends
    // cannot be placed.
    const int32_t side = stitcher->canvas->cellSide;
    std::optional<PointInt32> previous = place(toQ15(from.x, from.y));
    while (from != to) {
      from = {std::min(from.x + side, to.x), std::min(from.y + side, to.y)};
      const std::optional<PointInt32> next = place(toQ15(from.x, from.y));
      if (previous && next) line(*previous, *next);
      previous = next;
    }
  }
};

}  // namespace

LibraryStatus kvr_swp_Panorama4Stitcher_getImage(Stitcher* self, const Panorama4PreviewView& view) {
  constexpr Panorama4PreviewBudget kUnlimited = {-1, -1, -1};
  return ReadOut{self, view, kUnlimited, false}.run();
}

// Running out of budget still gives kOk, and the caller's budget is not changed, since it is
// passed by value.
LibraryStatus kvr_swp_Panorama4Stitcher_getImagePartial(Stitcher* self, const Panorama4PreviewView& view,
                                                        Panorama4PreviewBudget budget) {
  return ReadOut{self, view, budget, true}.run();
}

LibraryStatus kvr_swp_Panorama4Stitcher_drawImage(Stitcher* self, const Panorama4PreviewView& view,
                                                  const kvr_swp_Image* frame, const kvr_swp_Mvec8Real* motion,
                                                  int32_t weightSum, int32_t sourceScale) {
  KVR_TRY(checkScale(self, view.scale));
  KVR_TRY(checkScale(self, sourceScale));
  if (!frame || !hasPlanes(frame)) return kErrorArgument;
  FrameProjector projector(self, motion);
  const RectInt32 footprint = projector.footprint(reducedSourceRect(self));
  KVR_TRY(projector.status);

  const int32_t side = self->canvas->cellSide;
  const RectInt32 blocks = blocksUnder(self, view, footprint);
  // Done before any blending, so a blend that fails half way still leaves its area to be read out
  // again. It takes the blocks before they are clipped to the image.
  forgetShown(view, blocks);
  const RectInt32 span =
      intersection(blocks, {0, 0, divideUp(view.image->width, side), divideUp(view.image->height, side)});
  const auto [left, top] = scaled({self->sourceRect.left, self->sourceRect.top}, sourceScale);
  const auto [right, bottom] = scaled({self->sourceRect.right, self->sourceRect.bottom}, sourceScale);
  const RectInt32 sourceRect = {left, top, right, bottom};

  // Block corners go from the view to the canvas and on to pixels of `frame`, which is larger than
  // the reduced frame by both factors.
  const auto map = [&](int64_t x, int64_t y) {
    return projector.toFrame(view.origin.x + x * side * view.scale, view.origin.y + y * side * view.scale,
                             int64_t{self->reduction} * sourceScale);
  };
  return walkCorners(self->env, span, map, [&](const CornerRow& corners) {
    for (int32_t x = span.left; x < span.right; ++x) {
      const Quad quad = corners.quadAt(x);
      const uint8_t* count = fullCellCount(view, x, corners.index);
      // A block is skipped if none of its corners falls in the frame, or if full cells already
      // fill it, which is a count of 16 at a scale of 4. The counts must thus come from a read-out
      // of this same view.
      if (quad.countInside(sourceRect) == 0 || (count && *count == square(view.scale))) continue;
      kvr_swp_Panorama4ImageCellRenderInfo info = quad.renderInfo(frame, sourceRect);
      std::ranges::fill(info.alpha, weightSum / kCornerCount);
      KVR_TRY(blendBlock(self, view.image, x, corners.index, info));
    }
    return kOk;
  });
}

// The maps are not touched, so the lines can stay on cells that are marked as shown.
LibraryStatus kvr_swp_Panorama4Stitcher_drawFrame(Stitcher* self, const Panorama4PreviewView& view,
                                                  const kvr_swp_Mvec8Real* motion, const int32_t colour[3]) {
  constexpr std::array<uint8_t, 3> kWhite = {255, 128, 128};
  // A scale of 0 is checked as 1, which still tests for the canvas.
  KVR_TRY(checkScale(self, view.scale == 0 ? 1 : view.scale));
  FrameProjector projector(self, motion);
  FramePen pen = {self, view, projector, kWhite};
  if (colour) std::copy_n(colour, pen.colour.size(), pen.colour.begin());

  const RectInt32 rect = reducedSourceRect(self);
  const PointInt32 first = {rect.left, rect.top};
  // The right and bottom of the rectangle are exclusive, so the outline runs along the last pixels
  // inside.
  const PointInt32 last = {rect.right - 1, rect.bottom - 1};
  pen.cross(centreQ15(rect));
  pen.edge(first, {last.x, first.y});
  pen.edge({first.x, last.y}, last);
  pen.edge(first, {first.x, last.y});
  pen.edge({last.x, first.y}, last);
  return projector.status | pen.status;
}

LibraryStatus kvr_swp_Panorama4Stitcher_transform(const Stitcher* self, PointInt32* out, PointInt32 origin,
                                                  const kvr_swp_Mvec8Real* motion, PointInt32 framePixel,
                                                  int32_t scale) {
  KVR_TRY(checkScale(self, scale));
  FrameProjector projector(self, motion);
  // Dividing after the change to Q15 keeps the fraction: pixel 5 at a reduction of 2 is 2.5. The
  // result is stored even if the projection fails, so the status must be checked before it is
  // used.
  const PointInt32 point = projector.toCanvas(toQ15(framePixel.x, framePixel.y) / self->reduction);
  *out = truncated((toPixels(point) - toReal(origin)) / scale);
  return projector.status;
}

// Only the state changes. Read-outs then treat such a cell as missing, but one whose bit is set in
// a view's map is not painted black until that bit is cleared.
LibraryStatus kvr_swp_Panorama4Stitcher_clearDust(Stitcher* self) {
  if (!self->canvas) return kErrorState;
  return forEachCell(self->canvas, [](Cell* cell) {
    if (!(cell->flags & kCellFlagQueued)) cell->state = kCellNeverRendered;
    return kOk;
  });
}
