// Part of Panorama4Image (panorama/canvas/tiles/canvas.h).
#include "panorama/canvas/tiles/canvas.h"

#include <bit>

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"
#include "panorama/canvas/tiles/renderer.h"

namespace {

using Canvas = kvr_swp_Panorama4Image;
using Cell = kvr_swp_Panorama4ImageCell;
using canvas::Row;

constexpr int32_t kMinCellSide = 8;
constexpr int32_t kMaxCellSide = 4096;
constexpr int32_t kDefaultReach = 32768;
constexpr int32_t kRecordsPerChunk = 128;
constexpr int32_t kMasksPerChunk = 32;

// The | operator evaluates all three calls even when one fails, so no pool is left out, but it
// fixes no order between them.
LibraryStatus forEachPool(Canvas* canvas, auto action) {
  return action(&canvas->renderInfoPool) | action(&canvas->maskPool) | action(&canvas->cellPool);
}

// Needs cellPixels, the size of a mask at one byte per pixel. At the largest side, 4096, a mask
// chunk takes 32 * 16777216 = 536870912 bytes, which still fits the pool's 32-bit chunk size.
LibraryStatus initPools(Canvas* canvas) {
  const auto init = [](kvr_swp_Panorama4BlockAllocator* pool, int32_t blockSize, int32_t blocksPerChunk) {
    return kvr_swp_Panorama4BlockAllocator_init(pool, blockSize, blocksPerChunk, pool->kNoChunkLimit);
  };
  return init(&canvas->renderInfoPool, sizeof(kvr_swp_Panorama4ImageCellRenderInfo), kRecordsPerChunk) |
         init(&canvas->maskPool, canvas->cellPixels, kMasksPerChunk) |
         init(&canvas->cellPool, sizeof(Cell), kRecordsPerChunk);
}

LibraryStatus initTable(Canvas* canvas, int32_t rotation) {
  // The canvas owns the table from here on, so when a later step fails, memClear still finds it
  // and releases it.
  kvr_swp_Panorama4ImageFunc* table = canvas->table = kvr_swp_allocate<kvr_swp_Panorama4ImageFunc>(canvas->env);
  if (!table) return kErrorMemory;
  KVR_TRY(kvr_swp_Panorama4ImageFunc_getFuncTable(table, canvas->format, kSamplingDefault, rotation));
  return table->getSampleLayout(&canvas->sampleLayoutFirst, canvas->componentsPerPlane) |
         table->getCellLayout(&canvas->cellBufferBytes, canvas->planeBytes, canvas->pitch, canvas->cellSide);
}

// `window` is where the output image lies on the canvas.
LibraryStatus layCellOverWindow(Cell* cell, Canvas* canvas, const kvr_swp_Image* out, const RectInt32& window,
                                bool render) {
  // The window in the cell's own coordinates. With a side of 256 and a window from x = 100 to 700,
  // column 1 sees -156 to 444: its pixel 0 is the image's pixel 156, and validRect spans 0 to 256.
  // Column 0 sees 100 to 700, so its valid pixels start at 100.
  const RectInt32 seen = translated(window, -cell->column * canvas->cellSide, -cell->row * canvas->cellSide);
  KVR_TRY(canvas::layCellOver(cell, canvas->table, out, -seen.left, -seen.top));
  cell->validRect = intersection(seen, canvas::wholeCell(canvas));
  KVR_TRY(canvas::releaseMask(cell, canvas));
  if (!render) return kOk;
  // Records are drawn head first, so the black fill goes in front, where it cannot erase frames
  // already waiting in the list.
  KVR_TRY(kvr_swp_Panorama4ImageCell_pushFrontRenderInfo(cell, canvas, nullptr));
  return kvr_swp_Panorama4Renderer_renderAll(cell, nullptr, canvas, canvas->table);
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Image(Canvas* canvas, kvr_swp_Env* env) {
  clearRecord(canvas);
  canvas->allowedRect = {-kDefaultReach, -kDefaultReach, kDefaultReach, kDefaultReach};
  canvas->env = env;
  LibraryStatus status = kvr_swp_construct_TreeMap(&canvas->rows, env, sizeof(int32_t), sizeof(Row*));
  status |=
      kvr_swp_TreeMap_setKeyFunc(&canvas->rows, nullptr, nullptr, nullptr, nullptr, kvr_swp_Panorama4Image_compareKey);
  return status |
         forEachPool(canvas, [env](auto* pool) { return kvr_swp_construct_Panorama4BlockAllocator(pool, env); });
}

LibraryStatus kvr_swp_destruct_Panorama4Image(Canvas* canvas) {
  // Must come before the map is destructed: the map holds only pointers to the rows, and memClear
  // walks it to release them and the cells' buffers.
  LibraryStatus status = kvr_swp_Panorama4Image_memClear(canvas);
  status |= kvr_swp_destruct_TreeMap(&canvas->rows);
  return status | forEachPool(canvas, kvr_swp_destruct_Panorama4BlockAllocator);
}

// Starts by emptying the canvas, so it may be called again with other settings. A refused side
// therefore leaves an empty canvas, not the previous one.
LibraryStatus kvr_swp_Panorama4Image_init(Canvas* canvas, int32_t cellSide, ImageFormat format, bool windowMode,
                                          int32_t rotation) {
  KVR_TRY(kvr_swp_Panorama4Image_memClear(canvas));
  if (cellSide < kMinCellSide || cellSide > kMaxCellSide || !std::has_single_bit<uint32_t>(cellSide)) {
    return kErrorArgument;
  }
  canvas->cellSide = cellSide;
  // The shift stands in for division by the side, hence the power of two: a side of 256 gives a
  // shift of 8 and 65536 pixels.
  canvas->cellShift = std::countr_zero<uint32_t>(cellSide);
  canvas->cellPixels = square(cellSide);
  canvas->format = format;
  canvas->windowMode = windowMode;
  KVR_TRY(initTable(canvas, rotation));
  KVR_TRY(kvr_swp_TreeMap_init(&canvas->rows));
  KVR_TRY(initPools(canvas));
  // isInitialized tests this pointer, so it is set last, once the table, the map and the pools are
  // ready.
  canvas->fullMask = kvr_swp_allocate<uint8_t>(canvas->env, canvas->cellPixels);
  if (!canvas->fullMask) return kErrorMemory;
  std::memset(canvas->fullMask, 1, canvas->cellPixels);
  return kOk;
}

int64_t kvr_swp_Panorama4Image_getWindowBytes(int32_t cellSide, PointInt32 image, PointInt32 frame) {
  // No image holds more pixels than bytes, and none of more than INT32_MAX bytes is built: past that only "too large"
  // matters, and the sums below could overflow.
  const auto pixelsOf = [](PointInt32 size) { return int64_t{std::max(size.x, 0)} * std::max(size.y, 0); };
  if (pixelsOf(image) > INT32_MAX || pixelsOf(frame) > INT32_MAX) return int64_t{INT32_MAX} + 1;
  // A row's entry in the map of rows, and the headers of both its blocks.
  constexpr int64_t kRowBookkeeping = 96;
  // A part of a cell at either end.
  const auto cellsOver = [cellSide](int32_t pixels) { return int64_t{std::max(pixels, 0)} / cellSide + 2; };
  const int64_t columns = cellsOver(image.x), rows = cellsOver(image.y);
  const int64_t records =
      columns * rows * int64_t{sizeof(Cell)} + rows * (int64_t{sizeof(Row)} + kRowBookkeeping) +
      cellsOver(frame.x) * cellsOver(frame.y) * int64_t{sizeof(kvr_swp_Panorama4ImageCellRenderInfo)};
  // Cells along the four edges, corners counted twice, plus a chunk's worth for rounding up: 5
  // columns and 4 rows give 18 + 32 = 50 masks.
  const int64_t masks = 2 * (columns + rows) + kMasksPerChunk;
  // Each pool holds its blocks in chunks, the last of which may be nearly empty.
  const int64_t chunks = 2 * kRecordsPerChunk * (int64_t{sizeof(Cell)} + sizeof(kvr_swp_Panorama4ImageCellRenderInfo));
  return records + chunks + masks * square(int64_t{cellSide});
}

// Goes from the inside out. The cells' buffers are reached through the rows and the cell pool, so
// they are released first, then the rows, then the map's entries, and the pools' chunks after
// that.
LibraryStatus kvr_swp_Panorama4Image_memClear(Canvas* canvas) {
  KVR_EXPECTS(canvas::isIdle(canvas));
  LibraryStatus status = kOk;
  // In window mode the planes point into the output image, which the canvas does not own.
  // Otherwise plane[0] is the start of the single buffer that holds all the planes, so releasing
  // it frees them together.
  if (!canvas->windowMode) {
    status |=
        canvas::forEachCell(canvas, [canvas](Cell* cell) { return kvr_swp_release(canvas->env, cell->plane[0]); });
  }
  forEachEntry<int32_t, Row*>(canvas->rows, [&](int32_t, Row*& row) { status |= kvr_swp_release(canvas->env, row); });
  status |= kvr_swp_TreeMap_recycle(&canvas->rows);
  status |= forEachPool(canvas, kvr_swp_Panorama4BlockAllocator_freeAll);
  canvas->cellBounds = {};
  canvas->taskStatus = kOk;
  return status | kvr_swp_release(canvas->env, canvas->table, canvas->fullMask);
}

LibraryStatus kvr_swp_Panorama4Image_clear(Canvas* canvas) {
  // Each cell returns its own blocks, under its row's lock, so no walker can meet a dangling list or mask.
  return canvas::forEachCell(canvas, [canvas](Cell* cell) {
    cell->coveredCount = 0;
    cell->flags = 0;
    canvas::forgetCornerStates(cell);
    // The old records must be gone before the black one is pushed, and | does not order its
    // operands, so the push stands in a statement of its own. It leaves the list with exactly one
    // record.
    const LibraryStatus status =
        canvas::releaseMask(cell, canvas) | kvr_swp_Panorama4ImageCell_clearRenderInfo(cell, canvas);
    return status | kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, canvas, nullptr);
  });
}

// Walks the cells under the image, holding one row's lock at a time. A failure returns at once and
// leaves the cells handled so far lying over the new image.
LibraryStatus kvr_swp_Panorama4Image_setOutputImage(Canvas* canvas, const kvr_swp_Image* out, int32_t x, int32_t y,
                                                    bool render) {
  if (!canvas->windowMode || !canvas::isInitialized(canvas)) return kErrorState;
  if (isEmpty(boundsOf(out))) return kOk;
  if (!canvas::isAddressable({x, y}, out->width, out->height)) return kErrorArgument;
  // A cell cannot start in the middle of an interleaved group.
  if (kvr_swp_Image_isYuv422Interleaved(canvas->format)) x += x & 1;

  const RectInt32 window = translated(boundsOf(out), x, y);
  // The right and bottom ends are exclusive: with a side of 256, pixels 100 to 700 give columns 0
  // to 3, that is 0, 1 and 2.
  const RectInt32 span = canvas::cellsUnder(canvas, window);
  for (int32_t index = span.top; index < span.bottom; ++index) {
    const canvas::LockedRow row(canvas, index, span.left, true);
    KVR_TRY(row.status());
    // A row or cell that the canvas's limits refuse comes back null with a good status, and is
    // skipped without ending the walk.
    for (int32_t column = span.left; row && column < span.right; ++column) {
      Cell* cell;
      KVR_TRY(row.findOrCreate(column, &cell));
      if (cell) KVR_TRY(layCellOverWindow(cell, canvas, out, window, render));
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Image_lock(Canvas* canvas) {
  spinLock(canvas->lock);
  // Checked after the lock is taken, because the test walks the map of rows, which that lock
  // guards.
  KVR_EXPECTS(!canvas::holdsARow(canvas));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Image_unlock(Canvas* canvas) {
  spinUnlock(canvas->lock);
  return kOk;
}

int32_t kvr_swp_Panorama4Image_compareKey(const void* a, const void* b) {
  // The 64-bit difference keeps its sign where a 32-bit one would overflow: INT32_MAX against -1
  // gives 2147483648, which saturates to INT32_MAX and still sorts as greater.
  return saturateToInt32(int64_t{loadUnaligned<int32_t>(a)} - loadUnaligned<int32_t>(b));
}
