// kvr_swp_Panorama4Image: the sparse canvas, an unbounded plane cut into square cells, of which only those that a
// frame has touched exist.
//
// The canvas's lock guards the map of rows, and a row's lock guards its cells. Take them in that order; neither is
// recursive. Nothing else may use the canvas during init, memClear and the destructor.
#pragma once

#include "collection/kvr_swp_tree_map.h"
#include "core/spin.h"
#include "panorama/canvas/tiles/block_allocator.h"
#include "panorama/canvas/tiles/cell.h"
#include "panorama/canvas/tiles/image_func.h"

// One row of cells, sorted by column, with the cursor of whoever holds its lock.
struct kvr_swp_Panorama4ImageCellIterator {
  static constexpr int32_t kLeftmost = static_cast<int32_t>(0xC0000000);

  int32_t column, row;
  kvr_swp_Panorama4ImageCell* current;  // The first cell at or after `column`, or else the row's last.
  kvr_swp_Panorama4ImageCell* first;    // The row's leftmost cell, from which a seek far to the left is shorter.
  std::atomic<uint32_t> lock;
};

struct kvr_swp_Panorama4Image {
  int32_t cellSide;
  int32_t cellShift;  // log2 of the side.
  ImageFormat format;
  int32_t cellPixels;           // The covered count of a full cell.
  int32_t maxWidth, maxHeight;  // Pixels, or 0 for no limit. The owner's to set.
  int32_t cellBufferBytes;
  int32_t planeBytes[kMaxPlanes];
  int32_t pitch[kMaxPlanes];
  int32_t sampleLayoutFirst;
  int32_t componentsPerPlane[kMaxPlanes];
  RectInt32 cellBounds;   // In cells: the bounding box of those that exist.
  RectInt32 allowedRect;  // Pixels: where a cell's origin may lie, or empty for anywhere. The owner's to set.
  kvr_swp_Panorama4BlockAllocator renderInfoPool, maskPool, cellPool;
  kvr_swp_TreeMap rows;  // From the row's index to its kvr_swp_Panorama4ImageCellIterator*.
  bool windowMode;       // The cells have no buffers; they lie over an output image.
  kvr_swp_Panorama4ImageFunc* table;
  uint8_t* fullMask;  // All ones, shared by the full cells.
  std::atomic<uint32_t> lock;
  std::atomic<LibraryStatus> taskStatus;  // The failures of queued renders, which the work queue does not report.
  std::atomic<int32_t> queuedRenders;     // Handed to the work queue and not yet ended.
  kvr_swp_Env* env;
};

enum Panorama4CellLookupStatus : uint32_t {
  kLookupFound,  // Or created.
  kLookupAbsent,
  kLookupOutsideAllowed,
  kLookupTooLarge,
  kLookupNoMemory,
};

LibraryStatus kvr_swp_construct_Panorama4Image(kvr_swp_Panorama4Image* canvas, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Image(kvr_swp_Panorama4Image* canvas);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Image);

// The side is a power of two from 8 to 4096. The size limits and the allowed rectangle are kept.
LibraryStatus kvr_swp_Panorama4Image_init(kvr_swp_Panorama4Image* canvas, int32_t cellSide, ImageFormat format,
                                          bool windowMode, int32_t rotation);
LibraryStatus kvr_swp_Panorama4Image_memClear(kvr_swp_Panorama4Image* canvas);

// In window mode, what the canvas takes of the heap at most, in bytes, over an image of `image` pixels into which
// frames that cover `frame` pixels are drawn one at a time: a record for each cell over the image, a mask for each cell
// along its edges, which the drawing leaves partly covered, and a render record for each cell of the frame drawn. Above
// INT32_MAX where either holds more than INT32_MAX pixels.
int64_t kvr_swp_Panorama4Image_getWindowBytes(int32_t cellSide, PointInt32 image, PointInt32 frame);
// Forgets what was drawn and keeps the cells, whose next rendering starts from black.
LibraryStatus kvr_swp_Panorama4Image_clear(kvr_swp_Panorama4Image* canvas);
// For window mode: lays cells over `out`, whose top-left pixel is the canvas's (x, y). `render` fills them black.
LibraryStatus kvr_swp_Panorama4Image_setOutputImage(kvr_swp_Panorama4Image* canvas, const kvr_swp_Image* out, int32_t x,
                                                    int32_t y, bool render);

LibraryStatus kvr_swp_Panorama4Image_lock(kvr_swp_Panorama4Image* canvas);
LibraryStatus kvr_swp_Panorama4Image_unlock(kvr_swp_Panorama4Image* canvas);
int32_t kvr_swp_Panorama4Image_compareKey(const void* a, const void* b);

// A lookup that is refused succeeds, hands out null and says why in `lookup`.

// The row of the pixel (x, y), locked, with its cursor on that pixel's column.
LibraryStatus kvr_swp_Panorama4Image_getCellIterator(kvr_swp_Panorama4Image* canvas,
                                                     kvr_swp_Panorama4ImageCellIterator** row,
                                                     Panorama4CellLookupStatus* lookup, int32_t x, int32_t y,
                                                     bool create);
// The cell of the pixel (x, y). No lock stays held.
LibraryStatus kvr_swp_Panorama4Image_getCell(kvr_swp_Panorama4Image* canvas, kvr_swp_Panorama4ImageCell** cell,
                                             Panorama4CellLookupStatus* lookup, int32_t x, int32_t y, bool create);
// The cell under the cursor.
LibraryStatus kvr_swp_Panorama4ImageCellIterator_getCell(kvr_swp_Panorama4ImageCellIterator* row,
                                                         kvr_swp_Panorama4ImageCell** cell,
                                                         Panorama4CellLookupStatus* lookup,
                                                         kvr_swp_Panorama4Image* canvas, bool create);

LibraryStatus kvr_swp_Panorama4ImageCellIterator_init(kvr_swp_Panorama4ImageCellIterator* row, int32_t index);
LibraryStatus kvr_swp_Panorama4ImageCellIterator_copy(kvr_swp_Panorama4ImageCellIterator* destination,
                                                      const kvr_swp_Panorama4ImageCellIterator* source);
LibraryStatus kvr_swp_Panorama4ImageCellIterator_seek(kvr_swp_Panorama4ImageCellIterator* row, int32_t column);
LibraryStatus kvr_swp_Panorama4ImageCellIterator_next(kvr_swp_Panorama4ImageCellIterator* row);
LibraryStatus kvr_swp_Panorama4ImageCellIterator_lock(kvr_swp_Panorama4ImageCellIterator* row);
LibraryStatus kvr_swp_Panorama4ImageCellIterator_unlock(kvr_swp_Panorama4ImageCellIterator* row);

namespace canvas {

using Row = kvr_swp_Panorama4ImageCellIterator;

constexpr bool isInitialized(const kvr_swp_Panorama4Image* canvas) { return canvas->fullMask != nullptr; }

constexpr RectInt32 wholeCell(const kvr_swp_Panorama4Image* canvas) {
  return {0, 0, canvas->cellSide, canvas->cellSide};
}

// The columns and rows of the cells that hold the given pixels.
constexpr RectInt32 cellsUnder(const kvr_swp_Panorama4Image* canvas, const RectInt32& pixels) {
  const int shift = canvas->cellShift;
  return {pixels.left >> shift, pixels.top >> shift, ((pixels.right - 1) >> shift) + 1,
          ((pixels.bottom - 1) >> shift) + 1};
}

constexpr RectInt32 cellsToPixels(const kvr_swp_Panorama4Image* canvas, const RectInt32& cells) {
  const int shift = canvas->cellShift;
  return {cells.left << shift, cells.top << shift, cells.right << shift, cells.bottom << shift};
}

// Whether a region is near enough to the origin for sums and differences of its coordinates not to overflow.
constexpr bool isAddressable(PointInt32 corner, int64_t width, int64_t height) {
  constexpr int32_t kReach = 1 << 28;
  const auto near = [](int64_t value) { return value >= -kReach && value <= kReach; };
  return near(corner.x) && near(corner.y) && near(width) && near(height);
}

// Holds the lock of the row with the given index for its scope. It is false when there is no such row.
class LockedRow {
 public:
  LockedRow(kvr_swp_Panorama4Image* canvas, int32_t index, int32_t firstColumn, bool create);
  ~LockedRow();
  LockedRow(const LockedRow&) = delete;
  LockedRow& operator=(const LockedRow&) = delete;

  explicit operator bool() const { return row_ != nullptr; }
  // kErrorMemory when the row could not be created. One that the canvas's limits refuse is no failure.
  LibraryStatus status() const { return status_; }

  // Null when the cell does not exist.
  kvr_swp_Panorama4ImageCell* find(int32_t column) const;
  // The same for a cell that the canvas's limits refuse; kErrorMemory for one that could not be created.
  LibraryStatus findOrCreate(int32_t column, kvr_swp_Panorama4ImageCell** cell) const;

 private:
  kvr_swp_Panorama4Image* canvas_;
  Row* row_ = nullptr;
  LibraryStatus status_;
};

// Whether the calling thread holds the lock of a row, which it must not when it takes the canvas's. Under the canvas's
// lock, and known only where preconditions are checked.
inline bool holdsARow(const kvr_swp_Panorama4Image* canvas) {
  bool holds = false;
  forEachEntry<int32_t, Row*>(canvas->rows, [&](int32_t, Row* row) { holds |= isSpinHeldHere(row->lock); });
  return holds;
}

// Nothing else uses the canvas: no lock is held, and no render queued.
inline bool isIdle(const kvr_swp_Panorama4Image* canvas) {
  return canvas->lock.load(std::memory_order_relaxed) == 0 && canvas->queuedRenders.load() == 0;
}

// Calls `visit(cell)` for every cell, under the canvas's lock and the row's, and combines the statuses that it returns.
template <class Visit>
LibraryStatus forEachCell(kvr_swp_Panorama4Image* canvas, Visit visit) {
  LibraryStatus status = kOk;
  const SpinGuard canvasGuard(canvas->lock);
  KVR_EXPECTS(!holdsARow(canvas));
  forEachEntry<int32_t, Row*>(canvas->rows, [&](int32_t, Row* row) {
    const SpinGuard rowGuard(row->lock);
    kvr_swp_Panorama4ImageCellIterator_seek(row, Row::kLeftmost);
    for (kvr_swp_Panorama4ImageCell* cell = row->current; cell; cell = cell->right) status |= visit(cell);
  });
  return status;
}

}  // namespace canvas
