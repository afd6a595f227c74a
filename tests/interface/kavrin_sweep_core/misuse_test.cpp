// Bad arguments, calls out of order and too little memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/status.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "likeness.h"

namespace {

using Param = kavrin_WideShotParam;

// Three groups, told apart by who must refuse them: values out of range, which getBufferSize
// refuses as well as initialize; values that begin() has to refuse; and sizes that no work buffer
// could help, after which the handle must be null.
TEST(Misuse, BadParametersAreRefused) {
  // NAN is among them because it makes every ordered comparison false, so a check written as `x <
  // low || x > high` would let it through.
  const std::function<void(Param&)> outOfRange[] = {
      [](Param& p) { p.preview_width = 0; },          [](Param& p) { p.preview_image.height = 0; },
      [](Param& p) { p.use_threshold = 11; },         [](Param& p) { p.far_threshold = -1; },
      [](Param& p) { p.preview_shrink_ratio = 0; },   [](Param& p) { p.preview_shrink_ratio = 181; },
      [](Param& p) { p.angle_of_view_degree = 180; }, [](Param& p) { p.angle_of_view_degree = NAN; },
  };
  for (const auto& spoil : outOfRange) {
    Capture capture({});
    spoil(capture.param);
    EXPECT_EQ(kavrin_WideShot_getBufferSize(&capture.param), UINT32_MAX);
    // The size is given outright, since getBufferSize has just offered none. The answer must be
    // about the arguments and not the buffer.
    EXPECT_EQ(capture.initialize(1 << 20), kErrorArgument);
  }

  const std::function<void(Param&)> unusable[] = {
      [](Param& p) { p.format = "YUV"; },
      [](Param& p) { p.format = "RGB565"; },
      [](Param& p) { p.dst_image.plane[1] = nullptr; },
      [](Param& p) { p.preview_height = 2; },
      [](Param& p) { p.direction = 9; },
      [](Param& p) { p.output_rotation = 45; },
  };
  for (const auto& spoil : unusable) {
    Capture capture({});
    spoil(capture.param);
    // The difference of addresses is the index of the failing case, for which the loop variable
    // has to be a reference.
    EXPECT_EQ(capture.begin(), kErrorArgument) << &spoil - unusable;
  }

  // Sizes that no image can have, whatever the work buffer.
  const std::function<void(Param&)> impossible[] = {
      [](Param& p) { p.still_width = 0; },
      [](Param& p) { p.still_height = -240; },
      [](Param& p) { p.still_width = p.still_height = INT32_MAX; },
      [](Param& p) { p.dst_image.width = p.dst_image.height = 0; },
      [](Param& p) { p.preview_width = p.preview_height = 1 << 16; },
  };
  for (const auto& spoil : impossible) {
    Capture capture({});
    spoil(capture.param);
    EXPECT_EQ(capture.initialize(), kErrorArgument) << &spoil - impossible;
    EXPECT_EQ(capture.handle, nullptr);
  }

  Capture capture({});
  // One byte short of the instance itself. The parameters are in order here, so the status is
  // kErrorSystem and not kErrorArgument.
  EXPECT_EQ(capture.initialize(kavrin_WideShotInstance::kSize - 1), kErrorSystem);
  capture.param.preview_image.width = INT32_MAX;
  EXPECT_EQ(kavrin_WideShot_getBufferSize(&capture.param), UINT32_MAX);
}

// calcImageSize reads the image sizes in the parameters as upper bounds and writes the sizes it
// chose in their place, so each case builds its parameters anew. The expected sizes are for a
// sweep of 180 degrees with frames of 1280 x 960 and stills of 4000 x 3000.
TEST(Sizes, FollowTheSweepAndItsBounds) {
  // A still is 4000 / 1280 = 3.125 times as wide as a frame, and a frame 4 times as wide as its
  // preview, which makes 12.5 in all. The bound of 8001 gives an even 8000, and 8000 / 12.5 = 640
  // for the preview. Across the sweep, 3000 / 12.5 = 240.
  struct Case {
    WideShotDirection direction;
    int32_t rotation, bound;
    PointInt32 preview, output;
  };
  // 4000 pixels span 63.1 degrees and 3000 span 49.4.
  const Case cases[] = {
      {KAVRIN_DIRECTION_RIGHT, 0, 30000, {912, 240}, {11412, 3000}},
      {KAVRIN_DIRECTION_RIGHT, 0, 8001, {640, 240}, {8000, 3000}},
      // Upright in the images, where the cylinder ends at the pole.
      {KAVRIN_DIRECTION_LEFT, 90, 30000, {240, 568}, {3000, 7116}},
      {KAVRIN_DIRECTION_VERTICAL, 270, 30000, {872, 320}, {10920, 4000}},
      {KAVRIN_DIRECTION_ANY, 0, 30000, {912, 320}, {11412, 4000}},
      // As the frames' horizontal, upright in the images, but as far as a level sweep, which it may settle on, reaches.
      {KAVRIN_DIRECTION_ANY, 90, 30000, {320, 912}, {4000, 11412}},
  };
  for (const Case& expected : cases) {
    Param param = {0,
                   expected.direction,
                   "YVU420_SEMIPLANAR",
                   1280,
                   960,
                   4000,
                   3000,
                   75,
                   4,
                   {30000, 30000},
                   {expected.bound, expected.bound},
                   expected.rotation,
                   1,
                   4,
                   100};
    std::vector<std::byte> scratch(kavrin_WideShot_getBufferSizeForCalc());
    const auto sizes = [&param] {
      return std::array{param.preview_image.width, param.preview_image.height, param.dst_image.width,
                        param.dst_image.height};
    };
    ASSERT_EQ(kavrin_WideShot_calcImageSize(&param, scratch.data(), scratch.size(), 180), kOk);
    EXPECT_EQ(sizes(), (std::array{expected.preview.x, expected.preview.y, expected.output.x, expected.output.y}));
    // Only the first case spells out the work buffer's size, term by term. A change to one of the
    // allocations that it adds up has to be made here too.
    if (&expected == cases) {
      // Two scratch heaps for the corrections of 333 x 250 small copies, 12 bytes for each pixel of them and of a ring
      // around them and 64 KiB, with a block's header; 4 bytes a pixel kept to correct the last two side by side; and
      // the final canvas's cells over the panorama, with the meshes and records of the still that is drawn.
      constexpr uint32_t kScratch = 12 * 335 * 252 + (64 << 10) + 32, kSideBySide = 4 * 333 * 250;
      const int64_t drawing = kvr_swp_Panorama4ImageMaker2_getBudget(4000, 3000, {11412, 3000}).drawing;
      // The last term is two frames of 1280 x 960 at 12 bits a pixel, 3,686,400 bytes.
      EXPECT_EQ(kavrin_WideShot_getBufferSize(&param),
                (20u << 20) + 2 * kScratch + kSideBySide + drawing + 9 * (3u << 19) + 2 * 1280 * 960 * 3 / 2);
    }
    // Neither a rotation out of range nor a sweep too short for a pixel changes the sizes. A sweep in any direction
    // holds a frame either way round, however short it is.
    const auto sized = sizes();
    // At a focal length of about 3258 pixels, 0.01 degrees are 0.57 of a pixel.
    std::vector<std::pair<int32_t, double>> refused = {{45, 180}};
    if (expected.direction != KAVRIN_DIRECTION_ANY) refused.emplace_back(expected.rotation, 0.01);
    for (const auto& [rotation, degrees] : refused) {
      // Set for both entries, so that the second tries its short sweep with the case's own
      // rotation again and not with 45.
      param.output_rotation = rotation;
      EXPECT_EQ(kavrin_WideShot_calcImageSize(&param, scratch.data(), scratch.size(), degrees), kErrorArgument);
      EXPECT_EQ(sizes(), sized);
    }
  }
}

// Each int32 of the parameters at the ends of its range, and near them, alone and all at once: what UBSan would stop at
// in a size's sum. An answer is a refusal that changes nothing, or even sizes of at least a pixel.
TEST(Sizes, AreDefinedForEveryThirtyTwoBitInput) {
  // Each gives a reference into the parameters it is passed, through which the loops below write.
  // The return type has to be spelled out, as a lambda would otherwise return the bare value.
  const std::function<int32_t&(Param&)> fields[] = {
      [](Param& p) -> int32_t& { return p.preview_width; },
      [](Param& p) -> int32_t& { return p.preview_height; },
      [](Param& p) -> int32_t& { return p.still_width; },
      [](Param& p) -> int32_t& { return p.still_height; },
      [](Param& p) -> int32_t& { return p.preview_shrink_ratio; },
      [](Param& p) -> int32_t& { return p.output_rotation; },
      [](Param& p) -> int32_t& { return p.preview_image.width; },
      [](Param& p) -> int32_t& { return p.preview_image.height; },
      [](Param& p) -> int32_t& { return p.dst_image.width; },
      [](Param& p) -> int32_t& { return p.dst_image.height; },
      [](Param& p) -> int32_t& { return p.use_threshold; },
      [](Param& p) -> int32_t& { return p.far_threshold; },
  };
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2, 3, 65535, INT32_MAX - 1, INT32_MAX};
  std::vector<std::byte> scratch(kavrin_WideShot_getBufferSizeForCalc());
  const auto tryAll = [&](Param param) {
    const uint32_t bytes = kavrin_WideShot_getBufferSize(&param);
    // Either no size at all or one that an int32 holds, the type in which initialize is given it.
    EXPECT_TRUE(bytes == UINT32_MAX || bytes <= INT32_MAX) << bytes;
    // 1e300 degrees make a length in pixels that no integer type holds, and converting it without
    // a bound first would be undefined.
    for (const double degrees : {1.0, 180.0, 1e300}) {
      for (const WideShotDirection direction : {KAVRIN_DIRECTION_RIGHT, KAVRIN_DIRECTION_UP, KAVRIN_DIRECTION_ANY}) {
        // A copy for each try, as a successful call overwrites the bounds that the next one needs.
        Param sized = param;
        sized.direction = direction;
        if (kavrin_WideShot_calcImageSize(&sized, scratch.data(), scratch.size(), degrees) != kOk) {
          // The two results are joined with `|`, which gives 0 only where both images are
          // unchanged to the byte.
          EXPECT_EQ(std::memcmp(&sized.preview_image, &param.preview_image, sizeof param.preview_image) |
                        std::memcmp(&sized.dst_image, &param.dst_image, sizeof param.dst_image),
                    0);
          continue;
        }
        for (const int32_t side :
             {sized.preview_image.width, sized.preview_image.height, sized.dst_image.width, sized.dst_image.height})
          EXPECT_TRUE(side >= 2 && side % 2 == 0) << side;
      }
    }
  };
  // 12 fields by 10 values, with the other fields left valid, so that no check on another field
  // hides how this one is handled.
  for (const auto& field : fields) {
    for (const int32_t value : extremes) {
      Capture capture({});
      field(capture.param) = value;
      tryAll(capture.param);
    }
  }
  // All twelve at the same extreme, which strains the products and sums of several sizes.
  for (const int32_t value : extremes) {
    Capture capture({});
    for (const auto& field : fields) field(capture.param) = value;
    tryAll(capture.param);
  }
}

// calcImageSize leaves the preview image at least 2 pixels across the sweep, so it takes a shrink ratio up to half the
// frame's side across the sweep, the longer side for a sweep in any direction; getBufferSize and initialize take one
// up to the frame's shorter side.
TEST(Sizes, TakeAShrinkRatioUpToHalfTheFramesSideAcrossTheSweep) {
  // The rotation of the output makes no difference, as what counts is the frame's own side. To the
  // right, 180 / 90 leaves the 2 pixels and 180 / 91 fewer; upwards, 240 / 120 leaves them and 240
  // / 121 does not.
  struct Case {
    WideShotDirection direction;
    int32_t rotation, largestRatio;
  };
  // 240 x 180 frames.
  const Case cases[] = {
      {KAVRIN_DIRECTION_RIGHT, 0, 90},          {KAVRIN_DIRECTION_LEFT, 90, 90}, {KAVRIN_DIRECTION_HORIZONTAL, 0, 90},
      {KAVRIN_DIRECTION_LEFT_AND_RIGHT, 0, 90}, {KAVRIN_DIRECTION_UP, 0, 120},   {KAVRIN_DIRECTION_DOWN, 270, 120},
      {KAVRIN_DIRECTION_VERTICAL, 0, 120},      {KAVRIN_DIRECTION_ANY, 0, 120},  {KAVRIN_DIRECTION_ANY, 90, 120},
  };
  std::vector<std::byte> scratch(kavrin_WideShot_getBufferSizeForCalc());
  for (const Case& sweep : cases) {
    SCOPED_TRACE(testing::Message() << sweep.direction << " turned " << sweep.rotation);
    for (const int32_t ratio : {sweep.largestRatio, sweep.largestRatio + 1}) {
      Capture capture({.direction = sweep.direction, .rotation = sweep.rotation});
      kavrin_WideShotParam param = capture.param;
      // Bounds far beyond what is needed, so that only the ratio can cause a refusal. The planes
      // are null, which calcImageSize does not mind.
      param.preview_image = param.dst_image = {30000, 30000};
      param.preview_shrink_ratio = ratio;
      const bool fits = ratio == sweep.largestRatio;
      EXPECT_EQ(kavrin_WideShot_calcImageSize(&param, scratch.data(), scratch.size(), 180), fits ? kOk : kErrorArgument)
          << ratio;
      if (fits) {
        EXPECT_GE(std::min(param.preview_image.width, param.preview_image.height), 2);
      }
      capture.param.preview_shrink_ratio = ratio;
      // Both ratios, 121 at most, are below the frame's shorter side of 180, so getBufferSize
      // takes even the one that calcImageSize has refused.
      EXPECT_NE(kavrin_WideShot_getBufferSize(&capture.param), UINT32_MAX);
    }
  }
}

// Takes one capture through its whole life and makes wrong calls at each stage. Each must be
// refused with the status for its kind, and the panorama must still come out right at the end.
TEST(Misuse, CallsOutOfOrderAreRefusedAndLoseNothing) {
  Capture capture({});
  // Null in place of the handle's address is a bad argument, while the address of a null handle
  // names an instance that does not exist.
  EXPECT_EQ(kavrin_WideShot_start(nullptr), kErrorArgument);
  EXPECT_EQ(kavrin_WideShot_start(&capture.handle), kErrorGeneral);
  ASSERT_EQ(capture.initialize(), kOk);
  EXPECT_EQ(capture.show(cameraRotation(0)).status, kErrorState);
  EXPECT_EQ(capture.end(), kErrorState);
  ASSERT_EQ(kavrin_WideShot_start(&capture.handle), kOk);
  EXPECT_EQ(kavrin_WideShot_start(&capture.handle), kErrorState);
  EXPECT_EQ(capture.show(CameraFrame(240, 178, kFormatYvu420Semiplanar), {}).status, kErrorArgument);

  capture.deliversAtOnce = false;
  ASSERT_EQ(capture.pan(0, 54), kOk);
  ASSERT_EQ(capture.stills.size(), 3u);
  // The first has the right size but a number that was never asked for; the second has a number
  // that was asked for but the size of a frame. Refusing the second must not use up number 0,
  // whose proper still is delivered further down.
  Capture::Still unasked(CameraFrame(480, 360, kFormatYvu420Semiplanar), {}, 7);
  Capture::Still small(CameraFrame(240, 180, kFormatYvu420Semiplanar), {}, 0);
  EXPECT_EQ(capture.deliver(unasked), kErrorGeneral);
  EXPECT_EQ(capture.deliver(small), kErrorArgument);
  // Late, and in another order than they were asked for.
  EXPECT_EQ(capture.deliver(capture.stills[1]), kOk);
  EXPECT_EQ(capture.deliver(capture.stills[0]), kOk);
  EXPECT_EQ(capture.deliver(capture.stills[1]), kErrorGeneral);

  // `|` makes both calls, so this ends the capture twice, and the second time must be accepted
  // too.
  EXPECT_EQ(capture.end() | capture.end(), kOk);
  EXPECT_EQ(capture.deliver(capture.stills[2]), kErrorState);
  EXPECT_EQ(capture.show(cameraRotation(0)).status, kErrorState);
  EXPECT_GT(likenessOfRightSweep(capture), kShowsTheScene);
  EXPECT_EQ(capture.finalize(), kOk);
  EXPECT_EQ(capture.finalize(), kErrorGeneral);
  // A still that was queued is erased exactly once; a refused one stays the caller's and is never
  // erased.
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce() && unasked.erasures == 0 && small.erasures == 0);
}

// Each call gets a handle to memory that holds no live capture. It has to find that out from the
// memory alone, since its other arguments give it no reason to refuse.
TEST(Misuse, AFinalizedClearedOrMadeUpInstanceIsDeadToEveryCall) {
  const CameraFrame frame(240, 180, kFormatYvu420Semiplanar), still(480, 360, kFormatYvu420Semiplanar);
  const kavrin_ImageData frameData = descriptorOf(frame), stillData = descriptorOf(still);
  int32_t value;
  uint32_t number;
  std::array<int32_t, 4> targets;
  RectInt32 rect{};
  std::array<uint8_t, 4096> segment;
  // Both an input and an output, so each call that takes it sets it anew to the whole room.
  int32_t size;
  // With arguments that a live capture would accept.
  const std::function<LibraryStatus(void**)> calls[] = {
      kavrin_WideShot_start,
      kavrin_WideShot_end,
      kavrin_WideShot_finalize,
      [&](void** h) { return kavrin_WideShot_attachPreview(h, &frameData, 0, &value, nullptr, &value); },
      [&](void** h) { return kavrin_WideShot_attachStillImage(h, &stillData, 0, nullptr, nullptr, nullptr); },
      [&](void** h) { return kavrin_WideShot_getCurrentDirection(h, &value); },
      [&](void** h) { return kavrin_WideShot_getImageSize(h, &value, &value, &value, &value); },
      [&](void** h) { return kavrin_WideShot_getGuidancePos(h, &value, &value, &value, &value); },
      [&](void** h) { return kavrin_WideShot_getGuidancePos2(h, &value, &value, &value, targets.data()); },
      [&](void** h) { return kavrin_WideShot_getBoundingRect(h, &rect); },
      [&](void** h) { return kavrin_WideShot_getClippingRect(h, &rect); },
      [&](void** h) { return kavrin_WideShot_getPreviewClippingRect(h, &rect); },
      [&](void** h) { return kavrin_WideShot_getPostviewData(h, segment.data(), &(size = segment.size()), &rect); },
      [&](void** h) {
        return kavrin_WideShot_getGalleryData(h, segment.data(), &(size = segment.size()), &rect, nullptr, nullptr);
      },
      [](void** h) { return kavrin_WideShot_setUseThreshold(h, 4); },
      [](void** h) { return kavrin_WideShot_setFarThreshold(h, 4); },
      [](void** h) { return kavrin_WideShot_setProjectionType(h, KAVRIN_PROJECTION_CYLINDRICAL); },
      [](void** h) { return kavrin_WideShot_setUseSensorThreshold(h, 0); },
      [&](void** h) { return kavrin_WideShot_getUseSensorThreshold(h, &number); },
      [](void** h) { return kavrin_WideShot_setMotionlessThreshold(h, 100); },
      [](void** h) { return kavrin_WideShot_setTooFastThreshold(h, 100); },
      [](void** h) { return kavrin_WideShot_setUseSensorAssist(h, 0, 1); },
      [&](void** h) { return kavrin_WideShot_getUseSensorAssist(h, 0, &value); },
      [](void** h) { return kavrin_WideShot_setAngleMatrix(h, cameraRotation(0).data(), 0); },
      [](void** h) { return kavrin_WideShot_setBrightnessCorrection(h, 1); },
      [&](void** h) { return kavrin_WideShot_getBrightnessCorrection(h, &number); },
      [](void** h) { return kavrin_WideShot_setFaceRect(h, 0, nullptr); },
  };

  Capture capture({});
  ASSERT_EQ(capture.begin(), kOk);
  // The buffer stays allocated as long as `capture` does, so the calls may still read what
  // finalize left there.
  void* const stale = capture.handle;
  ASSERT_EQ(capture.end() | capture.finalize(), kOk);
  // Zeroed by make_unique, while the next one holds a repeated byte that no check may take for an
  // instance.
  const auto cleared = std::make_unique<std::byte[]>(1 << 16);
  std::vector<std::byte> madeUp(1 << 16, std::byte{0xA5});
  for (void* const dead : {stale, static_cast<void*>(cleared.get()), static_cast<void*>(madeUp.data())}) {
    for (const auto& call : calls) {
      // Taken afresh, since a call gets its address and could change it.
      void* handle = dead;
      EXPECT_EQ(call(&handle), kErrorGeneral) << &call - calls;
    }
  }
}

// A capture goes on in its buffer, in every phase, until finalize has taken it down: a second initialize there, with
// the capture's handle or another, is refused and touches neither.
TEST(Misuse, AnInitializeOverALiveCaptureIsRefusedAndTheCaptureGoesOn) {
  enum Phase { kBuilt, kCapturing, kEnded };
  // Whatever part of the turn to 54 degrees came before the refused calls, the rest follows them,
  // so that the same checks on stills and likeness hold for all three phases.
  for (const Phase phase : {kBuilt, kCapturing, kEnded}) {
    SCOPED_TRACE(phase);
    Capture capture({});
    ASSERT_EQ(capture.initialize(), kOk);
    if (phase != kBuilt) {
      ASSERT_EQ(kavrin_WideShot_start(&capture.handle) | capture.pan(0, 27), kOk);
    }
    if (phase == kEnded) {
      ASSERT_EQ(capture.pan(30, 54) | capture.end(), kOk);
    }

    void* const live = capture.handle;
    // Any address that can be recognised afterwards. The refused call must not replace it, not
    // even with null.
    void* other = &capture;
    EXPECT_EQ(capture.initializeAgain(&capture.handle), kErrorState);
    EXPECT_EQ(capture.initializeAgain(&other), kErrorState);
    EXPECT_EQ(capture.handle, live);
    EXPECT_EQ(other, &capture);

    if (phase == kBuilt) {
      ASSERT_EQ(kavrin_WideShot_start(&capture.handle) | capture.pan(0, 27), kOk);
    }
    if (phase != kEnded) {
      ASSERT_EQ(capture.pan(30, 54) | capture.end(), kOk);
    }
    EXPECT_EQ(capture.stills.size(), 3u);
    EXPECT_GT(likenessOfRightSweep(capture), kShowsTheScene);
    EXPECT_EQ(capture.finalize(), kOk);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
    // Taken down, the buffer can be built on again.
    EXPECT_EQ(capture.initializeAgain(&capture.handle), kOk);
    EXPECT_EQ(capture.finalize(), kOk);
  }

  // So can one in which a build failed.
  Capture capture({});
  // Without a chroma plane the build fails. The same buffer must then take another, so a failed
  // build may not leave it looking live.
  void* const chroma = std::exchange(capture.param.dst_image.plane[1], nullptr);
  ASSERT_EQ(capture.initialize(), kErrorArgument);
  capture.param.dst_image.plane[1] = chroma;
  EXPECT_EQ(capture.initializeAgain(&capture.handle), kOk);
}

TEST(Misuse, AQueueThatFillsWhileTheDirectionIsOpenRefusesAndFinalizeEndsTheCapture) {
  Capture capture({.frameSize = {64, 48}, .stillSize = {16, 12}, .direction = KAVRIN_DIRECTION_HORIZONTAL});
  ASSERT_EQ(capture.begin(), kOk);
  // The camera never turns, so the direction stays open and the stills, one asked for with each
  // frame, are held back. 128 fit, and the next is refused.
  for (int still = 0; still < 128; ++still) ASSERT_EQ(capture.show(cameraRotation(0), 1).status, kOk);
  EXPECT_EQ(capture.show(cameraRotation(0), 1).status, kErrorState);
  // With no end() before it, finalize alone must see to it that the stills still held are erased.
  EXPECT_EQ(capture.finalize(), kOk);
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
}

// Below what getBufferSize gives, stills would go missing late in the sweep, so initialize refuses the buffer at once
// and leaves the handle null. From getBufferSize on, it takes it.
TEST(Misuse, AWorkBufferBelowGetBufferSizeIsRefused) {
  struct Shape {
    PointInt32 frame, still;
    WideShotDirection direction;
    int32_t rotation;
  };
  constexpr Shape kShapes[] = {
      {{240, 180}, {480, 360}, KAVRIN_DIRECTION_RIGHT, 0},   {{240, 180}, {480, 360}, KAVRIN_DIRECTION_UP, 90},
      {{320, 180}, {640, 360}, KAVRIN_DIRECTION_LEFT, 0},    {{180, 320}, {360, 640}, KAVRIN_DIRECTION_DOWN, 270},
      {{640, 480}, {4000, 3000}, KAVRIN_DIRECTION_RIGHT, 0},
  };
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(&shape - kShapes);
    Capture capture({.frameSize = shape.frame,
                     .stillSize = shape.still,
                     .direction = shape.direction,
                     .rotation = shape.rotation,
                     .sweepDegrees = 360});
    // Signed 64 bits, as nine times a size could overflow 32.
    const int64_t needed = kavrin_WideShot_getBufferSize(&capture.param);
    for (const int64_t size : {needed / 2, needed * 9 / 10, needed - 1}) {
      // Not null, so that the null below must come from the refused initialize.
      capture.handle = &capture;
      EXPECT_EQ(capture.initialize(static_cast<int32_t>(size)), kErrorSystem) << size;
      EXPECT_EQ(capture.handle, nullptr);
    }
    // The refusals leave nothing behind: the same capture builds once the size is enough.
    EXPECT_EQ(capture.initialize(static_cast<int32_t>(needed)), kOk);
    EXPECT_EQ(capture.finalize(), kOk);
  }
}

TEST(Settings, KeepTheirRanges) {
  Capture capture({});
  ASSERT_EQ(capture.initialize(), kOk);
  void** handle = &capture.handle;
  const std::pair<LibraryStatus (*)(void**, uint32_t), uint32_t> limits[] = {
      {kavrin_WideShot_setUseThreshold, 10},           {kavrin_WideShot_setFarThreshold, 10},
      {kavrin_WideShot_setProjectionType, 2},          {kavrin_WideShot_setUseSensorThreshold, 32768},
      {kavrin_WideShot_setMotionlessThreshold, 32768}, {kavrin_WideShot_setTooFastThreshold, 32768},
      {kavrin_WideShot_setBrightnessCorrection, 1}};
  // The largest value is taken and the next one refused. A refusal leaves the setting as it was,
  // so that reading back below gives 32768 and 1.
  for (const auto& [set, limit] : limits) {
    EXPECT_EQ(set(handle, limit), kOk);
    EXPECT_EQ(set(handle, limit + 1), kErrorArgument);
  }
  uint32_t threshold, correction;
  EXPECT_EQ(kavrin_WideShot_getUseSensorThreshold(handle, &threshold) |
                kavrin_WideShot_getBrightnessCorrection(handle, &correction),
            kOk);
  EXPECT_TRUE(threshold == 32768 && correction == 1);

  const RectInt32 faces[21] = {};
  // 21 faces are too many even with a full list. A count below zero needs no list, so null is
  // accepted with it.
  EXPECT_EQ(kavrin_WideShot_setFaceRect(handle, 21, faces), kErrorArgument);
  EXPECT_EQ(kavrin_WideShot_setFaceRect(handle, 1, nullptr), kErrorArgument);
  EXPECT_EQ(kavrin_WideShot_setFaceRect(handle, -5, nullptr), kOk);

  // Given twice: passed over while assistance is off, and refused as no rotation once it is on.
  const double notARotation[9] = {NAN};
  int32_t on;
  EXPECT_EQ(kavrin_WideShot_setUseSensorAssist(handle, 0, 0), kOk);
  EXPECT_EQ(kavrin_WideShot_setAngleMatrix(handle, notARotation, 0), kOk) << "ignored while assistance is off";
  EXPECT_EQ(kavrin_WideShot_setUseSensorAssist(handle, 1, 1), kErrorArgument);
  EXPECT_EQ(kavrin_WideShot_setUseSensorAssist(handle, 0, 1) | kavrin_WideShot_getUseSensorAssist(handle, 0, &on), kOk);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(kavrin_WideShot_setAngleMatrix(handle, notARotation, 0), kErrorArgument);
  EXPECT_EQ(kavrin_WideShot_setAngleMatrix(handle, cameraRotation(0).data(), 2), kErrorArgument);
  EXPECT_STREQ(kavrin_WideShot_getVersion(), "Kavrin Wide Shot Ver.1.0.0 2017/06/12");
  EXPECT_EQ(kavrin_WideShot_isEnablePanorama360(), 0);
}

}  // namespace
