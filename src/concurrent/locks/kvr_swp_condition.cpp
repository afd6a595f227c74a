/*
 * Keeps a condition's record in one of two states: bare, with just its environment, or bound to a
 * lock with its function slots filled. Init recycles first, so a bound condition is torn down
 * before it is bound anew. The waiting and waking calls only pass on to the slots.
 */
#include "concurrent/locks/kvr_swp_condition.h"

#include <algorithm>

LibraryStatus kvr_swp_construct_Condition(kvr_swp_Condition* condition, kvr_swp_Env* env) {
  *condition = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_Condition_init(kvr_swp_Condition* condition, kvr_swp_Lock* lock) {
  // A lock without a mutex, such as a spin lock, is refused before the old binding is touched.
  if (!lock || !lock->mutex) return kErrorArgument;
  KVR_TRY(kvr_swp_Condition_recycle(condition));
  return kvr_swp_ConditionImpl_init(condition, lock);
}

LibraryStatus kvr_swp_Condition_recycle(kvr_swp_Condition* condition) {
  if (!condition) return kErrorArgument;
  if (condition->destroy) KVR_TRY(condition->destroy(condition));
  return kvr_swp_construct_Condition(condition, condition->env);
}

LibraryStatus kvr_swp_destruct_Condition(kvr_swp_Condition* condition) {
  KVR_TRY(kvr_swp_Condition_recycle(condition));
  clearRecord(condition);
  return kOk;
}

LibraryStatus kvr_swp_Condition_await(kvr_swp_Condition* condition) {
  return callSlot(condition, &kvr_swp_Condition::await);
}

LibraryStatus kvr_swp_Condition_awaitMillis(kvr_swp_Condition* condition, int32_t milliseconds) {
  // The slot takes an unsigned number, so without the clamp -1 would become 4294967295 ms, about
  // 49 days.
  return callSlot(condition, &kvr_swp_Condition::awaitMillis, std::max(milliseconds, 0));
}

LibraryStatus kvr_swp_Condition_signal(kvr_swp_Condition* condition) {
  return callSlot(condition, &kvr_swp_Condition::signal);
}

LibraryStatus kvr_swp_Condition_signalAll(kvr_swp_Condition* condition) {
  return condition && !condition->signalAll ? kOk : callSlot(condition, &kvr_swp_Condition::signalAll);
}
