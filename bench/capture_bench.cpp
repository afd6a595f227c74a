// A half turn through the public interface, with 1280 x 960 frames and 12-megapixel stills.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include "interface/kavrin_sweep_core/instance.h"
#include "replay.h"

namespace {

using bench::millisecondsOf;
using bench::Replay;

// The share `fraction` of the times lies at or below it.
double percentile(std::vector<double> times, double fraction) {
  const auto at = times.begin() + static_cast<ptrdiff_t>(fraction * static_cast<double>(times.size() - 1));
  std::nth_element(times.begin(), at, times.end());
  return *at;
}

// The frames come as fast as the library takes them, on the caller's thread beside the stills' work.
void rushed(benchmark::State& state) {
  Replay(state).playAll();
  std::vector<double> frames;
  for (auto _ : state) {
    Replay replay(state);
    state.SetIterationTime(millisecondsOf([&] { state.counters["stills"] = replay.playAll(&frames); }) / 1000);
    const kvr_swp_Env* env = &static_cast<capture::Instance*>(replay.handle)->env;
    state.counters["heap_MiB"] = kvr_swp_Heap2_getMaxUsedSize(env) / double{1 << 20};
    state.counters["buffer_MiB"] = kavrin_WideShot_getBufferSize(&replay.param) / double{1 << 20};
  }
  if (frames.empty()) return;
  state.counters["frame_median_ms"] = percentile(frames, 0.5);
  state.counters["frame_p99_ms"] = percentile(frames, 0.99);
}

void reportHalves(benchmark::State& state, const std::string& name, std::span<const double> times) {
  const auto mean = [](std::span<const double> some) { return std::reduce(some.begin(), some.end()) / some.size(); };
  const auto report = [&](const std::string& half, double milliseconds) {
    state.counters[half + name + "_ms"].flags = benchmark::Counter::kAvgIterations;
    state.counters[half + name + "_ms"].value += milliseconds;
  };
  report("early_", mean(times.first(times.size() / 2)));
  report("late_", mean(times.last(times.size() / 2)));
}

// Each still is waited for, so that its time shows. Late frames and stills must cost no more than early ones.
void stepByStep(benchmark::State& state) {
  Replay(state).playAll();
  for (auto _ : state) {
    Replay replay(state);
    std::vector<double> frames, stills;
    bool holdsAStill = false;
    for (int index = 0; index < bench::kFrameCount; ++index) {
      int32_t id = -1;
      frames.push_back(millisecondsOf([&] { id = replay.showFrame(index); }));
      if (id < 0) continue;
      replay.deliverStill(index, id);
      // The library hands a still back once it has the next.
      if (std::exchange(holdsAStill, true)) stills.push_back(millisecondsOf([&] { replay.erased.acquire(); }));
    }
    state.SetIterationTime(millisecondsOf([&] { replay.check(replay.end()); }) / 1000);
    reportHalves(state, "frame", frames);
    // The first two stills have fewer neighbours to be cut against.
    reportHalves(state, "still", std::span(stills).subspan(2));
  }
}

// A second in which nothing comes, which should cost next to no processor time.
void idle(benchmark::State& state) {
  Replay replay(state);
  replay.showFrame(0);
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}

BENCHMARK(rushed)->Name("capture/rushed")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(stepByStep)->Name("capture/steps_and_end")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(idle)->Name("capture/idle")->Iterations(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
