/*
 * Puts tasks straight on the queue of a running sweep's worker and reads back its results. The
 * fixture starts the sweep, send queues a task, and finish stops the thread, drains the results
 * and runs the thread again, so that a test can go round several times. The tests cover a tracking
 * task, an outdated redraw and a task that fails.
 */
#include <gtest/gtest.h>

#include "panorama/engine/sweep/sweep_tasks.h"
#include "panorama/engine/sweep_rig.h"

namespace {

using engine::Motion;

// The worker is a sweep's own, so that there is something real to work on.
struct TaskWorker : testing::Test, SweepRig {
  TaskWorker() : SweepRig(kWithPreview) { EXPECT_EQ(start(), kOk); }

  template <class Init, class... Arguments>
  void send(Init init, const Arguments&... arguments) {
    ASSERT_EQ(engine::send(&sweep.worker->tasks, &env, init, arguments...), kOk);
  }

  // Shows each result to `inspect`, and counts them.
  template <class Inspect>
  int finish(Inspect inspect) {
    // The thread has to stop before the drain: the counts the tests expect rely on the queued
    // tasks having been worked off by then.
    EXPECT_EQ(kvr_swp_Panorama4MT_stop(&sweep.worker->thread), kOk);
    int count = 0;
    engine::drain(&sweep.worker->results, [&](const kvr_swp_Panorama4MTTask& result) {
      inspect(result);
      ++count;
      return kOk;
    });
    EXPECT_EQ(kvr_swp_Panorama4MT_run(&sweep.worker->thread), kOk);
    return count;
  }
};

TEST_F(TaskWorker, TracksACopyOfAPyramidAndAnswersOnlyIfThatSucceeds) {
  show(pose(0), -1);
  Scoped<kvr_swp_MotionEstimator> estimator(&env);
  engine::configureEstimator(&estimator, 1 << 20, 0, camera.viewAngle);
  estimator.chainCoarseSearch = false;
  ASSERT_EQ(kvr_swp_MotionEstimator_init(&estimator, camera.width, camera.height), kOk);

  // The frame shown below is at pose(4), and the way between `from` and `to` adds 25 - 20 = 5,
  // hence the pose(9) expected of the result.
  const Motion prediction = trueMotion(pose(3)), from = trueMotion(pose(20)), to = trueMotion(pose(25));
  for (const Scene& scene : {Scene(texturedSphere), Scene(blankWall)}) {
    camera.scene = scene;
    show(pose(4), -1);
    const bool blank = engine().madeKeyframe;
    const kvr_swp_MotionEstimator& source = engine().frameEstimator;
    send(kvr_swp_Panorama4MTTask_initSGAddImageTask, &estimator, engine().keyframes[0].features,
         blank ? source.basePyramid : source.currentPyramid, 5, 6, &prediction, &from, &to);
    const int answers = finish([&](const kvr_swp_Panorama4MTTask& result) {
      ASSERT_EQ(result.kind, Panorama4MTTaskKind::kAddImageResult);
      EXPECT_EQ(result.addImageResult.second, 6);
      EXPECT_LT(errorOf(result.addImageResult.motion, pose(9)), 0.1);
    });
    EXPECT_EQ(answers, blank ? 0 : 1);
  }
}

TEST_F(TaskWorker, AnswersAnOutdatedRedrawWithoutDrawing) {
  const CameraFrame frame = SimulatedCamera{.width = 120, .height = 90}.shoot(pose(0));
  const std::array frames = {Panorama4MTRedrawFrame{0, &frame, kIdentityMotion, {}}};
  const std::atomic<int32_t> counter = 2;
  // Generation 1 is behind the counter's 2, so nothing is drawn; -1 is drawn whatever the counter
  // holds. The outdated one must go first, as the canvas does not stay empty after the other.
  for (const int32_t generation : {1, -1}) {
    send(kvr_swp_Panorama4MTTask_initStitchResult);  // Not a task: it is dropped.
    send(kvr_swp_Panorama4MTTask_initRedrawTask, &sweep.stitcher, frames,
         Panorama4MTRedrawGeneration{generation, &counter});
    EXPECT_EQ(finish([](const auto& result) { EXPECT_EQ(result.kind, Panorama4MTTaskKind::kRedrawResult); }), 1);
    EXPECT_EQ(isEmpty(sweep.canvas.cellBounds), generation >= 0);
  }
}

// With a day between looks round, any wait that missed its event would outlast the test.
TEST_F(TaskWorker, AFailedTaskEndsItButNeverBlocksTheSweep) {
  ASSERT_EQ(kvr_swp_Panorama4MT_stop(&sweep.worker->thread), kOk);
  // Set while the thread is stopped, so that the new run starts with it. The product, 86,400,000,
  // still fits in 32 bits.
  sweep.worker->thread.pollMillis = 24 * 3600 * 1000;
  ASSERT_EQ(kvr_swp_Panorama4MT_run(&sweep.worker->thread), kOk);
  Scoped<kvr_swp_MotionEstimator> uninitialised(&env);
  send(kvr_swp_Panorama4MTTask_initSGAddImageTask, &uninitialised, nullptr, nullptr, 0, 1, &kIdentityMotion,
       &kIdentityMotion, &kIdentityMotion);

  // Each frame asks for a redraw, until the queue is full.
  const CameraFrame frame = camera.shoot(pose(0));
  int failures = 0;
  for (int i = 0; i < 110; ++i) {
    int32_t state = 0;
    ++sweep.param.solveGeneration;
    failures += failed(kvr_swp_Panorama4_addImage(&sweep, &frame, &state));
  }
  // The failed task surfaces in one call; the other 109 succeed, even those that find the queue
  // full.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(kvr_swp_Panorama4_stopWorker(&sweep), kOk);
  EXPECT_FALSE(isEmpty(sweep.canvas.cellBounds));
}

}  // namespace
