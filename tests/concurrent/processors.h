// What the system says of a thread's processors, for the tests that narrow their own.
#pragma once

#include <pthread.h>
#include <sched.h>

inline cpu_set_t processorsOf(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(thread, sizeof set, &set);
  return set;
}

// Some processors, and none outside `outer`.
inline bool isWithin(const cpu_set_t& inner, const cpu_set_t& outer) {
  cpu_set_t both;
  CPU_AND(&both, &inner, &outer);
  return CPU_COUNT(&inner) > 0 && CPU_EQUAL(&both, &inner);
}

// Keeps the calling thread to the lowest `count` of its processors that a 32-bit mask can name, and gives their set:
// empty if it has none.
inline cpu_set_t narrowThisThread(int count) {
  const cpu_set_t present = processorsOf(pthread_self());
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  for (int processor = 0; processor < 32 && CPU_COUNT(&narrowed) < count; ++processor) {
    if (CPU_ISSET(processor, &present)) CPU_SET(processor, &narrowed);
  }
  if (CPU_COUNT(&narrowed) > 0) pthread_setaffinity_np(pthread_self(), sizeof narrowed, &narrowed);
  return narrowed;
}
