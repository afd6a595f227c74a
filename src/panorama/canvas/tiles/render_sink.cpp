/*
 * Hands runs of cells to a work queue or an executor and draws a run at once when there is neither
 * or when it is refused. The canvas's count of queued renders tracks the queue's tasks, and finish
 * waits for it to reach zero before it joins the executor and collects the tasks' failures.
 */
#include "panorama/canvas/tiles/render_sink.h"

#include "concurrent/kvr_swp_parallel_executor.h"
#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_allocation.h"

namespace {

// Leaves room in an executor of 1024 tasks.
constexpr int32_t kForksPerJoin = 769;

}  // namespace

LibraryStatus canvas::RenderSink::render(Run run) {
  if (!defers()) return kvr_swp_Panorama4RendererRenderAllArg_run(&run);
  const LibraryStatus status = workQueue_ ? kOk : makeRoomForFork();
  const bool taken = workQueue_ ? enqueue(run) : fork(run);
  return taken ? status : status | kvr_swp_Panorama4RendererRenderAllArg_run(&run);
}

// Only the canvas's own runs are waited for, not other work on the queue.
LibraryStatus canvas::RenderSink::finish(kvr_swp_Panorama4Image* canvas) const {
  const auto rendered = [](const void* image) {
    return static_cast<const kvr_swp_Panorama4Image*>(image)->queuedRenders.load(std::memory_order_acquire) == 0;
  };
  LibraryStatus status = workQueue_ ? kvr_swp_Pel_persist(kvr_swp_Pel_helpUntil, workQueue_, rendered, canvas) : kOk;
  status |= kvr_swp_ParallelExecutor_join(executor_);
  return status | kvr_swp_Panorama4Renderer_takeTaskStatus(canvas);
}

LibraryStatus canvas::RenderSink::makeRoomForFork() {
  // The 770th fork since a join first waits for the 769 before it, and is then itself number 1 of
  // the next batch.
  if (++forks_ <= kForksPerJoin) return kOk;
  forks_ = 1;
  return kvr_swp_ParallelExecutor_join(executor_);
}

bool canvas::RenderSink::fork(const Run& run) const {
  return kvr_swp_ParallelExecutor_fork(executor_, kvr_swp_Panorama4RendererRenderAllArg_run, &run, sizeof run) == kOk;
}

bool canvas::RenderSink::enqueue(const Run& run) const {
  Run* record = kvr_swp_allocate<Run>(run.canvas->env);
  if (!record) return false;
  *record = run;
  // Counted before the task is queued, because a worker may finish it at once. Its decrement would
  // otherwise come first, and finish could take the canvas for idle.
  run.canvas->queuedRenders.fetch_add(1, std::memory_order_relaxed);
  if (kvr_swp_Pel_enqueueTask(workQueue_, &kvr_swp_Panorama4Renderer_kernel, record, 0, nullptr, nullptr) == kOk)
    return true;
  run.canvas->queuedRenders.fetch_sub(1, std::memory_order_relaxed);
  kvr_swp_release(run.canvas->env, record);
  return false;
}
