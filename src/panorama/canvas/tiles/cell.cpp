/*
 * Manages what a cell owns or borrows: its pixel buffer, its mask and the linked list of render
 * records. Records and masks come from the canvas's pools and go back there, while a cell's buffer
 * comes straight from the heap. Nothing here takes a row's lock, so a caller that shares the
 * canvas must already hold the one that guards the cell.
 */
#include "panorama/canvas/tiles/cell.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/tiles/canvas.h"

namespace {

using Cell = kvr_swp_Panorama4ImageCell;
using RenderInfo = kvr_swp_Panorama4ImageCellRenderInfo;

// Inserts at whatever link it is given, the head or the final null, so both pushes share it. The
// copy's next is overwritten with what the link held, so the caller's value does not matter. A
// null info becomes an empty record, whose missing first plane means a black fill.
LibraryStatus insertRenderInfo(RenderInfo** link, kvr_swp_Panorama4Image* canvas, const RenderInfo* info) {
  void* block = kvr_swp_Panorama4BlockAllocator_alloc(&canvas->renderInfoPool);
  if (!block) return kErrorMemory;
  auto* copy = new (block) RenderInfo(info ? *info : RenderInfo{});
  copy->next = std::exchange(*link, copy);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4ImageCellRenderInfo_initImage(RenderInfo* info, const kvr_swp_Image* frame) {
  std::copy_n(frame->plane, kMaxPlanes, info->plane);
  std::copy_n(frame->pitch, kMaxPlanes, info->pitch);
  info->sourceRect = boundsOf(frame);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCell_init(Cell* cell, int32_t column, int32_t row) {
  *cell = {.column = column, .row = row, .validRect = {0, 0, -1, -1}};
  canvas::forgetCornerStates(cell);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCell_allocateImage(Cell* cell, kvr_swp_Panorama4Image* canvas) {
  uint8_t* buffer = kvr_swp_allocate<uint8_t>(canvas->env, canvas->cellBufferBytes);
  // The push is the last step that can fail, and it comes before the cell's planes and validRect
  // change.
  if (!buffer || failed(kvr_swp_Panorama4ImageCell_pushFrontRenderInfo(cell, canvas, nullptr))) {
    kvr_swp_release(canvas->env, buffer);
    return kErrorMemory;
  }
  cell->validRect = canvas::wholeCell(canvas);
  for (int plane = 0; plane < kMaxPlanes; ++plane) {
    // The planes lie one after another in the buffer: sizes of 65536, 16384 and 16384 put them at
    // offsets 0, 65536 and 81920. plane[0] thus stays the address to release.
    cell->plane[plane] = std::exchange(buffer, buffer + canvas->planeBytes[plane]);
    cell->pitch[plane] = canvas->pitch[plane];
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageCell_pushRenderInfo(Cell* cell, kvr_swp_Panorama4Image* canvas,
                                                        const RenderInfo* info) {
  // Walks the whole list to append, so that frames are drawn in the order they were pushed.
  RenderInfo** end = &cell->renderInfos;
  while (*end) end = &(*end)->next;
  return insertRenderInfo(end, canvas, info);
}

LibraryStatus kvr_swp_Panorama4ImageCell_pushFrontRenderInfo(Cell* cell, kvr_swp_Panorama4Image* canvas,
                                                             const RenderInfo* info) {
  return insertRenderInfo(&cell->renderInfos, canvas, info);
}

LibraryStatus kvr_swp_Panorama4ImageCell_clearRenderInfo(Cell* cell, kvr_swp_Panorama4Image* canvas) {
  LibraryStatus status = kOk;
  while (RenderInfo* info = cell->renderInfos) {
    // Unlinked before it is freed, since the pool may hand the block to another thread at once.
    cell->renderInfos = info->next;
    status |= kvr_swp_Panorama4BlockAllocator_free(&canvas->renderInfoPool, info);
  }
  return status;
}

LibraryStatus canvas::releaseMask(Cell* cell, kvr_swp_Panorama4Image* canvas) {
  uint8_t* mask = std::exchange(cell->mask, nullptr);
  // The full mask is shared by cells and is not a pool block; on the free list its first bytes
  // would be overwritten by a link. coveredCount is left to the caller.
  return mask && mask != canvas->fullMask ? kvr_swp_Panorama4BlockAllocator_free(&canvas->maskPool, mask) : kOk;
}

void canvas::forgetCornerStates(Cell* cell) {
  std::fill_n(cell->cornerState, kCornerCount, PointInt32{kNoCornerState, kNoCornerState});
}
