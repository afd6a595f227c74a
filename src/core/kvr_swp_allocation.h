// Typed arrays on an instance's heap.
#pragma once

#include <cstring>
#include <span>
#include <type_traits>

#include "core/kvr_swp_env.h"

// `count` elements that are not initialised. Null when they do not fit, which a negative count never does.
template <class T>
[[nodiscard]] T* kvr_swp_allocate(kvr_swp_Env* env, int64_t count = 1) {
  if (count < 0 || static_cast<uint64_t>(count) > UINT32_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(kvr_swp_Heap2_malloc(env, static_cast<uint32_t>(count * sizeof(T))));
}

template <class T>
[[nodiscard]] T* kvr_swp_allocateZeroed(kvr_swp_Env* env, int64_t count = 1) {
  T* elements = kvr_swp_allocate<T>(env, count);
  if (elements) std::memset(static_cast<void*>(elements), 0, count * sizeof(T));
  return elements;
}

// Frees each array, which may be null, and clears its pointer unless the heap refused it.
template <class... T>
LibraryStatus kvr_swp_release(kvr_swp_Env* env, T*&... arrays) {
  const auto release = [env](auto*& array) {
    const LibraryStatus status = kvr_swp_Heap2_free(env, array);
    if (!failed(status)) array = nullptr;
    return status;
  };
  return (release(arrays) | ...);
}

// An array, not initialised, that lasts as long as its scope. It is false when there was no memory for it.
template <class T>
class kvr_swp_Scratch : public std::span<T> {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  kvr_swp_Scratch(kvr_swp_Env* env, int64_t count) : env_(env) {
    if (T* elements = kvr_swp_allocate<T>(env, count)) std::span<T>::operator=(std::span<T>(elements, count));
  }
  ~kvr_swp_Scratch() { kvr_swp_Heap2_free(env_, this->data()); }
  kvr_swp_Scratch(const kvr_swp_Scratch&) = delete;
  kvr_swp_Scratch& operator=(const kvr_swp_Scratch&) = delete;

  explicit operator bool() const { return this->data() != nullptr; }

 private:
  kvr_swp_Env* env_;
};
