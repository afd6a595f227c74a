/*
 * Gives both kinds of lock one interface: init picks the kind and fills the record's slots, and
 * the calls at the end pass through them. The spin kind is done here, on a word inside the record,
 * while the other works on a heap mutex. Only a kind that sets the destroy slot has something to
 * tear down, and recycle goes by that.
 */
#include "concurrent/locks/kvr_swp_lock.h"

#include "core/spin.h"

namespace {

LibraryStatus kvr_swp_SpinLockImpl_tryLock(kvr_swp_Lock* lock, bool* taken) {
  *taken = trySpinLock(lock->spinWord);
  return kOk;
}

LibraryStatus kvr_swp_SpinLockImpl_lock(kvr_swp_Lock* lock) {
  spinLock(lock->spinWord);
  return kOk;
}

LibraryStatus kvr_swp_SpinLockImpl_unlock(kvr_swp_Lock* lock) {
  spinUnlock(lock->spinWord);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_SpinLockImpl_init(kvr_swp_Lock* lock) {
  lock->spinWord = 0;
  lock->tryLock = kvr_swp_SpinLockImpl_tryLock;
  lock->lock = kvr_swp_SpinLockImpl_lock;
  lock->unlock = kvr_swp_SpinLockImpl_unlock;
  return kOk;
}

LibraryStatus kvr_swp_construct_Lock(kvr_swp_Lock* lock, kvr_swp_Env* env) {
  // The atomic word makes this record impossible to assign, unlike a condition's, so it is cleared
  // in place.
  clearRecord(lock);
  lock->env = env;
  return kOk;
}

LibraryStatus kvr_swp_Lock_init(kvr_swp_Lock* lock, int32_t kind) {
  // A second init first destroys the earlier mutex, if there is one, so that its memory is not
  // lost.
  KVR_TRY(kvr_swp_Lock_recycle(lock));
  switch (kind) {
    case kvr_swp_kReentrantLock: return kvr_swp_ReentrantLockImpl_init(lock);
    case kvr_swp_kSpinLock: return kvr_swp_SpinLockImpl_init(lock);
    default: return kErrorUnsupported;
  }
}

LibraryStatus kvr_swp_Lock_recycle(kvr_swp_Lock* lock) {
  if (!lock) return kErrorArgument;
  if (!lock->destroy) return kOk;
  KVR_TRY(lock->destroy(lock));
  return kvr_swp_construct_Lock(lock, lock->env);
}

LibraryStatus kvr_swp_destruct_Lock(kvr_swp_Lock* lock) {
  KVR_TRY(kvr_swp_Lock_recycle(lock));
  clearRecord(lock);
  return kOk;
}

LibraryStatus kvr_swp_Lock_tryLock(kvr_swp_Lock* lock, bool* taken) {
  return taken ? callSlot(lock, &kvr_swp_Lock::tryLock, taken) : kErrorArgument;
}

LibraryStatus kvr_swp_Lock_lock(kvr_swp_Lock* lock) { return callSlot(lock, &kvr_swp_Lock::lock); }

LibraryStatus kvr_swp_Lock_unlock(kvr_swp_Lock* lock) { return callSlot(lock, &kvr_swp_Lock::unlock); }
