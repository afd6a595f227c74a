// The estimator on unshrunk preview frames, with the settings that the engine gives it.
#include <benchmark/benchmark.h>

#include "panorama/motion/estimator.h"
#include "panorama/motion/tracking/block_tracker.h"
#include "support/simulated_camera.h"
#include "support/test_env.h"

namespace {

// Times the estimator's steps on simulated frames, and the block matcher by itself. Tracking
// shoots seven frames, sets the estimator up and gives it the first as its base, so the first
// timed step sees the second. nextFrame then hands the frames out in a ring whose neighbours are
// at most 0.02 radians apart, even from the last back to the first, so a loop of any length sees
// no jump. The size comes from the benchmark's two arguments, which previewSizes supplies.
struct Tracking {
  explicit Tracking(benchmark::State& state) {
    const SimulatedCamera camera = {
        .width = static_cast<int32_t>(state.range(0)), .height = static_cast<int32_t>(state.range(1)), .noise = 2};
    // There and back, so that the frames can be played in a loop.
    for (const double yaw : {0.0, 0.02, 0.04, 0.06, 0.05, 0.03, 0.01}) {
      frames.push_back(camera.shoot(cameraRotation(yaw)));
    }
    estimator.targetPixelCount = 1280 * 720;
    estimator.levelSolverType = MILsmType::kRotation;
    estimator.fitMethod = MotionEstimatorFitMethod::kRobust;
    if (kvr_swp_MotionEstimator_init(&estimator, camera.width, camera.height) != kOk ||
        kvr_swp_MotionEstimator_setBaseImage(&estimator, nextFrame()) != kOk) {
      state.SkipWithError("The estimator did not start");
    }
  }

  const kvr_swp_Image* nextFrame() { return &frames[shown++ % frames.size()]; }

  TestEnv env;
  Scoped<kvr_swp_MotionEstimator> estimator{&env};
  std::vector<CameraFrame> frames;
  size_t shown = 0;
};

// The step is a template argument so that one loop serves both addImage and setBaseImage, which
// take the same arguments. A step can also fail through failureFlags while it returns kOk, so both
// are looked at.
template <auto step>
void run(benchmark::State& state) {
  Tracking tracking(state);
  for (auto _ : state) {
    if (step(&tracking.estimator, tracking.nextFrame()) != kOk || tracking.estimator.failureFlags != 0) {
      state.SkipWithError("The estimator lost the camera");
      break;
    }
  }
}

// Only the frame's pyramid, as a frame's tracking first builds it.
void buildPyramid(benchmark::State& state) {
  Tracking tracking(state);
  kvr_swp_MotionEstimator* estimator = &tracking.estimator;
  for (auto _ : state) {
    // Writes into the current pyramid in each pass, so nothing is matched or fitted here.
    if (kvr_swp_MotionEstimator_buildFramePyramid(estimator, estimator->currentPyramid, tracking.nextFrame(), {}) !=
        kOk) {
      state.SkipWithError("The pyramid was not built");
      break;
    }
  }
}

void previewSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({640, 480})->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

// One frame's full searches of the relative block matcher: the points of a grid, found again in the next frame.
void blockMatching(benchmark::State& state) {
  const SimulatedCamera camera = {.width = 320, .height = 240, .noise = 2};
  const CameraFrame base = camera.shoot(cameraRotation(0)), frame = camera.shoot(cameraRotation(0.01));
  kvr_swp_MotionEstimatorBlock matcher;
  kvr_swp_MotionEstimatorBlock_getFuncTbl(&matcher, MotionEstimatorBlockKind::kRelativeMatching);
  std::vector<PointInt32> points;
  // Points keep at least 8 pixels from the edges. Steps of 14 and 19 give 16 rows and 16 columns,
  // 256 points, the last at (293, 218).
  for (int32_t y = 8; y < camera.height - 8; y += 14) {
    for (int32_t x = 8; x < camera.width - 8; x += 19) points.push_back({x, y});
  }
  std::vector<MotionEstimatorBlockSlot> states(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    // The base side of each point is prepared here, once and untimed; the loop only searches.
    if (matcher.init(&states[i], &base, points[i], 0) != kOk) return state.SkipWithError("A point was refused");
  }
  const int32_t radii[] = {3, 3};
  for (auto _ : state) {
    for (size_t i = 0; i < points.size(); ++i) {
      // alignment moves the position to what it finds, so each search must start again from the
      // base point. Otherwise later passes would start at the answer.
      PointInt32 position = q15Of(points[i]);
      int32_t score;
      matcher.alignment(&states[i], &frame, &position, radii, &score);
      benchmark::DoNotOptimize(position);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}

BENCHMARK(blockMatching)->Name("tracking/block_matching")->Unit(benchmark::kMicrosecond);
BENCHMARK(run<kvr_swp_MotionEstimator_addImage>)->Name("tracking/frame")->Apply(previewSizes);
BENCHMARK(run<kvr_swp_MotionEstimator_setBaseImage>)->Name("tracking/key_frame")->Apply(previewSizes);
BENCHMARK(buildPyramid)->Name("tracking/pyramid")->Apply(previewSizes);

}  // namespace
