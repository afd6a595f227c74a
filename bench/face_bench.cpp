// Finding the faces in one still, on a fresh finder as the final image maker does it.
#include <benchmark/benchmark.h>

#include "face/still_faces.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

// Grey counts as skin, so a grey still is the worst case: every window reaches the cascades.
void findFaces(benchmark::State& state, int32_t width, int32_t height, bool grey) {
  CameraFrame still = SimulatedCamera{.width = width, .height = height}.shoot(cameraRotation(0));
  if (grey) std::fill(still.bytes.begin() + width * height, still.bytes.end(), 128);
  TestEnv env(kvr_swp_FaceFinder_getBufferSize(width, height));
  for (auto _ : state) {
    if (face::forEachFaceIn(&still, &env, [](const FaceFinderFace&) {}) != kOk)
      state.SkipWithError("The finder failed");
  }
}

BENCHMARK_CAPTURE(findFaces, still, 4000, 3000, false)->Name("face/still")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFaces, grey, 4000, 3000, true)->Name("face/grey_still")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(findFaces, vga, 640, 480, false)->Name("face/vga")->Unit(benchmark::kMillisecond);

}  // namespace
