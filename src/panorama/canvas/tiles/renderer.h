// Turns a cell's pending render infos into pixels. Different cells may be rendered at the same time.
#pragma once

#include "concurrent/kvr_swp_pel_kernel.h"
#include "panorama/canvas/tiles/canvas.h"

// How one info is drawn into one cell: one of the two negative values, or a kind of alpha with any of the flags.
enum Panorama4RenderType : int32_t {
  kRenderNothing = -2,
  kRenderBlack = -1,

  kRenderOpaque = 0,
  kRenderHalfAlpha = 1,
  kRenderEqualAlpha = 2,
  kRenderMixedAlpha = 3,

  kRenderUsesMask = 4,
  kRenderCornerOutside = 8,
  kRenderPartOfCell = 16,
  kRenderColourOffset = 32,
};

LibraryStatus kvr_swp_Panorama4Renderer_getRenderType(Panorama4RenderType* type, const kvr_swp_Panorama4ImageCell* cell,
                                                      const kvr_swp_Panorama4Image* canvas,
                                                      const kvr_swp_Panorama4ImageCellRenderInfo* info,
                                                      const kvr_swp_Panorama4ImageFunc* table);

// Draws one info. kErrorState when that takes a mask and the cell has none.
LibraryStatus kvr_swp_Panorama4Renderer_blend(kvr_swp_Panorama4ImageCell* cell, kvr_swp_Panorama4Image* canvas,
                                              const kvr_swp_Panorama4ImageCellRenderInfo* info,
                                              const kvr_swp_Panorama4ImageFunc* table);

// Draws the cell's infos; the optional `renderedCount` receives how many were not hidden behind a later one. Even after
// a failure the cell refers to no frame any more.
LibraryStatus kvr_swp_Panorama4Renderer_renderAll(kvr_swp_Panorama4ImageCell* cell, int32_t* renderedCount,
                                                  kvr_swp_Panorama4Image* canvas,
                                                  const kvr_swp_Panorama4ImageFunc* table);

struct kvr_swp_Panorama4RendererRenderAllArg {
  kvr_swp_Panorama4ImageCell* cell;
  int32_t* renderedCount;
  kvr_swp_Panorama4Image* canvas;
  const kvr_swp_Panorama4ImageFunc* table;
  // The cell and its neighbours to the right. One cell is too little work to be worth waking a thread for.
  int32_t cellCount = 1;
};

// renderAll for an executor's fork. The argument is a kvr_swp_Panorama4RendererRenderAllArg.
LibraryStatus kvr_swp_Panorama4RendererRenderAllArg_run(void* argument);

// renderAll as a task of the work queue. The argument is the same record, on the canvas's heap, and the task frees it.
LibraryStatus kvr_swp_Panorama4Renderer_renderTask(void* argument, const kvr_swp_PelInfo* info);
inline constexpr kvr_swp_PelRunner kvr_swp_Panorama4Renderer_renderWorker =
    kvr_swp_Pel_drain<kvr_swp_Panorama4Renderer_renderTask>;
inline constexpr kvr_swp_PelKernel kvr_swp_Panorama4Renderer_kernel{kvr_swp_Panorama4Renderer_renderWorker,
                                                                    kvr_swp_Panorama4Renderer_renderTask};

// The failures of the canvas's tasks since the last call. Wait for the canvas's own renders first, as
// RenderSink::finish does; other work on the queue may still be running.
LibraryStatus kvr_swp_Panorama4Renderer_takeTaskStatus(kvr_swp_Panorama4Image* canvas);
