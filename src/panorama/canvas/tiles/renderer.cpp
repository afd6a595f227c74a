/*
 * Draws the infos queued on a cell and keeps its covered count, mask and state in step. Each info
 * is classified by its corner alphas, by whether its corners lie inside the source, and by what
 * the cell already holds; that type picks the kernel from the format's table. Rendering a cell
 * first finds where drawing has to start, then provides a mask if frames are queued, blends the
 * infos in order and clears the list. Runs repeat this along the row's right links, either
 * directly or as a queued task that reports through the canvas.
 */
#include "panorama/canvas/tiles/renderer.h"

#include <cstring>

#include "core/numeric.h"

using namespace canvas;

namespace {

using Canvas = kvr_swp_Panorama4Image;
using Cell = kvr_swp_Panorama4ImageCell;
using RenderInfo = kvr_swp_Panorama4ImageCellRenderInfo;
using Table = kvr_swp_Panorama4ImageFunc;

constexpr int32_t kAlphaKindBits = kRenderMixedAlpha;

bool isBlackFill(const RenderInfo* info) { return !info || !info->plane[0]; }

bool isTransparent(const RenderInfo* info) { return *std::max_element(info->alpha, info->alpha + kCornerCount) <= 0; }

Panorama4RenderType alphaKind(const RenderInfo* info, int32_t coveredCount, const Canvas* canvas) {
  const auto [lowest, highest] = std::minmax_element(info->alpha, info->alpha + kCornerCount);
  // On a cell with nothing covered there is nothing to blend with, so the first frame is drawn
  // opaquely whatever its alphas.
  if (coveredCount == 0 || *lowest >= kOpaque) return kRenderOpaque;
  if (*lowest == *highest) return *lowest == kOpaque / 2 ? kRenderHalfAlpha : kRenderEqualAlpha;
  // A frame without visible alpha may be left out only over a full cell; elsewhere it still has to
  // fill the gaps.
  return *highest <= 0 && coveredCount == canvas->cellPixels ? kRenderNothing : kRenderMixedAlpha;
}

bool cornersAreInside(const RenderInfo* info) {
  // The limits are 64-bit because a source edge of 65536 in Q15 is 2^31, one more than a 32-bit
  // integer holds.
  const auto within = [](int32_t position, int64_t low, int64_t high) {
    return position > low * kQ15One && position < (high - kSourceMargin) * kQ15One;
  };
  const RectInt32& source = info->sourceRect;
  return std::all_of(info->position, info->position + kCornerCount, [&](PointInt32 corner) {
    return within(corner.x, source.left, source.right) && within(corner.y, source.top, source.bottom);
  });
}

// As if the cell had the given covered count.
Panorama4RenderType classify(const Cell* cell, int32_t coveredCount, const Canvas* canvas, const RenderInfo* info) {
  if (isBlackFill(info)) return kRenderBlack;
  int32_t type = alphaKind(info, coveredCount, canvas);
  // Returned before any flag is added, since blend recognises this type by equality.
  if (type == kRenderNothing) return kRenderNothing;
  const bool outside = !cornersAreInside(info);
  const bool partlyCovered = coveredCount != 0 && coveredCount != canvas->cellPixels;
  if (outside) type |= kRenderCornerOutside;
  if (cell->mask && (outside || partlyCovered)) type |= kRenderUsesMask;
  if (cell->validRect != wholeCell(canvas)) type |= kRenderPartOfCell;
  if (info->hasColourOffset) type |= kRenderColourOffset;
  return Panorama4RenderType{type};
}

struct Kernel {
  Panorama4ImageFunc_render* render;
  bool masked;
};

Kernel kernelFor(Panorama4RenderType type, const Table* table) {
  const bool offset = type & kRenderColourOffset;
  const int32_t kind = type & ~kRenderColourOffset;
  // Without an outside corner the frame covers the whole cell. An opaque one can then overwrite
  // everything, even where a mask exists, and needs no masked kernel.
  if (kind == kRenderOpaque || kind == kRenderUsesMask) {
    return {offset ? table->renderOpaqueOffset : table->renderOpaque, false};
  }
  if ((kind & ~kAlphaKindBits) == 0) return {offset ? table->renderBlendOffset : table->renderBlend, false};
  if (kind == (kRenderCornerOutside | kRenderUsesMask)) {
    return {offset ? table->renderOpaqueOffsetMasked : table->renderOpaqueMasked, true};
  }
  // The general kernel takes every remaining combination, among them cells of which only a part is
  // valid.
  return {offset ? table->renderBlendOffsetMasked : table->renderBlendMasked, true};
}

// The last info that covers the whole cell opaquely, or else the first of all.
const RenderInfo* firstVisible(const Cell* cell, const Canvas* canvas) {
  const RenderInfo* first = cell->renderInfos;
  int32_t coveredCount = cell->coveredCount;
  // Follows the list without drawing. For an opaque frame A, a half transparent B and an opaque C,
  // all with their corners inside, drawing starts at C. If C had a corner outside, it would start
  // at A.
  for (const RenderInfo* info = first; info; info = info->next) {
    const Panorama4RenderType type = classify(cell, coveredCount, canvas, info);
    if (type == kRenderOpaque) first = info;
    const bool leavesGaps = type < 0 || (type & kRenderCornerOutside);
    // The count 1 stands for partly covered: neither zero, which would make the next frame opaque,
    // nor full.
    coveredCount = leavesGaps ? 1 : canvas->cellPixels;
  }
  return first;
}

bool needsMask(const Cell* cell) {
  if (cell->mask || isEmpty(cell->validRect)) return false;
  const RenderInfo* info = cell->renderInfos;
  while (info && isBlackFill(info)) info = info->next;
  return info != nullptr;
}

// The count and the mask must agree, or a cell could be counted full with gaps in it.
LibraryStatus provideMask(Cell* cell, Canvas* canvas) {
  // A full cell needs no mask of its own and shares the canvas's.
  if (cell->coveredCount == canvas->cellPixels) {
    cell->mask = canvas->fullMask;
    return kOk;
  }
  cell->mask = static_cast<uint8_t*>(kvr_swp_Panorama4BlockAllocator_alloc(&canvas->maskPool));
  if (!cell->mask) return kErrorMemory;
  std::memset(cell->mask, 0, canvas->cellPixels);
  // A partial count without a mask cannot tell which pixels were covered, so the cell starts again
  // from none.
  cell->coveredCount = 0;
  return kOk;
}

// The frames may be released once rendering returns, so only the black fills can wait for another attempt.
void dropFrames(Cell* cell, Canvas* canvas) {
  // `link` points at the pointer that leads to the info. The exchange unhooks the info and reads
  // its successor before the info is freed, and `link` then stays where it is to examine that
  // successor.
  for (RenderInfo** link = &cell->renderInfos; *link;) {
    if (isBlackFill(*link)) {
      link = &(*link)->next;
    } else {
      kvr_swp_Panorama4BlockAllocator_free(&canvas->renderInfoPool, std::exchange(*link, (*link)->next));
    }
  }
}

}  // namespace

LibraryStatus kvr_swp_Panorama4Renderer_getRenderType(Panorama4RenderType* type, const Cell* cell, const Canvas* canvas,
                                                      const RenderInfo* info, const Table*) {
  *type = classify(cell, cell->coveredCount, canvas, info);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Renderer_blend(Cell* cell, Canvas* canvas, const RenderInfo* info, const Table* table) {
  const Panorama4RenderType type = classify(cell, cell->coveredCount, canvas, info);
  if (type == kRenderNothing || isEmpty(cell->validRect)) return kOk;
  if (type == kRenderBlack) return table->fillBlack(cell, canvas->format);

  const Kernel kernel = kernelFor(type, table);
  if (!kernel.render || (kernel.masked && !cell->mask)) return kErrorState;
  const bool wasFull = cell->coveredCount == canvas->cellPixels;
  KVR_TRY(kernel.render(cell, canvas, info));
  // An unmasked kernel paints the whole cell, so the count is set here; a masked one keeps the
  // count itself.
  if (!kernel.masked) cell->coveredCount = canvas->cellPixels;
  // The mask is exchanged only at the moment the cell becomes full. From then on the cell uses the
  // shared mask, and its own has been given back.
  if (wasFull || cell->coveredCount != canvas->cellPixels) return kOk;
  const LibraryStatus status = releaseMask(cell, canvas);
  cell->mask = canvas->fullMask;
  return status;
}

LibraryStatus kvr_swp_Panorama4Renderer_renderAll(Cell* cell, int32_t* renderedCount, Canvas* canvas,
                                                  const Table* table) {
  const RenderInfo* first = firstVisible(cell, canvas);
  // Without a mask no frame can be drawn. The frames are dropped, the black fills stay queued and
  // the cell's state does not change.
  if (needsMask(cell) && failed(provideMask(cell, canvas))) {
    dropFrames(cell, canvas);
    return kErrorMemory;
  }

  const auto isFull = [&] { return cell->coveredCount == canvas->cellPixels; };
  LibraryStatus status = kOk;
  int32_t walked = 0;
  for (const RenderInfo* info = first; info; info = info->next, ++walked) {
    // Fullness is asked anew for each info, as the one before may have closed the last gap. From
    // then on transparent frames are left out.
    if (!isFull() || !isTransparent(info)) status |= kvr_swp_Panorama4Renderer_blend(cell, canvas, info, table);
  }
  // The list is cleared even after a failed blend, so no info goes on referring to a frame.
  status |= kvr_swp_Panorama4ImageCell_clearRenderInfo(cell, canvas);
  cell->state = isFull() ? kCellFull : kCellRendered;
  cell->flags |= kCellFlagRendered;
  if (renderedCount) *renderedCount = walked;
  return status;
}

LibraryStatus kvr_swp_Panorama4RendererRenderAllArg_run(void* argument) {
  const auto* job = static_cast<const kvr_swp_Panorama4RendererRenderAllArg*>(argument);
  LibraryStatus status = kOk;
  Cell* cell = nullptr;
  // The last cell's link is not read, since the stitcher may be adding to its row.
  for (int32_t index = 0; index < job->cellCount; ++index) {
    cell = cell ? cell->right : job->cell;
    // A failing cell does not stop the run; the statuses are gathered and the remaining cells are
    // still drawn.
    status |= kvr_swp_Panorama4Renderer_renderAll(cell, job->renderedCount, job->canvas, job->table);
  }
  return status;
}

LibraryStatus kvr_swp_Panorama4Renderer_renderTask(void* argument, const kvr_swp_PelInfo*) {
  // Read before the run, as the argument is freed below while the canvas is still needed.
  Canvas* canvas = static_cast<const kvr_swp_Panorama4RendererRenderAllArg*>(argument)->canvas;
  LibraryStatus status = kvr_swp_Panorama4RendererRenderAllArg_run(argument);
  status |= kvr_swp_Heap2_free(canvas->env, argument);
  // The failure must be stored before the count drops, or a waiting finish could collect the
  // status too early and miss it.
  if (status != kOk) canvas->taskStatus |= status;
  canvas->queuedRenders.fetch_sub(1, std::memory_order_acq_rel);  // The canvas may be used again from here on.
  return status;
}

// Taking the status also resets it, so a failure is reported once and does not carry over to later
// work.
LibraryStatus kvr_swp_Panorama4Renderer_takeTaskStatus(Canvas* canvas) { return canvas->taskStatus.exchange(kOk); }
