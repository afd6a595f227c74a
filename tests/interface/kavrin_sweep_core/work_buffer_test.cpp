// Whole sweeps in the work buffer that getBufferSize gives, and no more.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>

#include "interface/kavrin_sweep_core/instance.h"
#include "support/capture.h"

namespace {

constexpr WideShotDirection kDirections[] = {KAVRIN_DIRECTION_RIGHT, KAVRIN_DIRECTION_LEFT, KAVRIN_DIRECTION_UP,
                                             KAVRIN_DIRECTION_DOWN};
constexpr int32_t kRotations[] = {0, 90, 180, 270};

struct Aspect {
  const char* name;
  PointInt32 frame, still;
};

// Stills whose shorter side is under twice the small copies' keep their size in those copies, which asks the most of
// the buffer for their pixels.
constexpr Aspect kAspects[] = {
    {"4x3", {240, 180}, {480, 360}},
    {"3x4", {180, 240}, {360, 480}},
    {"16x9", {320, 180}, {640, 360}},
    {"9x16", {180, 320}, {360, 640}},
};

// The camera's turn for a sweep of `degrees` that way in the frames' axes.
Rotation turnedTowards(WideShotDirection direction, double degrees) {
  const double angle = (capture::isBackwards(direction) ? -degrees : degrees) * kDegree;
  return capture::isVertical(direction) ? cameraRotation(0, -angle) : cameraRotation(angle);
}

struct Outcome {
  LibraryStatus status;
  size_t stills;
  int32_t drawn;
  uint32_t asked, mostUsed;
  std::array<uint32_t, 2> scratchMostUsed, scratchLeft;  // Of the final maker's two scratch heaps, after the end.
};

Outcome sweep(WideShotDirection direction, int32_t rotation, const Aspect& aspect, double degrees) {
  Capture capture({.frameSize = aspect.frame,
                   .stillSize = aspect.still,
                   .direction = direction,
                   .rotation = rotation,
                   .sweepDegrees = 360});
  Outcome outcome = {capture.begin()};
  if (outcome.status != kOk) return outcome;
  constexpr double kStep = 5;
  for (double turned = 0; turned <= degrees; turned += kStep)
    outcome.status |= capture.show(turnedTowards(direction, turned)).status;
  outcome.status |= capture.end();
  const auto& instance = *static_cast<capture::Instance*>(capture.handle);
  outcome.stills = capture.stills.size();
  outcome.drawn = instance.final_maker.renderedCount;
  outcome.asked = kavrin_WideShot_getBufferSize(&capture.param);
  outcome.mostUsed = kvr_swp_Heap2_getMaxUsedSize(&instance.env);
  for (size_t index = 0; index < outcome.scratchMostUsed.size(); ++index) {
    const kvr_swp_Env* scratch = &instance.final_maker.scratch[index].heap;
    outcome.scratchMostUsed[index] = kvr_swp_Heap2_getMaxUsedSize(scratch);
    outcome.scratchLeft[index] = kvr_swp_Heap2_getUsedSize(scratch);
  }
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  outcome.status |= capture.finalize();
  return outcome;
}

using Case = std::tuple<WideShotDirection, int32_t, Aspect>;

class WorkBuffer : public testing::TestWithParam<Case> {};

const char* nameOf(WideShotDirection direction) {
  switch (direction) {
    case KAVRIN_DIRECTION_RIGHT: return "Right";
    case KAVRIN_DIRECTION_LEFT: return "Left";
    case KAVRIN_DIRECTION_UP: return "Up";
    default: return "Down";
  }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  return std::string(nameOf(std::get<0>(info.param))) + "Turned" + std::to_string(std::get<1>(info.param)) + "Stills" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(, WorkBuffer,
                         testing::Combine(testing::ValuesIn(kDirections), testing::ValuesIn(kRotations),
                                          testing::ValuesIn(kAspects)),
                         caseName);

// Every still that the sweep asks for is drawn, at the end of a full turn and past it, on the heap that it was sized
// for. The lines give the most of it used against what was asked.
TEST_P(WorkBuffer, EverySweepEndsWholeInWhatGetBufferSizeGives) {
  const auto& [direction, rotation, aspect] = GetParam();
  for (const int32_t degrees : {360, 400}) {
    SCOPED_TRACE(degrees);
    const Outcome outcome = sweep(direction, rotation, aspect, degrees);
    std::printf("%-5s %3d %-4s %3d deg: %2zu stills, %2d drawn, %9u asked, %9u most used, %3.0f%%\n", nameOf(direction),
                rotation, aspect.name, degrees, outcome.stills, outcome.drawn, outcome.asked, outcome.mostUsed,
                100.0 * outcome.mostUsed / outcome.asked);
    EXPECT_EQ(outcome.status, kOk);
    EXPECT_EQ(outcome.drawn, static_cast<int32_t>(outcome.stills));
  }
}

}  // namespace

namespace {

// On one processor the work queue has a single worker, which the still worker, the side tasks and the rendering share,
// so they interleave otherwise than on all of them. The end's large requests come from scratch heaps that are empty
// between corrections, so what they take at most is the same bytes whatever the timing, and the sweep ends whole
// either way. Twenty stills 16:9 upright ask the most of the buffer.
TEST(WorkBufferTiming, TheEndsScratchIsTheSameOnOneProcessorAsOnAll) {
  const Aspect& aspect = kAspects[2];
  const auto sweepOn = [&](bool oneProcessor) {
    Outcome outcome;
    std::thread([&] {
      if (oneProcessor) {
        cpu_set_t processors;
        CPU_ZERO(&processors);
        CPU_SET(sched_getcpu(), &processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof processors, &processors), 0);
      }
      outcome = sweep(KAVRIN_DIRECTION_UP, 90, aspect, 360);
    }).join();
    return outcome;
  };
  const Outcome alone = sweepOn(true), shared = sweepOn(false);
  std::printf(
      "scratch heaps, most used: %u and %u bytes of %lld each\n", shared.scratchMostUsed[0], shared.scratchMostUsed[1],
      static_cast<long long>(kvr_swp_Panorama4BlendMaskMaker_getCutScratchSize(aspect.still.y, aspect.still.x)));
  for (const Outcome& outcome : {alone, shared}) {
    EXPECT_EQ(outcome.status, kOk);
    EXPECT_EQ(outcome.stills, 20u);
    EXPECT_EQ(outcome.drawn, static_cast<int32_t>(outcome.stills));
    EXPECT_EQ(outcome.scratchLeft, (std::array<uint32_t, 2>{}));
    EXPECT_GT(outcome.scratchMostUsed[1], 0u) << "the last two stills were not corrected side by side";
  }
  EXPECT_EQ(alone.scratchMostUsed, shared.scratchMostUsed);
}

}  // namespace

namespace {

// Lenses and sensors off the usual: how far apart the stills are, and how large, decides what the buffer holds.
struct Camera {
  const char* name;
  PointInt32 frame, still;
  double viewAngle;  // Diagonal, in degrees.
  WideShotDirection direction;
  int32_t rotation;
  double degrees, step;  // Of the sweep, which the images are sized for, and of the turn from frame to frame.
};

constexpr Camera kCameras[] = {
    // A phone's tenfold lens held upright: a full turn of 146 small stills, between which the frames' own memory comes
    // and goes.
    {"TelephotoUpright", {240, 180}, {480, 360}, 10, KAVRIN_DIRECTION_UP, 90, 360, 0.4},
    // Sensors of 108 and 192 megapixels, whose small copies are no larger than a 12-megapixel one's, while the cells
    // and meshes through which they are drawn grow with them.
    {"Sensor108Megapixels", {640, 480}, {12000, 9000}, 75, KAVRIN_DIRECTION_RIGHT, 0, 90, 3},
    {"Sensor192Megapixels", {640, 480}, {16000, 12000}, 75, KAVRIN_DIRECTION_RIGHT, 0, 90, 3},
};

class LensesAndSensors : public testing::TestWithParam<Camera> {};

INSTANTIATE_TEST_SUITE_P(, LensesAndSensors, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<Camera>& each) { return std::string(each.param.name); });

TEST_P(LensesAndSensors, EndWholeInWhatGetBufferSizeGives) {
  const Camera& camera = GetParam();
  Capture capture({.frameSize = camera.frame,
                   .stillSize = camera.still,
                   .direction = camera.direction,
                   .rotation = camera.rotation,
                   .sweepDegrees = camera.degrees,
                   .viewAngle = camera.viewAngle});
  ASSERT_EQ(capture.begin(), kOk);
  LibraryStatus status = kOk;
  for (double turned = 0; turned <= camera.degrees; turned += camera.step)
    status |= capture.show(turnedTowards(camera.direction, turned)).status;
  EXPECT_EQ(status | capture.end(), kOk);
  const auto& instance = *static_cast<capture::Instance*>(capture.handle);
  EXPECT_GT(capture.stills.size(), 1u);
  EXPECT_EQ(instance.final_maker.renderedCount, static_cast<int32_t>(capture.stills.size()));
  // The stills reach the panorama's end.
  RectInt32 bounds;
  ASSERT_EQ(kavrin_WideShot_getBoundingRect(&capture.handle, &bounds), kOk);
  EXPECT_EQ(bounds.right, capture.panorama().width);
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  EXPECT_EQ(capture.finalize(), kOk);
}

}  // namespace

namespace {

TEST(LensesAndSensorsSizes, TheWorkBufferGrowsWithTheStills) {
  uint32_t smaller = 0;
  for (const PointInt32 still : {PointInt32{8000, 6000}, {12000, 9000}, {16000, 12000}, {16320, 12240}}) {
    SCOPED_TRACE(still.x);
    const Capture capture({.frameSize = {640, 480}, .stillSize = still, .sweepDegrees = 90});
    const uint32_t size = kavrin_WideShot_getBufferSize(&capture.param);
    EXPECT_GT(size, smaller);
    smaller = size;
  }
}

}  // namespace
