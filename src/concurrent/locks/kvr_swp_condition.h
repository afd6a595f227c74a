// A condition variable bound to a reentrant lock, which a waiter holds exactly once. A wait may end without cause.
#pragma once

#include "concurrent/locks/kvr_swp_lock.h"

struct kvr_swp_Condition {
  kvr_swp_Env* env;
  pthread_cond_t* condition;  // On the heap.
  kvr_swp_Lock* lock;
  LibraryStatus (*await)(kvr_swp_Condition* condition);
  LibraryStatus (*awaitMillis)(kvr_swp_Condition* condition, uint32_t milliseconds);
  LibraryStatus (*signal)(kvr_swp_Condition* condition);
  LibraryStatus (*signalAll)(kvr_swp_Condition* condition);
  LibraryStatus (*destroy)(kvr_swp_Condition* condition);
};

constexpr uint32_t kvr_swp_ConditionImpl_getBufferSize() { return sizeof(pthread_cond_t); }
LibraryStatus kvr_swp_ConditionImpl_init(kvr_swp_Condition* condition, kvr_swp_Lock* lock);

constexpr uint32_t kvr_swp_Condition_getBufferSize() { return kvr_swp_ConditionImpl_getBufferSize(); }
LibraryStatus kvr_swp_construct_Condition(kvr_swp_Condition* condition, kvr_swp_Env* env);
LibraryStatus kvr_swp_Condition_init(kvr_swp_Condition* condition, kvr_swp_Lock* lock);
LibraryStatus kvr_swp_Condition_recycle(kvr_swp_Condition* condition);
LibraryStatus kvr_swp_destruct_Condition(kvr_swp_Condition* condition);
KVR_LIFE_CYCLE(kvr_swp_, Condition);

LibraryStatus kvr_swp_Condition_await(kvr_swp_Condition* condition);
// kErrorTimeout when the time is up. A negative time counts as 0.
LibraryStatus kvr_swp_Condition_awaitMillis(kvr_swp_Condition* condition, int32_t milliseconds);
LibraryStatus kvr_swp_Condition_signal(kvr_swp_Condition* condition);
// Unlike the others it succeeds before init, when nobody can be waiting.
LibraryStatus kvr_swp_Condition_signalAll(kvr_swp_Condition* condition);
