// One function on a thread of its own. Only the owner starts, joins and destructs it.
#pragma once

#include <pthread.h>

#include "core/kvr_swp_env.h"
#include "core/scope.h"

using kvr_swp_ThreadFunction = LibraryStatus (*)(void* argument);

struct kvr_swp_Thread {
  kvr_swp_Env* env;
  LibraryStatus (*join)(kvr_swp_Thread* thread, LibraryStatus* result);  // Set from the start until the join.
  pthread_t handle;
  LibraryStatus result;
  kvr_swp_ThreadFunction function;
  void* argument;
};

constexpr uint32_t kvr_swp_ThreadImpl_getBufferSize() { return 0; }
uint64_t kvr_swp_ThreadImpl_getId();
LibraryStatus kvr_swp_ThreadImpl_start(kvr_swp_Thread* thread, kvr_swp_ThreadFunction function, void* argument);

constexpr uint32_t kvr_swp_Thread_getBufferSize() { return kvr_swp_ThreadImpl_getBufferSize(); }
// Of the calling thread.
inline uint64_t kvr_swp_Thread_getId() { return kvr_swp_ThreadImpl_getId(); }

LibraryStatus kvr_swp_construct_Thread(kvr_swp_Thread* thread, kvr_swp_Env* env);
// Joins, and clears the record only if that gives kOk.
LibraryStatus kvr_swp_destruct_Thread(kvr_swp_Thread* thread);
KVR_LIFE_CYCLE(kvr_swp_, Thread);

// kErrorState until the previous run has been joined.
LibraryStatus kvr_swp_Thread_start(kvr_swp_Thread* thread, kvr_swp_ThreadFunction function, void* argument);
// The join's status OR the function's. With nothing to join, kOk.
LibraryStatus kvr_swp_Thread_join(kvr_swp_Thread* thread);
// The same, but the function's status goes to `result` if that is given and there was something to join.
LibraryStatus kvr_swp_Thread_join2(kvr_swp_Thread* thread, LibraryStatus* result);
