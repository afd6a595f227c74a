// Work spread over the processors, with results that do not depend on how many there are.
#pragma once

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

// Joins the vectors that job(0) to job(count - 1) return, in that order.
template <class Job>
auto gatherInParallel(size_t count, Job job) {
  std::vector<decltype(job(0))> results(count);
  std::atomic<size_t> next = 0;
  std::vector<std::thread> threads(std::min<size_t>(std::max(std::thread::hardware_concurrency(), 1u), count));
  for (std::thread& thread : threads) {
    thread = std::thread([&] {
      for (size_t index; (index = next++) < count;) results[index] = job(index);
    });
  }
  for (std::thread& thread : threads) thread.join();

  decltype(job(0)) all;
  for (auto& result : results) std::move(result.begin(), result.end(), std::back_inserter(all));
  return all;
}
