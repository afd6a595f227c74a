// Aligning a 12-megapixel still to the luma kept from a 1280 x 960 frame, with the settings that a capture uses.
#include <benchmark/benchmark.h>

#include "panorama/motion/estimator.h"
#include "panorama/motion/estimator_util.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

void alignStill(benchmark::State& state) {
  const SimulatedCamera frameCamera = {.width = 1280, .height = 960, .noise = 2};
  const SimulatedCamera stillCamera = {.width = 4000, .height = 3000, .noise = 2};
  // The hand has moved on a little by the time of the still.
  const CameraFrame frame = frameCamera.shoot(pose(0)), still = stillCamera.shoot(pose(0.3, 0.1));
  // The whole frame is the source rectangle, so the step computed below has to take its full width
  // to the full width of the kept level.
  const RectInt32 whole = boundsOf(&frame);

  TestEnv env;
  Scoped<kvr_swp_MotionEstimator> aligner(&env);
  aligner.levelSolverType = MILsmType::kRestrainedHomography;
  aligner.fitMethod = MotionEstimatorFitMethod::kRobust;
  aligner.coarseMode = MotionEstimatorCoarseMode::kSkip;
  aligner.chainCoarseSearch = false;
  aligner.coarseRadius = kQ15One / 16;
  aligner.normalizeLevel0 = false;
  aligner.rebuildBasePyramid = true;
  aligner.viewAngle = stillCamera.viewAngle;
  // Sized for the still, because the still is what each run adds. The smaller frame never sets a
  // size here; it is scaled to fit the base pyramid instead.
  if (kvr_swp_MotionEstimator_init(&aligner, still.width, still.height) != kOk)
    return state.SkipWithError("The aligner did not start");

  kvr_swp_Image* kept = &aligner.basePyramid[0];
  // Frame pixels for each kept pixel, in Q15. A level 320 wide would give 1280 / 320 = 4, that is
  // 4 * kQ15One.
  const int32_t step = frame.width * kQ15One / kept->width;
  for (auto _ : state) {
    LibraryStatus status = kvr_swp_MotionEstimatorUtil_shrinkImage(kept, &frame, &whole, step, nullptr);
    // Null stands in for an image here, since the line above has already written the frame's luma
    // into level 0 of the base pyramid.
    status |= kvr_swp_MotionEstimator_setBaseImage(&aligner, nullptr);
    status |= kvr_swp_MotionEstimator_addImage(&aligner, &still);
    if (status != kOk || aligner.failureFlags != 0) return state.SkipWithError("The aligner lost the still");
  }
}

BENCHMARK(alignStill)->Name("alignment/still")->Unit(benchmark::kMillisecond);

}  // namespace
