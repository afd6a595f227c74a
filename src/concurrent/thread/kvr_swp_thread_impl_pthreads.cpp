/*
 * Runs the function on a pthread and carries its status back through the record, which the new
 * thread reaches by address, so the record must stay in place until the join.
 */
#include "concurrent/thread/kvr_swp_thread.h"

namespace {

void* kvr_swp_ThreadImpl_entry(void* record) {
  auto* thread = static_cast<kvr_swp_Thread*>(record);
  thread->result = thread->function(thread->argument);
  return nullptr;
}

LibraryStatus kvr_swp_ThreadImpl_join(kvr_swp_Thread* thread, LibraryStatus* result) {
  // Once this succeeds the thread has ended, so its result can be read without a lock.
  KVR_TRY(systemStatus(pthread_join(thread->handle, nullptr)));
  thread->handle = {};
  thread->join = nullptr;
  if (!result) return thread->result;
  *result = thread->result;
  return kOk;
}

}  // namespace

uint64_t kvr_swp_ThreadImpl_getId() { return pthread_self(); }

LibraryStatus kvr_swp_ThreadImpl_start(kvr_swp_Thread* thread, kvr_swp_ThreadFunction function, void* argument) {
  *thread = {.env = thread->env, .function = function, .argument = argument};
  KVR_TRY(systemStatus(pthread_create(&thread->handle, nullptr, kvr_swp_ThreadImpl_entry, thread)));
  // Set only after creation worked, so a failed start leaves nothing to join and can be tried
  // again.
  thread->join = kvr_swp_ThreadImpl_join;
  return kOk;
}
