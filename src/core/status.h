// The statuses under the names that the code uses, and the ways of passing one on.
#pragma once

#include "kavrin/types.h"

inline constexpr LibraryStatus kOk = KAVRIN_OK;
inline constexpr LibraryStatus kErrorGeneral = KAVRIN_ERROR_GENERAL;
inline constexpr LibraryStatus kErrorArgument = KAVRIN_ERROR_ARGUMENT;
inline constexpr LibraryStatus kErrorState = KAVRIN_ERROR_STATE;
inline constexpr LibraryStatus kErrorMemory = KAVRIN_ERROR_MEMORY;
inline constexpr LibraryStatus kErrorData = KAVRIN_ERROR_DATA;
inline constexpr LibraryStatus kErrorUnsupported = KAVRIN_ERROR_UNSUPPORTED;
inline constexpr LibraryStatus kErrorNotFound = KAVRIN_ERROR_NOT_FOUND;
inline constexpr LibraryStatus kErrorTimeout = KAVRIN_ERROR_TIMEOUT;
inline constexpr LibraryStatus kErrorSystem = KAVRIN_ERROR_SYSTEM;

// Not failures, but not done either: work that has yet to run, and work that never will.
inline constexpr LibraryStatus kWorkPending = 0x10000;
inline constexpr LibraryStatus kWorkDropped = 0x20000;

constexpr bool failed(LibraryStatus status) { return KAVRIN_FAILED(status); }
constexpr bool ranOutOfMemory(LibraryStatus status) { return (status & kErrorMemory) == kErrorMemory; }

// For a system call that returns 0 on success.
constexpr LibraryStatus systemStatus(int error) { return error == 0 ? kOk : kErrorSystem; }

// Calls one of the operations that a record's init has put into it.
template <class Record, class Operation, class... Arguments>
LibraryStatus callSlot(Record* record, Operation Record::*slot, Arguments... arguments) {
  if (!record) return kErrorArgument;
  return record->*slot ? (record->*slot)(record, arguments...) : kErrorState;
}

// Leaves the calling function with the step's status unless that is kOk.
#define KVR_TRY(...)                                                                      \
  do {                                                                                    \
    if (const LibraryStatus triedStatus = (__VA_ARGS__); triedStatus != kOk) [[unlikely]] \
      return triedStatus;                                                                 \
  } while (false)
