// Mutual exclusion, as a recursive mutex or as a spin lock. Set-up and tear-down need the lock to be unused.
#pragma once

#include <pthread.h>

#include <atomic>

#include "core/kvr_swp_env.h"
#include "core/scope.h"

enum kvr_swp_LockKind : int32_t { kvr_swp_kReentrantLock, kvr_swp_kSpinLock };

struct kvr_swp_Lock {
  kvr_swp_Env* env;
  pthread_mutex_t* mutex;          // Of the reentrant kind; on the heap.
  std::atomic<uint32_t> spinWord;  // Of the spin kind.
  LibraryStatus (*tryLock)(kvr_swp_Lock* lock, bool* taken);
  LibraryStatus (*lock)(kvr_swp_Lock* lock);
  LibraryStatus (*unlock)(kvr_swp_Lock* lock);
  LibraryStatus (*destroy)(kvr_swp_Lock* lock);
};

constexpr uint32_t kvr_swp_ReentrantLockImpl_getBufferSize() { return sizeof(pthread_mutex_t); }
LibraryStatus kvr_swp_ReentrantLockImpl_init(kvr_swp_Lock* lock);
constexpr uint32_t kvr_swp_SpinLockImpl_getBufferSize() { return 0; }
LibraryStatus kvr_swp_SpinLockImpl_init(kvr_swp_Lock* lock);

// Heap bytes; UINT32_MAX for an unknown kind.
constexpr uint32_t kvr_swp_Lock_getBufferSize(int32_t kind) {
  switch (kind) {
    case kvr_swp_kReentrantLock: return kvr_swp_ReentrantLockImpl_getBufferSize();
    case kvr_swp_kSpinLock: return kvr_swp_SpinLockImpl_getBufferSize();
    default: return UINT32_MAX;
  }
}

LibraryStatus kvr_swp_construct_Lock(kvr_swp_Lock* lock, kvr_swp_Env* env);
LibraryStatus kvr_swp_Lock_init(kvr_swp_Lock* lock, int32_t kind);
// A spin lock holds nothing to release, and goes on working.
LibraryStatus kvr_swp_Lock_recycle(kvr_swp_Lock* lock);
LibraryStatus kvr_swp_destruct_Lock(kvr_swp_Lock* lock);
KVR_LIFE_CYCLE(kvr_swp_, Lock);

// kErrorState before init.
LibraryStatus kvr_swp_Lock_tryLock(kvr_swp_Lock* lock, bool* taken);
LibraryStatus kvr_swp_Lock_lock(kvr_swp_Lock* lock);
LibraryStatus kvr_swp_Lock_unlock(kvr_swp_Lock* lock);

// Holds a lock for a scope.
class kvr_swp_LockGuard {
 public:
  explicit kvr_swp_LockGuard(kvr_swp_Lock* lock) : lock_(lock), status_(kvr_swp_Lock_lock(lock)) {}
  ~kvr_swp_LockGuard() {
    if (status_ == kOk) kvr_swp_Lock_unlock(lock_);
  }
  kvr_swp_LockGuard(const kvr_swp_LockGuard&) = delete;
  kvr_swp_LockGuard& operator=(const kvr_swp_LockGuard&) = delete;

  LibraryStatus status() const { return status_; }

 private:
  kvr_swp_Lock* lock_;
  LibraryStatus status_;
};
