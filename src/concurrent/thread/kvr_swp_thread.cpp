/*
 * Guards a thread's record by its join slot, which is set while a run waits to be joined: start
 * refuses when it is set, and joining does nothing when it is not.
 */
#include "concurrent/thread/kvr_swp_thread.h"

LibraryStatus kvr_swp_construct_Thread(kvr_swp_Thread* thread, kvr_swp_Env* env) {
  *thread = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_destruct_Thread(kvr_swp_Thread* thread) {
  // If the function's own status is a failure, the record stays, but the thread has been joined by
  // then, so a second call finds nothing to join and clears it.
  KVR_TRY(kvr_swp_Thread_join(thread));
  clearRecord(thread);
  return kOk;
}

LibraryStatus kvr_swp_Thread_start(kvr_swp_Thread* thread, kvr_swp_ThreadFunction function, void* argument) {
  if (!thread || !function) return kErrorArgument;
  return thread->join ? kErrorState : kvr_swp_ThreadImpl_start(thread, function, argument);
}

LibraryStatus kvr_swp_Thread_join(kvr_swp_Thread* thread) { return kvr_swp_Thread_join2(thread, nullptr); }

LibraryStatus kvr_swp_Thread_join2(kvr_swp_Thread* thread, LibraryStatus* result) {
  if (!thread) return kErrorArgument;
  return thread->join ? thread->join(thread, result) : kOk;
}
