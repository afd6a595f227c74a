// Where runs of cells are rendered: as tasks of the work queue, as forks of an executor, or at once on the calling
// thread. The stitcher hands it its runs, and the owner of the canvas waits for them with finish.
#pragma once

#include "panorama/canvas/tiles/renderer.h"

struct kvr_swp_ParallelExecutor;
struct kvr_swp_Pel;

namespace canvas {

class RenderSink {
 public:
  using Run = kvr_swp_Panorama4RendererRenderAllArg;

  // The calling thread.
  RenderSink() = default;
  // A running work queue comes first, and either may be null.
  RenderSink(kvr_swp_ParallelExecutor* executor, kvr_swp_Pel* workQueue)
      : executor_(workQueue ? nullptr : executor), workQueue_(workQueue) {}

  kvr_swp_ParallelExecutor* executor() const { return executor_; }
  kvr_swp_Pel* workQueue() const { return workQueue_; }
  // Whether render may return before the run is drawn, so that it pays to gather neighbours into one run.
  bool defers() const { return executor_ || workQueue_; }

  // A run that the workers refuse is rendered here, since it must not go on referring to the frame.
  LibraryStatus render(Run run);
  // Waits for every run handed on, and reports the failures of the canvas's tasks. The canvas may then be used again.
  LibraryStatus finish(kvr_swp_Panorama4Image* canvas) const;

 private:
  LibraryStatus makeRoomForFork();
  bool fork(const Run& run) const;
  bool enqueue(const Run& run) const;

  kvr_swp_ParallelExecutor* executor_ = nullptr;
  kvr_swp_Pel* workQueue_ = nullptr;
  int32_t forks_ = 0;  // Since the last join.
};

}  // namespace canvas
