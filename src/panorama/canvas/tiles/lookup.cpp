// Part of Panorama4Image (panorama/canvas/tiles/canvas.h).
// Finding and creating the canvas's rows and cells.
#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/tiles/canvas.h"

namespace {

using Canvas = kvr_swp_Panorama4Image;
using Cell = kvr_swp_Panorama4ImageCell;
using canvas::Row;

// Cells are found in two steps: a tree map gives the row for a row number, and the row's cursor
// walks its cells, which are linked from left to right. The canvas-level lookup finds or creates
// the row under the canvas's lock and returns it locked, with the cursor sought to a column. The
// row-level lookup then reads or fills the place at the cursor, so a seek must come before it. A
// refusal by the canvas's limits shows in the lookup status, while the returned status stays kOk.
// LockedRow wraps this order for work on a whole row.
RectInt32 boundsWithCell(const Canvas* canvas, int32_t column, int32_t row) {
  const RectInt32 cell{column, row, column + 1, row + 1};
  return isEmpty(canvas->cellBounds) ? cell : boundingBox(canvas->cellBounds, cell);
}

// A limit of zero or less means none. The shift counts the whole cells that fit: with a cell shift
// of 6, a limit of 1000 pixels allows 15 cells, and a 16th exceeds it.
bool exceeds(const Canvas* canvas, int32_t cells, int32_t maxPixels) {
  return maxPixels > 0 && cells > maxPixels >> canvas->cellShift;
}

Panorama4CellLookupStatus admitRow(const Canvas* canvas, int32_t x, int32_t y) {
  const RectInt32& allowed = canvas->allowedRect;
  if (!isEmpty(allowed) && (y < allowed.top || y >= allowed.bottom)) return kLookupOutsideAllowed;
  const RectInt32 bounds = boundsWithCell(canvas, x >> canvas->cellShift, y >> canvas->cellShift);
  const bool tooLarge =
      exceeds(canvas, widthOf(bounds), canvas->maxWidth) || exceeds(canvas, heightOf(bounds), canvas->maxHeight);
  return tooLarge ? kLookupTooLarge : kLookupFound;
}

// Heights are limited when the rows are created.
Panorama4CellLookupStatus admitCell(const Canvas* canvas, int32_t column, int32_t row) {
  const RectInt32& allowed = canvas->allowedRect;
  // The cell's top left pixel decides. With a shift of 6 and an allowed left edge of 10, column 0
  // is refused although its pixels from 10 on lie inside.
  if (!isEmpty(allowed) && !contains(allowed, column << canvas->cellShift, row << canvas->cellShift)) {
    return kLookupOutsideAllowed;
  }
  return exceeds(canvas, widthOf(boundsWithCell(canvas, column, row)), canvas->maxWidth) ? kLookupTooLarge
                                                                                         : kLookupFound;
}

LibraryStatus createRow(Canvas* canvas, int32_t index, Row** created) {
  if (!canvas::isInitialized(canvas)) return kErrorState;
  Row* row = kvr_swp_allocate<Row>(canvas->env);
  if (!row) return kErrorMemory;
  // Until the map has taken the row, a failure must release it here. `created` is written only on
  // success, so after an error the caller's pointer is still null.
  ScopeExit unwind([&] { kvr_swp_release(canvas->env, row); });
  kvr_swp_Panorama4ImageCellIterator_init(row, index);
  KVR_TRY(kvr_swp_TreeMap_put(&canvas->rows, &index, &row));
  unwind.dismiss();
  *created = row;
  return kOk;
}

// The cursor stands on one of the new cell's two neighbours, if it has any.
void link(Row* row, Cell* cell) {
  if (Cell* neighbour = row->current) {
    // After a seek the cursor is on the nearest cell to the right, or on the last cell if there is
    // none. For a new column 5 between 2 and 7 it stands on 7, so 2 becomes the left link and 7
    // the right one.
    const bool before = cell->column < neighbour->column;
    cell->left = before ? neighbour->left : neighbour;
    cell->right = before ? neighbour : neighbour->right;
    if (cell->left) cell->left->right = cell;
    if (cell->right) cell->right->left = cell;
  }
  // Seek measures from `first`, so a new leftmost cell, or the only one, must be entered there.
  if (!cell->left) row->first = cell;
  row->current = cell;
}

}  // namespace

// A non-null row comes back locked, and the caller must unlock it. A null row with kOk means that
// it is absent or was refused; `lookup` tells which.
LibraryStatus kvr_swp_Panorama4Image_getCellIterator(Canvas* canvas, Row** row, Panorama4CellLookupStatus* lookup,
                                                     int32_t x, int32_t y, bool create) {
  *row = nullptr;
  *lookup = kLookupFound;
  const SpinGuard guard(canvas->lock);
  KVR_EXPECTS(!canvas::holdsARow(canvas));
  // The shift rounds down for negative positions too: with a shift of 6, y = 130 is in row 2 and y
  // = -1 in row -1.
  const int32_t index = y >> canvas->cellShift;
  if (void* found = kvr_swp_TreeMap_get(&canvas->rows, &index)) {
    *row = *static_cast<Row**>(found);
  } else {
    *lookup = create ? admitRow(canvas, x, y) : kLookupAbsent;
    if (*lookup != kLookupFound) return kOk;
    KVR_TRY(createRow(canvas, index, row));
  }
  // This waits for the row while the canvas's lock is still held. A caller that came in with a row
  // locked could therefore wait for itself, which the check above rules out.
  kvr_swp_Panorama4ImageCellIterator_lock(*row);
  return kvr_swp_Panorama4ImageCellIterator_seek(*row, x >> canvas->cellShift);
}

LibraryStatus kvr_swp_Panorama4Image_getCell(Canvas* canvas, Cell** cell, Panorama4CellLookupStatus* lookup, int32_t x,
                                             int32_t y, bool create) {
  *cell = nullptr;
  Row* row;
  KVR_TRY(kvr_swp_Panorama4Image_getCellIterator(canvas, &row, lookup, x, y, create));
  if (!row) return kOk;
  // The lock covers the lookup and the linking, but not the caller's later use of the cell.
  const ScopeExit unlock([row] { kvr_swp_Panorama4ImageCellIterator_unlock(row); });
  return kvr_swp_Panorama4ImageCellIterator_getCell(row, cell, lookup, canvas, create);
}

LibraryStatus kvr_swp_Panorama4ImageCellIterator_getCell(Row* row, Cell** cell, Panorama4CellLookupStatus* lookup,
                                                         Canvas* canvas, bool create) {
  *cell = row->current && row->current->column == row->column ? row->current : nullptr;
  *lookup = *cell ? kLookupFound : create ? admitCell(canvas, row->column, row->row) : kLookupAbsent;
  if (*cell || *lookup != kLookupFound) return kOk;

  auto* created = static_cast<Cell*>(kvr_swp_Panorama4BlockAllocator_alloc(&canvas->cellPool));
  // An exhausted pool is told through `lookup` alone, whereas a failed image allocation below also
  // returns an error. Callers have to look at both.
  if (!created) {
    *lookup = kLookupNoMemory;
    return kOk;
  }
  kvr_swp_Panorama4ImageCell_init(created, row->column, row->row);
  if (!canvas->windowMode && failed(kvr_swp_Panorama4ImageCell_allocateImage(created, canvas))) {
    *lookup = kLookupNoMemory;
    return kErrorMemory | kvr_swp_Panorama4BlockAllocator_free(&canvas->cellPool, created);
  }
  // The cell is linked last, so a failure above leaves neither the row nor the bounds changed.
  link(row, created);
  canvas->cellBounds = boundsWithCell(canvas, row->column, row->row);
  *cell = created;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCellIterator_init(Row* row, int32_t index) {
  clearRecord(row);
  row->column = Row::kLeftmost;
  row->row = index;
  return kOk;
}

// The copy shares the source's cells and takes over the state of its lock, so a copy of a locked
// row is locked too.
LibraryStatus kvr_swp_Panorama4ImageCellIterator_copy(Row* destination, const Row* source) {
  destination->column = source->column;
  destination->row = source->row;
  destination->current = source->current;
  destination->first = source->first;
  destination->lock = source->lock.load();
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCellIterator_seek(Row* row, int32_t column) {
  row->column = column;
  // `cell` is a reference to the cursor, so the walk moves the cursor itself. With the first cell
  // at 0, the cursor at 100 and column 10 wanted, 10 is less than 90 and the walk starts from the
  // first cell.
  if (Cell*& cell = row->current) {
    // Column numbers bound the steps either way, since no two cells share one.
    if (int64_t{column} - row->first->column < int64_t{cell->column} - column) cell = row->first;
    while (cell->column > column && cell->left) cell = cell->left;
    while (cell->column < column && cell->right) cell = cell->right;
  }
  return kOk;
}

// The step is from the sought column and not from the cursor's cell, so columns without a cell are
// visited as well.
LibraryStatus kvr_swp_Panorama4ImageCellIterator_next(Row* row) {
  return kvr_swp_Panorama4ImageCellIterator_seek(row, row->column + 1);
}

LibraryStatus kvr_swp_Panorama4ImageCellIterator_lock(Row* row) {
  spinLock(row->lock);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCellIterator_unlock(Row* row) {
  spinUnlock(row->lock);
  return kOk;
}

namespace canvas {

// A row that is absent or refused leaves `row_` null with a status of kOk, and the lookup status
// is dropped.
LockedRow::LockedRow(Canvas* canvas, int32_t index, int32_t firstColumn, bool create) : canvas_(canvas) {
  Panorama4CellLookupStatus lookup;
  status_ = kvr_swp_Panorama4Image_getCellIterator(canvas, &row_, &lookup, firstColumn << canvas->cellShift,
                                                   index << canvas->cellShift, create);
}

LockedRow::~LockedRow() {
  if (row_) kvr_swp_Panorama4ImageCellIterator_unlock(row_);
}

Cell* LockedRow::find(int32_t column) const {
  if (!row_) return nullptr;
  Cell* cell;
  Panorama4CellLookupStatus lookup;
  kvr_swp_Panorama4ImageCellIterator_seek(row_, column);
  kvr_swp_Panorama4ImageCellIterator_getCell(row_, &cell, &lookup, canvas_, false);
  return cell;
}

// kOk does not promise a cell: it stays null where the canvas's limits refuse the row or the cell.
LibraryStatus LockedRow::findOrCreate(int32_t column, Cell** cell) const {
  *cell = nullptr;
  if (!row_) return status_;
  Panorama4CellLookupStatus lookup;
  kvr_swp_Panorama4ImageCellIterator_seek(row_, column);
  KVR_TRY(kvr_swp_Panorama4ImageCellIterator_getCell(row_, cell, &lookup, canvas_, true));
  return lookup == kLookupNoMemory ? kErrorMemory : kOk;
}

}  // namespace canvas
