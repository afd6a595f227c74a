// What the four kinds of stream share.
#pragma once

#include <cstring>

#include "core/kvr_sqc_allocation.h"

namespace jpeg {

// Turns an operation on one kind of stream into a slot of the head: `Slot<kvr_sqc_IStreamFile_read>::call`.
template <auto operation>
struct Slot;

template <class Result, class Stream, class... Arguments, Result (*operation)(Stream*, Arguments...)>
struct Slot<operation> {
  template <class Head>
  static Result call(Head* head, Arguments... arguments) {
    return operation(static_cast<Stream*>(head), arguments...);
  }
};

inline bool isSameName(const char* held, const char* name) { return held && std::strcmp(held, name) == 0; }

// Replaces `held` by a heap copy of the name.
inline LibraryStatus keepName(kvr_sqc_Env* env, char*& held, const char* name) {
  kvr_sqc_release(env, held);
  const size_t size = std::strlen(name) + 1;
  held = kvr_sqc_allocate<char>(env, size);
  if (!held) return kErrorMemory;
  std::memcpy(held, name, size);
  return kOk;
}

inline LibraryStatus replaceBuffer(kvr_sqc_Env* env, uint8_t*& buffer, uint32_t size) {
  kvr_sqc_release(env, buffer);
  buffer = kvr_sqc_allocate<uint8_t>(env, size);
  return buffer ? kOk : kErrorMemory;
}

}  // namespace jpeg
