// The sweep's dealings with its task worker, and through it with its own preview canvas.
#pragma once

#include "panorama/engine/sweep/sweep.h"
#include "panorama/engine/tasks/task_worker.h"

namespace engine {

struct SweepWorker {
  kvr_swp_Panorama4MT thread;
  kvr_swp_LinkedBlockingQueue tasks, results;
};

// A failure leaves no worker.
LibraryStatus createWorker(kvr_swp_Panorama4* self);
LibraryStatus destroyWorker(kvr_swp_Panorama4* self);

// Returns when the sweep's own worker has left the canvas alone and all its results are applied.
LibraryStatus awaitTasks(kvr_swp_Panorama4* self);

// Has the frame that the previous call selected stitched.
LibraryStatus stitchPendingFrame(kvr_swp_Panorama4* self);
// Has the canvas redrawn if a joint solve has moved the frames.
LibraryStatus redrawIfSolved(kvr_swp_Panorama4* self);

// Forgets a selected frame and its images, once neither the worker nor the canvas needs them any more.
LibraryStatus dropSelectedFrame(kvr_swp_Panorama4* self, uint32_t id);

}  // namespace engine
