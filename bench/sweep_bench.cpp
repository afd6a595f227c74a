// The sweep's addImage over a half turn, whose last frames must cost no more than its first.
#include <benchmark/benchmark.h>

#include <chrono>

#include "panorama/engine/sweep/sweep.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

// Plays a half turn of frames, shot beforehand, into a new sweep in each iteration, and sums the
// time of addImage alone by thirds of the turn. Comparing the three counters shows whether a
// frame's cost grows with what the sweep already holds.
constexpr int kFrameCount = 180;  // One for each degree.
// kFrameCount must stay a multiple of 3. With 181 this would still be 60, and frame 180 would
// index a fourth third.
constexpr int kFramesPerThird = kFrameCount / 3;

void halfTurn(benchmark::State& state) {
  const SimulatedCamera camera = {
      .width = static_cast<int32_t>(state.range(0)), .height = static_cast<int32_t>(state.range(1)), .noise = 2};
  std::vector<CameraFrame> frames;
  for (int yaw = 0; yaw < kFrameCount; ++yaw) frames.push_back(camera.shoot(pose(yaw)));

  TestEnv env;
  std::array<std::chrono::duration<double, std::milli>, 3> thirds = {};
  for (auto _ : state) {
    Scoped<kvr_swp_Panorama4> sweep(&env);
    sweep.flags = kSweepShrinkFrames;
    LibraryStatus status = kvr_swp_Panorama4_init(&sweep, camera.width, camera.height, frames[0].format,
                                                  Panorama4EngineVersion::kVersion1, 0, camera.viewAngle);
    for (int index = 0; index < kFrameCount; ++index) {
      int32_t wish = 0;
      const auto start = std::chrono::steady_clock::now();
      status |= kvr_swp_Panorama4_addImage(&sweep, &frames[index], &wish) | sweep.param.status;
      thirds[index / kFramesPerThird] += std::chrono::steady_clock::now() - start;
    }
    if (status != kOk) state.SkipWithError("The sweep lost the camera");
  }

  // The sums run over all iterations: 600 ms in a third over 5 iterations is 600 / 60 / 5 = 2 ms a
  // frame.
  const auto perFrame = [&](int third) { return thirds[third].count() / kFramesPerThird / state.iterations(); };
  state.counters["first_ms"] = perFrame(0);
  state.counters["middle_ms"] = perFrame(1);
  state.counters["last_ms"] = perFrame(2);
  // One env serves all iterations, so this is the peak over the whole run.
  state.counters["heap_MiB"] = kvr_swp_Heap2_getMaxUsedSize(&env) / double{1 << 20};
}

BENCHMARK(halfTurn)
    ->Name("sweep/half_turn")
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
