// The sweep's background thread. It answers the messages of one queue on another, and ends early at the first task that
// fails. The queues are the owner's.
//
// A queue's own address on it is a wake-up call, which engine::drain passes over: stop puts one on the task queue, so
// that an idle thread ends at once, and a failed task on the result queue, for whoever waits there.
#pragma once

#include "concurrent/thread/kvr_swp_thread.h"
#include "panorama/engine/tasks/task.h"

enum class Panorama4MTState : int32_t { kConstructed, kInitialized, kRunning, kStopRequested, kStopped };

struct kvr_swp_Panorama4MT {
  std::atomic<Panorama4MTState> state;
  kvr_swp_LinkedBlockingQueue* taskQueue;
  kvr_swp_LinkedBlockingQueue* resultQueue;
  kvr_swp_Thread thread;
  int32_t pollMillis = 10;  // How long an idle thread may take to notice a stop.
  std::atomic<bool> ended;  // Its thread has returned, asked to or after a failed task.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4MT(kvr_swp_Panorama4MT* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4MT(kvr_swp_Panorama4MT* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4MT);

LibraryStatus kvr_swp_Panorama4MT_init(kvr_swp_Panorama4MT* self, kvr_swp_LinkedBlockingQueue* taskQueue,
                                       kvr_swp_LinkedBlockingQueue* resultQueue);
LibraryStatus kvr_swp_Panorama4MT_run(kvr_swp_Panorama4MT* self);
// Waits for the queued tasks, whose results must fit their queue, and reports the one that failed. It may run again.
LibraryStatus kvr_swp_Panorama4MT_stop(kvr_swp_Panorama4MT* self);

LibraryStatus kvr_swp_Panorama4MT_threadMain(void* worker);
