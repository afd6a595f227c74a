// Work spread over the processors, with results that do not depend on how many there are.
#pragma once

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

// Calls job(0) to job(count - 1), in any order.
template <class Job>
void forEachInParallel(size_t count, Job job) {
  std::atomic<size_t> next = 0;
  std::vector<std::jthread> threads(std::min<size_t>(std::max(std::thread::hardware_concurrency(), 1u), count));
  for (std::jthread& thread : threads) {
    thread = std::jthread([&] {
      for (size_t index = next++; index < count; index = next++) job(index);
    });
  }
}

// Joins the vectors that job(0) to job(count - 1) return, in that order.
template <class Job>
auto gatherInParallel(size_t count, Job job) {
  std::vector<decltype(job(0))> results(count);
  forEachInParallel(count, [&](size_t index) { results[index] = job(index); });

  decltype(job(0)) all;
  for (auto& result : results) std::move(result.begin(), result.end(), std::back_inserter(all));
  return all;
}
