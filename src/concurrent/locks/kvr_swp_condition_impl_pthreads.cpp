/*
 * Backs a condition with a pthread condition variable on the environment's heap. Init makes the
 * variable, tied to the monotonic clock, and only then fills in the record, whose slots lead to
 * the functions here. A wait gives up the bound lock's mutex while it sleeps and holds it again on
 * return, so the caller must have locked it.
 */
#include <cerrno>
#include <ctime>

#include "concurrent/locks/kvr_swp_condition.h"
#include "core/kvr_swp_allocation.h"

namespace {

// Setting the phone's clock must neither cut a wait short nor stretch it.
constexpr clockid_t kClock = CLOCK_MONOTONIC;
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

LibraryStatus kvr_swp_ConditionImpl_await(kvr_swp_Condition* condition) {
  return systemStatus(pthread_cond_wait(condition->condition, condition->lock->mutex));
}

LibraryStatus kvr_swp_ConditionImpl_awaitMillis(kvr_swp_Condition* condition, uint32_t milliseconds) {
  timespec now;
  KVR_TRY(systemStatus(clock_gettime(kClock, &now)));
  const int64_t nanoseconds = now.tv_nsec + milliseconds * kNanosecondsPerMillisecond;
  // The nanosecond part must stay below one second, so whole seconds are carried over: at 10 s and
  // 900,000,000 ns, 250 ms make 1,150,000,000 ns, which gives a deadline of 11 s and 150,000,000
  // ns.
  const timespec deadline = {now.tv_sec + nanoseconds / kNanosecondsPerSecond, nanoseconds % kNanosecondsPerSecond};
  const int error = pthread_cond_timedwait(condition->condition, condition->lock->mutex, &deadline);
  return error == ETIMEDOUT ? kErrorTimeout : systemStatus(error);
}

LibraryStatus kvr_swp_ConditionImpl_signal(kvr_swp_Condition* condition) {
  return systemStatus(pthread_cond_signal(condition->condition));
}

LibraryStatus kvr_swp_ConditionImpl_signalAll(kvr_swp_Condition* condition) {
  return systemStatus(pthread_cond_broadcast(condition->condition));
}

LibraryStatus kvr_swp_ConditionImpl_destroy(kvr_swp_Condition* condition) {
  KVR_TRY(systemStatus(pthread_cond_destroy(condition->condition)));
  return kvr_swp_release(condition->env, condition->condition);
}

LibraryStatus initWithClock(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  KVR_TRY(systemStatus(pthread_condattr_init(&attributes)));
  const ScopeExit destroy([&] { pthread_condattr_destroy(&attributes); });
  // awaitMillis computes its deadline from this same clock; measured against another, the wait
  // would end at the wrong time.
  KVR_TRY(systemStatus(pthread_condattr_setclock(&attributes, kClock)));
  return systemStatus(pthread_cond_init(condition, &attributes));
}

}  // namespace

LibraryStatus kvr_swp_ConditionImpl_init(kvr_swp_Condition* condition, kvr_swp_Lock* lock) {
  auto* storage = kvr_swp_allocate<pthread_cond_t>(condition->env);
  if (!storage) return kErrorMemory;
  // The record is written only below, so a failure here leaves the condition unbound.
  if (failed(initWithClock(storage))) return kErrorSystem | kvr_swp_release(condition->env, storage);
  *condition = {.env = condition->env,
                .condition = storage,
                .lock = lock,
                .await = kvr_swp_ConditionImpl_await,
                .awaitMillis = kvr_swp_ConditionImpl_awaitMillis,
                .signal = kvr_swp_ConditionImpl_signal,
                .signalAll = kvr_swp_ConditionImpl_signalAll,
                .destroy = kvr_swp_ConditionImpl_destroy};
  return kOk;
}
