/*
 * Backs the reentrant kind of lock with a recursive pthread mutex on the environment's heap. Init
 * allocates the storage, sets the mutex up and fills the slots last. A thread may take the lock
 * again while it holds it, and must unlock it as many times.
 */
#include <cerrno>

#include "concurrent/locks/kvr_swp_lock.h"
#include "core/kvr_swp_allocation.h"

namespace {

LibraryStatus kvr_swp_ReentrantLockImpl_tryLock(kvr_swp_Lock* lock, bool* taken) {
  const int error = pthread_mutex_trylock(lock->mutex);
  // EBUSY means that another thread holds the mutex, which is an answer, kOk with false, and not
  // an error. On a real error `taken` is left unwritten.
  if (error != 0 && error != EBUSY) return kErrorSystem;
  *taken = error == 0;
  return kOk;
}

LibraryStatus kvr_swp_ReentrantLockImpl_lock(kvr_swp_Lock* lock) {
  return systemStatus(pthread_mutex_lock(lock->mutex));
}

LibraryStatus kvr_swp_ReentrantLockImpl_unlock(kvr_swp_Lock* lock) {
  return systemStatus(pthread_mutex_unlock(lock->mutex));
}

LibraryStatus kvr_swp_ReentrantLockImpl_destroy(kvr_swp_Lock* lock) {
  KVR_TRY(systemStatus(pthread_mutex_destroy(lock->mutex)));
  return kvr_swp_release(lock->env, lock->mutex);
}

LibraryStatus initRecursive(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  KVR_TRY(systemStatus(pthread_mutexattr_init(&attributes)));
  const ScopeExit destroy([&] { pthread_mutexattr_destroy(&attributes); });
  KVR_TRY(systemStatus(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE)));
  return systemStatus(pthread_mutex_init(mutex, &attributes));
}

}  // namespace

LibraryStatus kvr_swp_ReentrantLockImpl_init(kvr_swp_Lock* lock) {
  lock->mutex = kvr_swp_allocate<pthread_mutex_t>(lock->env);
  if (!lock->mutex) return kErrorMemory;
  // Release also clears the pointer unless the heap refuses it, and a condition tells by that
  // pointer whether it can bind to the lock.
  if (failed(initRecursive(lock->mutex))) return kErrorSystem | kvr_swp_release(lock->env, lock->mutex);
  lock->tryLock = kvr_swp_ReentrantLockImpl_tryLock;
  lock->lock = kvr_swp_ReentrantLockImpl_lock;
  lock->unlock = kvr_swp_ReentrantLockImpl_unlock;
  lock->destroy = kvr_swp_ReentrantLockImpl_destroy;
  return kOk;
}
