// A half turn through the public interface, with 1280 x 960 frames and 12-megapixel stills.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <numeric>
#include <semaphore>
#include <span>
#include <thread>

#include "interface/kavrin_sweep_core/instance.h"
#include "support/capture.h"

namespace {

constexpr int kFrameCount = 180;  // One for each degree.

template <class Step>
double millisecondsOf(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Plays frames and stills that are shot only once, because shooting takes far longer than the capture.
class Replay : public Capture {
 public:
  explicit Replay(benchmark::State& state)
      : Capture({.frameSize = {1280, 960}, .stillSize = {4000, 3000}, .sweepDegrees = 260}), state_(state) {
    frameCamera.noise = stillCamera.noise = 2;
    check(begin());
  }
  ~Replay() { finalize(); }

  void check(LibraryStatus status) {
    if (status != kOk) state_.SkipWithError("The capture failed");
  }

  // The id of the still that the frame asks for, or -1.
  int32_t showFrame(int index) {
    const kavrin_ImageData frame = shot(frameCamera, index);
    int32_t id = -1, guidance;
    check(kavrin_WideShot_attachPreview(&handle, &frame, 0, &id, nullptr, &guidance));
    return id;
  }

  void deliverStill(int index, int32_t id) {
    const kavrin_ImageData still = shot(stillCamera, index);
    const auto erase = [](void* replay) { static_cast<Replay*>(replay)->erased.release(); };
    check(kavrin_WideShot_attachStillImage(&handle, &still, id, nullptr, erase, this));
  }

  // Returns the number of stills.
  int playAll() {
    int count = 0;
    for (int index = 0; index < kFrameCount; ++index) {
      const int32_t id = showFrame(index);
      if (id >= 0) deliverStill(index, id);
      count += id >= 0;
    }
    check(end());
    return count;
  }

  std::counting_semaphore<> erased{0};

 private:
  static kavrin_ImageData shot(const SimulatedCamera& camera, int index) {
    static std::map<std::pair<int32_t, int>, CameraFrame> shots;
    const std::pair key(camera.width, index);
    if (!shots.contains(key)) shots.emplace(key, camera.shoot(pose(index)));
    return descriptorOf(shots.at(key));
  }

  benchmark::State& state_;
};

// The frames come as fast as the library takes them.
void rushed(benchmark::State& state) {
  Replay(state).playAll();
  for (auto _ : state) {
    Replay replay(state);
    state.SetIterationTime(millisecondsOf([&] { state.counters["stills"] = replay.playAll(); }) / 1000);
    const kvr_swp_Env* env = &static_cast<capture::Instance*>(replay.handle)->env;
    state.counters["heap_MiB"] = kvr_swp_Heap2_getMaxUsedSize(env) / double{1 << 20};
    state.counters["buffer_MiB"] = kavrin_WideShot_getBufferSize(&replay.param) / double{1 << 20};
  }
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
    for (int index = 0; index < kFrameCount; ++index) {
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
