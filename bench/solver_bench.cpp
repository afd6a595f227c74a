// A rotation fit's correspondences as a frame's tracking brings them: the same base points in every frame, tracked
// points new in each frame and given again in the second pass of a robust fit.
#include <benchmark/benchmark.h>

#include "panorama/solver/mi_lsm.h"
#include "support/test_env.h"

namespace {

constexpr int32_t kPoints = 256;  // The most that a level tracks.

void rotationCorrespondences(benchmark::State& state) {
  TestEnv env;
  Scoped<kvr_swp_MILsm> solver(&env);
  if (kvr_swp_MILsm_init(&solver, MILsmType::kRotation, 2) != kOk ||
      kvr_swp_MILsm_setCameraParam(&solver, 1280, 960, 61) != kOk) {
    return state.SkipWithError("The solver did not start");
  }
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    LibraryStatus status = kvr_swp_MILsm_clear(&solver);
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (int32_t i = 0; i < kPoints; ++i) {
        const int32_t x = (16 + i * 37 % 1248) << kQ15Shift, y = (16 + i * 91 % 928) << kQ15Shift;
        // Some thirty-seconds of a pixel that differ from frame to frame.
        const int32_t drift = (frame * 7 + i) % 97 << 10;
        status |= kvr_swp_MILsm_addF32(&solver, 0, x, y, 1, x + drift, y - drift / 2, kQ15One);
      }
    }
    if (status != kOk) return state.SkipWithError("A correspondence was refused");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPoints);
}

BENCHMARK(rotationCorrespondences)->Name("solver/rotation_correspondences")->Unit(benchmark::kMicrosecond);

}  // namespace
