#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Calls `work` with each number below `count`, on all processors.
template <class Work>
void forEachInParallel(int count, Work work) {
  std::atomic<int> next = 0;
  std::vector<std::jthread> threads(std::max(std::thread::hardware_concurrency(), 1u));
  for (std::jthread& thread : threads) {
    thread = std::jthread([&] {
      for (int index = next++; index < count; index = next++) work(index);
    });
  }
}
