// Finding the faces in one still, on a fresh finder as the final image maker does it: alone, and with its scans shared
// out over a work queue of four threads.
#include <benchmark/benchmark.h>

#include "concurrent/kvr_swp_pel.h"
#include "face/still_faces.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

constexpr int32_t kQueueThreads = 4;

// Grey counts as skin, so a grey still is the worst case: every window reaches the cascades.
void findFaces(benchmark::State& state, int32_t width, int32_t height, bool grey, bool onQueue) {
  CameraFrame still = SimulatedCamera{.width = width, .height = height}.shoot(cameraRotation(0));
  if (grey) std::fill(still.bytes.begin() + width * height, still.bytes.end(), 128);
  TestEnv env(kvr_swp_FaceFinder_getBufferSize(width, height) + kvr_swp_Pel_getBufferSize());
  Scoped<kvr_swp_Pel> queue(&env);
  queue.params.numberOfWorkers = kQueueThreads;
  if (onQueue && kvr_swp_Pel_init(&queue) != kOk) return state.SkipWithError("The work queue did not start");
  for (auto _ : state) {
    if (face::forEachFaceIn(
            &still, &env, [](const FaceFinderFace&) {}, nullptr, onQueue ? &queue : nullptr) != kOk)
      state.SkipWithError("The finder failed");
  }
}

BENCHMARK_CAPTURE(findFaces, still, 4000, 3000, false, false)->Name("face/still")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFaces, grey, 4000, 3000, true, false)->Name("face/grey_still")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFaces, grey_queue, 4000, 3000, true, true)
    ->Name("face/grey_still_on_queue")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(findFaces, grey_6mp, 3000, 2000, true, false)->Name("face/grey_6mp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFaces, grey_6mp_queue, 3000, 2000, true, true)
    ->Name("face/grey_6mp_on_queue")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(findFaces, vga, 640, 480, false, false)->Name("face/vga")->Unit(benchmark::kMillisecond);

}  // namespace
