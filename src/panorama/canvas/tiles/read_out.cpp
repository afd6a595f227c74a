/*
 * Answers how far a canvas is covered and copies it into an image. The extent queries take the
 * bounds of the existing cells once and walk them row by row, each row locked while its cells are
 * looked at. For a copy, the wanted area of the image is turned into canvas pixels and then into a
 * span of cells. ReadOut goes through that span and maps each cell back to the image pixels that
 * show it, then spares them, blackens them or copies the cell. Copying also marks cells as read
 * out, which later calls with a skip map depend on.
 */
#include "panorama/canvas/tiles/read_out.h"

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"

using namespace canvas;

namespace {

using Canvas = kvr_swp_Panorama4Image;
using Cell = kvr_swp_Panorama4ImageCell;

// The product is taken in 64 bits, since 65536 by 65536 already exceeds 32.
int64_t areaOf(const RectInt32& rect) { return int64_t{widthOf(rect)} * heightOf(rect); }

// The largest rectangle that hangs from row `top`, given how many full cells follow each column's first without a gap.
RectInt32 largestHangingRect(std::span<const int32_t> depths, int32_t top) {
  const auto columns = static_cast<int32_t>(depths.size());
  RectInt32 best{};
  for (int32_t left = 0; left < columns; ++left) {
    int32_t depth = depths[left];
    // Goes on only while the present depth, kept up to the last column, could still beat the best.
    // For depths 2, 3, 1 the first two columns give 2 by 2 = 4; the third lowers the depth to 1
    // and gives only 3.
    for (int32_t right = left; right < columns && int64_t{depth} * (columns - left) > areaOf(best); ++right) {
      depth = std::min(depth, depths[right]);
      const RectInt32 candidate{left, top, right + 1, top + depth};
      if (areaOf(candidate) > areaOf(best)) best = candidate;
    }
  }
  return best;
}

// Copies cells into an image, in which pixel `corner` shows the canvas's pixel `origin`.
struct ReadOut {
  Canvas* canvas;
  kvr_swp_Image* out;
  PointInt32 corner, origin;
  int32_t step;
  kvr_swp_Image* counter;
  const kvr_swp_Panorama4BinaryImage* skipCells;
  const kvr_swp_Panorama4BinaryImage* skipRows;

  // The image's pixels that show a pixel of the given part of the canvas.
  RectInt32 showing(const RectInt32& pixels) const {
    // Rounds up on both sides of zero, as plain division already does for negative offsets: with a
    // step of 2, 3 gives 2 and -3 gives -1. As both edges round alike, neighbouring cells meet
    // without a gap or an overlap. With cells of 64 and a step of 3 they show pixels 0 to 21 and
    // 22 to 42.
    const auto firstFrom = [this](int32_t offset) { return offset > 0 ? divideUp(offset, step) : offset / step; };
    const RectInt32 offsets = translated(pixels, -origin.x, -origin.y);
    const RectInt32 shown{firstFrom(offsets.left), firstFrom(offsets.top), firstFrom(offsets.right),
                          firstFrom(offsets.bottom)};
    return intersection(translated(shown, corner.x, corner.y), boundsOf(out));
  }

  // The entry of the counter and the skip maps for the cell that is shown in `target`.
  PointInt32 blockOf(const RectInt32& target) const {
    // Rounding up keeps a first cell that is cut off by the image's edge apart from the next one.
    // With cells of 64 at a step of 1, targets that start at 0, 10 and 74 get entries 0, 1 and 2;
    // rounding down would give the first two the same entry.
    return {divideUp(target.left, canvas->cellSide), divideUp(target.top, canvas->cellSide)};
  }

  static bool isSet(const kvr_swp_Panorama4BinaryImage* map, PointInt32 block) {
    return map && kvr_swp_Panorama4BinaryImage_get(map, block.x, block.y);
  }

  // The cell's pixel that is shown at the corner of `target`.
  PointInt32 startOf(const Cell* cell, const RectInt32& target) const {
    // With cells of 64, a step of 2, the image's corner at 0 and the origin at 11, column 1 is
    // first shown at image pixel 27. That is canvas pixel 11 + 54 = 65, so the cell is read from
    // its pixel 1.
    return origin + (PointInt32{target.left, target.top} - corner) * step -
           PointInt32{cell->column, cell->row} * canvas->cellSide;
  }

  // In window mode the image may be the very one that the cell lies over.
  bool isInPlace(const Cell* cell, const RectInt32& target) const {
    // Asks where the cell's pixel (0, 0) would fall in the image. If that is the cell's own first
    // plane and no pixels are skipped, source and destination are the same memory.
    const PointInt32 start = startOf(cell, target);
    uint8_t* planes[kMaxPlanes];
    canvas->table->getPixelAddress(planes, out, target.left - start.x, target.top - start.y);
    return step == 1 && planes[0] == cell->plane[0];
  }

  // A window that starts on an odd pixel has no chroma for its first row or column.
  RectInt32 readableRect(const Cell* cell) const {
    // With a granule shift of 1 an odd edge moves in by one, so 3 becomes 4; with a shift of 0 the
    // mask is 0 and the edge stays.
    const FormatLayout& layout = layoutOf(canvas->format);
    const RectInt32& valid = cell->validRect;
    return {valid.left + (valid.left & layout.granuleShiftX), valid.top + (valid.top & layout.granuleShiftY),
            valid.right, valid.bottom};
  }

  LibraryStatus copy(const Cell* cell, const RectInt32& target) const {
    // This must come before the black fill, which would otherwise wipe the canvas's own pixels.
    if (isInPlace(cell, target)) return kOk;
    const int32_t side = canvas->cellSide;
    const RectInt32 readable = showing(translated(readableRect(cell), cell->column * side, cell->row * side));
    // Pixels of the target that the cell cannot supply must not keep their old content, so the
    // target is blackened first and the readable part drawn over it.
    if (readable != target) KVR_TRY(fillRectBlack(canvas->table, out, target));
    if (isEmpty(readable)) return kOk;
    return canvas->table->copyToImageScaled(out, &readable, cell, startOf(cell, readable), step * kQ15One);
  }

  LibraryStatus readCell(Cell* cell, const RectInt32& target) const {
    const PointInt32 block = blockOf(target);
    const bool shown = isSet(skipCells, block);
    // A cell that exists but was never rendered is treated like a missing one.
    if (!cell || cell->state == kCellNeverRendered) return shown ? kOk : fillRectBlack(canvas->table, out, target);
    // Counting comes before the skip test, so a full cell is counted even when its block is
    // spared.
    if (counter && cell->state == kCellFull && contains(boundsOf(counter), block.x, block.y)) {
      ++rowOf(counter, block.y)[block.x];
    }
    if (shown && !awaitsReadOut(cell)) return kOk;
    cell->flags |= kCellFlagReadOut;
    return copy(cell, target);
  }

  LibraryStatus readRow(int32_t index, int32_t firstColumn, int32_t endColumn) const {
    const LockedRow row(canvas, index, firstColumn, false);
    KVR_TRY(row.status());
    if (!row) {
      RectInt32 strip = showing(canvas::cellsToPixels(canvas, {firstColumn, index, endColumn, index + 1}));
      strip.right = out->width;
      return isSet(skipRows, {0, blockOf(strip).y}) ? kOk : fillRectBlack(canvas->table, out, strip);
    }
    for (int32_t column = firstColumn; column < endColumn; ++column) {
      const RectInt32 target = showing(canvas::cellsToPixels(canvas, {column, index, column + 1, index + 1}));
      // A cell may show no pixel at all, either outside the image or between two steps: with cells
      // of 64 and a step of 128, column 1 maps to the empty range from 1 to 1.
      if (!isEmpty(target)) KVR_TRY(readCell(row.find(column), target));
    }
    return kOk;
  }
};

}  // namespace

LibraryStatus canvas::getCoveredCells(Canvas* canvas, RectInt32* cells) {
  const RectInt32 bounds = canvas->cellBounds;
  RectInt32 covered{};
  LibraryStatus status = kOk;
  for (int32_t index = bounds.top; index < bounds.bottom; ++index) {
    const LockedRow row(canvas, index, bounds.left, false);
    // A failing row does not end the walk. Its cells read as missing, and the error is returned
    // with what the other rows gave.
    status |= row.status();
    for (int32_t column = bounds.left; column < bounds.right; ++column) {
      if (const Cell* cell = row.find(column); cell && cell->coveredCount != 0) {
        const RectInt32 one{column, index, column + 1, index + 1};
        covered = isEmpty(covered) ? one : boundingBox(covered, one);
      }
    }
  }
  *cells = covered;
  return status;
}

LibraryStatus kvr_swp_Panorama4Image_getBoundingRect(Canvas* canvas, RectInt32* rect) {
  RectInt32 covered;
  const LibraryStatus status = getCoveredCells(canvas, &covered);
  *rect = canvas::cellsToPixels(canvas, isEmpty(covered) ? RectInt32{0, 0, 1, 1} : covered);
  return status;
}

LibraryStatus kvr_swp_Panorama4Image_getClippingRect(Canvas* canvas, RectInt32* rect) {
  const RectInt32 bounds = canvas->cellBounds;
  const kvr_swp_Scratch<int32_t> depths(canvas->env, widthOf(bounds));
  std::fill(depths.begin(), depths.end(), 0);
  RectInt32 best{};
  LibraryStatus status = depths ? kOk : kErrorMemory;
  // Rows are taken from the bottom up, so that each column's depth counts the full cells from this
  // row downwards. A column that is full, open and full again has depths 1, 0 and 1 on the way up.
  for (int32_t top = heightOf(bounds) - 1; top >= 0 && status == kOk; --top) {
    const LockedRow row(canvas, bounds.top + top, bounds.left, false);
    status |= row.status();
    for (int32_t column = 0; column < widthOf(bounds); ++column) {
      const Cell* cell = row.find(bounds.left + column);
      depths[column] = cell && cell->coveredCount == canvas->cellPixels ? depths[column] + 1 : 0;
    }
    const RectInt32 candidate = largestHangingRect(depths, top);
    // Equality replaces the best, which lets a higher row win a tie, while the strict comparison
    // within a row keeps the leftmost.
    if (areaOf(candidate) >= areaOf(best)) best = candidate;
  }
  *rect = canvas::cellsToPixels(canvas, translated(best, bounds.left, bounds.top));
  return status;
}

LibraryStatus kvr_swp_Panorama4Image_getImage(Canvas* canvas, kvr_swp_Image* out, const RectInt32* rect,
                                              const PointInt32* origin, int32_t scale, kvr_swp_Image* counter,
                                              const kvr_swp_Panorama4BinaryImage* skipCells,
                                              const kvr_swp_Panorama4BinaryImage* skipRows) {
  if (!isInitialized(canvas)) return kErrorState;
  if (scale <= 0) return kErrorArgument;
  if (scale % kQ15One != 0) return kErrorUnsupported;
  const RectInt32 area = rect ? *rect : boundsOf(out);
  const RectInt32 bounds = canvas::cellsToPixels(canvas, canvas->cellBounds);
  const PointInt32 corner{area.left, area.top};
  const PointInt32 first = origin ? *origin : PointInt32{bounds.left, bounds.top};
  const int32_t step = scale / kQ15One;
  // Sizes in canvas pixels, in 64 bits because the step multiplies them: 100 image pixels at a
  // step of 3 span 300. They are checked before being narrowed below.
  const int64_t width = (int64_t{area.right} - area.left) * step, height = (int64_t{area.bottom} - area.top) * step;
  if (!isAddressable(first, width, height) || !isAddressable(corner, width, height)) return kErrorArgument;

  const ReadOut readOut{canvas, out, corner, first, step, counter, skipCells, skipRows};
  const RectInt32 region{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const RectInt32 span = cellsUnder(canvas, translated(region, first.x, first.y));
  // The first failing row ends the copy, and the rows before it stay written.
  for (int32_t index = span.top; index < span.bottom; ++index) KVR_TRY(readOut.readRow(index, span.left, span.right));
  return kOk;
}
