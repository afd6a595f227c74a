// Whole captures, from the frames to the picture.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "concurrent/processors.h"
#include "interface/kavrin_sweep_core/debug_log.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "likeness.h"

namespace {

// Signs are folded in here, so the tests can count degrees along a sweep whichever way it goes. A
// backwards direction negates the angle, and a vertical one passes it on as a pitch of the
// opposite sign: 30 degrees of a backwards vertical sweep give an angle of -30 and a pitch of +30.
// Negative degrees turn to the other side, which the sweep to both sides relies on.
Rotation turnedTowards(WideShotDirection direction, double degrees) {
  const double angle = (capture::isBackwards(direction) ? -degrees : degrees) * kDegree;
  return capture::isVertical(direction) ? cameraRotation(0, -angle) : cameraRotation(angle);
}

// `given` is what the capture is set up with, `actual` is the way the camera turns in terms of its
// frames and what getCurrentDirection must report after the end, and `inImage` is the way the
// picture grows once `rotation` is applied. An upward sweep with a rotation of 90 grows to the
// right, for example. The last two must agree with the rotation, or startIn looks for the first
// frame at the wrong end.
struct Sweep {
  const char* name;
  WideShotDirection given, actual, inImage;
  int32_t rotation = 0;
  ImageFormat format = kFormatYvu420Semiplanar;
  WideShotProjection projection = KAVRIN_PROJECTION_CYLINDRICAL;
};

constexpr WideShotDirection kLeft = KAVRIN_DIRECTION_LEFT, kRight = KAVRIN_DIRECTION_RIGHT, kUp = KAVRIN_DIRECTION_UP,
                            kDown = KAVRIN_DIRECTION_DOWN;

// Between them the rows cover four actual directions, four rotations by quarter turns and three
// projections. A row that stops early takes the defaults of the struct for the rest.
const Sweep kSweeps[] = {
    {"Right", kRight, kRight, kRight},
    {"Left", KAVRIN_DIRECTION_HORIZONTAL, kLeft, kLeft, 0, kFormatYuv420Semiplanar},
    {"Up", KAVRIN_DIRECTION_VERTICAL, kUp, kUp, 0, kFormatYuv422Yuyv, KAVRIN_PROJECTION_ALONG_SWEEP},
    {"DownFromAny", KAVRIN_DIRECTION_ANY, kDown, kDown, 0, kFormatYuv420Planar, KAVRIN_PROJECTION_ALONG_SWEEP},
    {"UpTurned90", KAVRIN_DIRECTION_VERTICAL, kUp, kRight, 90},
    {"DownTurned90FromAny", KAVRIN_DIRECTION_ANY, kDown, kLeft, 90, kFormatYuv444Yuv},
    {"LeftTurned90", kLeft, kLeft, kUp, 90, kFormatYvu420Semiplanar, KAVRIN_PROJECTION_ALONG_SWEEP},
    {"RightTurned180", KAVRIN_DIRECTION_ANY, kRight, kLeft, 180, kFormatRgb888},
    {"DownTurned270", kDown, kDown, kRight, 270, kFormatRgba8888},
    {"RightOnAPlane", KAVRIN_DIRECTION_HORIZONTAL, kRight, kRight, 0, kFormatYvu420Semiplanar,
     KAVRIN_PROJECTION_PERSPECTIVE},
};

class WholeCapture : public testing::TestWithParam<Sweep> {};
// The row's name becomes the suffix of the test's name, so GoogleTest needs it to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, WholeCapture, testing::ValuesIn(kSweeps), [](const auto& test) { return test.param.name; });

// Where a one-sided sweep has its first frame's centre.
PointInt32 startIn(const kvr_swp_Image& image, PointInt32 frame, const Sweep& sweep) {
  // Only the coordinate along the sweep moves from the middle; the one across it stays. For an
  // unrotated 480 x 360 still in an image 1000 wide, a sweep to the right starts at x = 240, and
  // one to the left at 2 * 500 - 240 = 760.
  PointInt32 start = capture::sizeOf(image) / 2;
  const int32_t half = capture::along(capture::turned(frame, sweep.rotation), sweep.inImage) / 2;
  // A reference into `start`, so the assignment below changes the point that is returned.
  int32_t& position = capture::along(start, sweep.inImage);
  position = capture::isBackwards(sweep.inImage) ? 2 * position - half : half;
  return start;
}

// Positions are in pixels of the preview. `count` says how many of the targets are in use: a sweep
// to both sides has two.
struct Guide {
  PointInt32 centre, targets[2];
  int32_t count;
};

Guide guideOf(Capture& capture) {
  Guide guide = {};
  // Zeroed first, so the second target has a defined value even where a single one is written.
  int32_t targets[4] = {};
  EXPECT_EQ(kavrin_WideShot_getGuidancePos2(&capture.handle, &guide.centre.x, &guide.centre.y, &guide.count, targets),
            kOk);
  // This call overwrites the centre from the one above, and its single target must match the first
  // of the other's list. The checks are EXPECTs because GoogleTest's ASSERTs return without a
  // value, which a function that returns a Guide cannot do.
  EXPECT_EQ(kavrin_WideShot_getGuidancePos(&capture.handle, &guide.centre.x, &guide.centre.y, &guide.targets[0].x,
                                           &guide.targets[0].y),
            kOk);
  EXPECT_EQ(guide.targets[0], (PointInt32{targets[0], targets[1]}));
  guide.targets[1] = {targets[2], targets[3]};
  return guide;
}

TEST_P(WholeCapture, ShowsTheScene) {
  const Sweep& sweep = GetParam();
  Capture capture({.format = sweep.format, .direction = sweep.given, .rotation = sweep.rotation});
  ASSERT_EQ(capture.initialize(), kOk);
  ASSERT_EQ(kavrin_WideShot_setProjectionType(&capture.handle, sweep.projection), kOk);
  ASSERT_EQ(kavrin_WideShot_start(&capture.handle), kOk);
  // On a plane the distance from the middle grows with the tangent of the angle: 30 degrees lie
  // 0.58 focal lengths out, but 57 degrees already 1.54. The perspective sweep therefore stops
  // earlier. Both limits are multiples of 3, so the last frame is shown exactly there.
  const int lastDegree = sweep.projection == KAVRIN_PROJECTION_PERSPECTIVE ? 30 : 57;
  for (int degrees = 0; degrees <= lastDegree; degrees += 3) {
    const Capture::Answer answer = capture.show(turnedTowards(sweep.actual, degrees));
    ASSERT_EQ(answer.status, kOk);
    ASSERT_EQ(answer.guidance, KAVRIN_GUIDANCE_NONE) << degrees;
  }
  const Guide guide = guideOf(capture);
  // The sign is turned for backwards sweeps, so a positive lead means ahead in every row. With the
  // target 30 pixels to the left of the centre in a sweep to the left, -30 * -1 gives 30.
  const PointInt32 lead = (guide.targets[0] - guide.centre) * (capture::isBackwards(sweep.inImage) ? -1 : 1);
  EXPECT_GT(capture::along(lead, sweep.inImage), 20);
  EXPECT_NEAR(capture::across(lead, sweep.inImage), 0, 1);

  ASSERT_EQ(capture.end(), kOk);
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  WideShotDirection direction;
  EXPECT_EQ(kavrin_WideShot_getCurrentDirection(&capture.handle, &direction), kOk);
  EXPECT_EQ(direction, sweep.actual);

  const kvr_swp_Image panorama = capture.panorama();
  const RectInt32 crop = capture.clippingRect();
  // The still is turned as the picture is, so that its sides can be compared with the crop's.
  // Along the sweep the crop must be clearly longer than one still, at 480 pixels more than 552;
  // across it, some loss to the trimming of uneven edges is allowed.
  const PointInt32 still = capture::turned({480, 360}, sweep.rotation), cropSize = {widthOf(crop), heightOf(crop)};
  EXPECT_GT(capture::along(cropSize, sweep.inImage), 1.15 * capture::along(still, sweep.inImage));
  EXPECT_GT(capture::across(cropSize, sweep.inImage), 0.65 * capture::across(still, sweep.inImage));
  const double focal = capture.stillCamera.focalLength();
  // The extra parentheses keep the commas inside the braces from being read as separators of the
  // macro's arguments.
  EXPECT_GT(
      (Likeness{panorama, crop, focal, sweep.rotation, sweep.projection}.near(startIn(panorama, {480, 360}, sweep))),
      kShowsTheScene);

  RectInt32 bounds, shown;
  EXPECT_EQ(kavrin_WideShot_getBoundingRect(&capture.handle, &bounds), kOk);
  // The three areas must nest: the crop lies within the bounding rectangle, and that within the
  // image.
  EXPECT_TRUE(contains(bounds, crop) && contains(boundsOf(&panorama), bounds));
  EXPECT_EQ(kavrin_WideShot_getPreviewClippingRect(&capture.handle, &shown), kOk);
  const kvr_swp_Image preview = capture.preview();
  // The preview has a quarter of the stills' scale, so the focal length is divided by 4 and the
  // 480 x 360 still becomes 120 x 90. The bar is a number of its own, apart from the one for the
  // panorama.
  EXPECT_GT(
      (Likeness{preview, shown, focal / 4, sweep.rotation, sweep.projection}.near(startIn(preview, {120, 90}, sweep))),
      0.6);
  EXPECT_EQ(capture.finalize(), kOk);
}

// Sweeps level from 0 to `lastDegrees`, 3 at a time, and sums the guidance of every frame.
int guidanceOverRightSweep(Capture& capture, int lastDegrees) {
  // Callers compare the sum with KAVRIN_GUIDANCE_NONE, which works for a run of frames because
  // that value is zero. A single frame with other guidance then shows in the total.
  int guided = 0;
  for (int degrees = 0; degrees <= lastDegrees; degrees += 3) guided += capture.show(pose(degrees)).guidance;
  return guided;
}

// The header's list: RGB888, four-byte RGB in any order, YUV 4:2:2 and 4:2:0 in every layout, and YUV444_YUV.
bool isNamedByTheHeader(ImageFormat format) {
  // Leans on the order of the enum: a format inserted between these two ends counts as named, and
  // the test below then expects it to be accepted.
  return format == kFormatRgb888 || isBetween(format, kFormatBgra8888, kFormatYuv444Yuv);
}

TEST(Capture, TracksAndDrawsInEveryFormatThatTheHeaderNamesAndRefusesEveryOtherAtOnce) {
  // Walks the enum by number up to its count, so a format added to it is tested without a change
  // here.
  for (uint32_t code = kFormatNone + 1; code < kvr_swp_kFormatCount; ++code) {
    const auto format = static_cast<ImageFormat>(code);
    SCOPED_TRACE(kvr_swp_Image_getImageFormatStr(format));
    Capture capture({.format = format});
    if (!isNamedByTheHeader(format)) {
      // The refusal must come from initialize itself and leave the handle null, so there is
      // nothing to finalize before going on to the next format.
      EXPECT_EQ(capture.initialize(), kErrorArgument);
      EXPECT_EQ(capture.handle, nullptr);
      continue;
    }
    ASSERT_EQ(capture.begin(), kOk);
    EXPECT_EQ(guidanceOverRightSweep(capture, 48), KAVRIN_GUIDANCE_NONE);
    ASSERT_EQ(capture.end(), kOk);
    EXPECT_EQ(capture.stills.size(), 3u);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
    EXPECT_GT(widthOf(capture.clippingRect()), 1.15 * capture.param.still_width);
    EXPECT_GT(likenessOfRightSweep(capture), kShowsTheScene);
  }
}

// The engine needs a frame's halves to hold 600 pixels: 29 x 22 does, 28 x 21 does not. Frames that small track less
// exactly, by a degree or two in a quarter turn.
TEST(Capture, TracksFramesAsSmallAsItTakesAndRefusesSmallerOnesAtOnce) {
  struct Frames {
    PointInt32 size;
    bool taken;
  };
  // The sizes close in on the limit from both sides, and 42 x 56 and 44 x 58 repeat its two
  // neighbours upright, so that a check of the width alone would not pass. The first element names
  // its type because the braces alone give the loop nothing to deduce it from.
  for (const auto& [size, taken] : {Frames{{16, 12}, false},
                                    {{32, 24}, false},
                                    {{40, 30}, false},
                                    {{56, 42}, false},
                                    {{42, 56}, false},
                                    {{58, 44}, true},
                                    {{44, 58}, true},
                                    {{64, 48}, true}}) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    // The image is sized for 120 degrees, which leaves room beyond the quarter turn shown below.
    Capture capture({.frameSize = size, .stillSize = size * 4, .sweepDegrees = 120});
    if (!taken) {
      EXPECT_EQ(capture.initialize(), kErrorArgument);
      EXPECT_EQ(capture.handle, nullptr);
      continue;
    }
    ASSERT_EQ(capture.begin(), kOk);
    EXPECT_EQ(guidanceOverRightSweep(capture, 90), KAVRIN_GUIDANCE_NONE);
    // The centre is scaled from preview to frame pixels, and half a frame is taken off because the
    // sweep starts that far in. What is left is the arc covered, the focal length times the angle:
    // with a focal length of 100 pixels a quarter turn is 157, give or take 5.2 for the 3 degrees
    // allowed.
    EXPECT_NEAR(guideOf(capture).centre.x * capture.param.preview_shrink_ratio - size.x / 2,
                capture.frameCamera.focalLength() * kPi / 2, capture.frameCamera.focalLength() * 3 * kDegree);
    ASSERT_EQ(capture.end(), kOk);
    EXPECT_GE(capture.stills.size(), 4u);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
    EXPECT_GT(widthOf(capture.clippingRect()), 1.5 * capture.param.still_width);
    EXPECT_GT(likenessOfRightSweep(capture), 0.6);
  }
}

TEST(Capture, MeasuresALongSweepAndLeadsTheWayWithAndWithoutSensors) {
  for (const bool sensors : {false, true}) {
    Capture capture({.sweepDegrees = 200});
    capture.sendsSensorMatrices = sensors;
    capture.deliversAtOnce = false;
    ASSERT_EQ(capture.begin(), kOk);
    // The preview has half the scale of the frames, hence half their focal length. The 60 below is
    // half the width of a 120-pixel preview frame, where the first centre lies.
    const double pixelsPerDegree = capture.frameCamera.focalLength() / 2 * kDegree;
    for (int degrees = 0; degrees <= 120; degrees += 3) {
      ASSERT_EQ(capture.show(pose(degrees)).guidance, KAVRIN_GUIDANCE_NONE) << degrees;
      const Guide guide = guideOf(capture);
      ASSERT_NEAR((guide.centre.x - 60) / pixelsPerDegree, degrees, 1);
      // In other words the target stays between 3 and 31 degrees ahead of the camera. It may jump
      // forward when a still is taken, but must not fall behind.
      ASSERT_NEAR((guide.targets[0].x - guide.centre.x) / pixelsPerDegree, 17, 14);
    }
    EXPECT_EQ(capture.stills.size(), 6u);
  }
}

// A sweep that goes on well past the canvas's end, in an image sized for more than a full turn.
TEST(Capture, EndsAFullTurnOnLessAStillAndDrawsEveryStillThatItAskedFor) {
  struct Turn {
    WideShotDirection given, actual;
  };
  for (const auto& [given, actual] : {Turn{KAVRIN_DIRECTION_HORIZONTAL, kRight},
                                      {KAVRIN_DIRECTION_HORIZONTAL, kLeft},
                                      {KAVRIN_DIRECTION_LEFT_AND_RIGHT, kRight}}) {
    const bool bothSides = given == KAVRIN_DIRECTION_LEFT_AND_RIGHT;
    // More than a full turn is asked for, so the width checked below is the limit and not the
    // request.
    Capture capture({.direction = given, .sweepDegrees = 410});
    const double focal = capture.stillCamera.focalLength();
    const int32_t width = capture.param.dst_image.width, height = capture.param.dst_image.height;
    // A full turn, but for the still's width: its halves before the first centre and after the last.
    EXPECT_NEAR(width, 2 * kPi * focal - 480, 2);
    // The end is where the centre of the frame reaches the edge of the image. The focal length is
    // about 391 pixels and the width about 1976: from 240 pixels in, 1736 remain, or 254.4
    // degrees, and from the middle 988, or 144.8 degrees.
    const double endDegrees = (bothSides ? width / 2 : width - 240) / focal / kDegree;
    // The header's example: the focal length from the diagonal, 290 degrees of panorama, and so far a turn.
    EXPECT_NEAR(focal, 600 / (2 * std::tan(37.5 * kDegree)), 1e-9);
    EXPECT_NEAR(width / focal / kDegree, 290, 0.5);
    EXPECT_NEAR(endDegrees, bothSides ? 145 : 254.5, 0.5);
    ASSERT_EQ(capture.begin(), kOk);
    std::vector<int> stillDegrees;
    for (int degrees = 0; degrees <= 340; degrees += 3) {
      const Capture::Answer answer = capture.show(turnedTowards(actual, degrees));
      ASSERT_EQ(answer.status, kOk);
      const bool pastEnd = answer.guidance == KAVRIN_GUIDANCE_PAST_END;
      // Within a degree of the end either answer will do, as tracking is not exact. With the end
      // near 254.5 the frame at 255 is left open, while 252 must still be inside and 258 past it.
      EXPECT_TRUE(std::abs(degrees - endDegrees) < 1 || pastEnd == (degrees > endDegrees)) << degrees;
      // A negative id means that the frame asked for no still.
      if (answer.stillId >= 0) stillDegrees.push_back(degrees);
    }
    ASSERT_EQ(capture.end(), kOk);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
    ASSERT_EQ(stillDegrees.size(), capture.stills.size());
    // The last still must come close to the end but not after it, or the picture would stop short
    // or a still would be asked for in vain.
    EXPECT_GT(stillDegrees.back(), endDegrees - 30);
    EXPECT_LE(stillDegrees.back(), endDegrees);

    const kvr_swp_Image panorama = capture.panorama();
    const int32_t sign = actual == kLeft ? -1 : 1;
    // The column of the first frame's centre: the middle for both sides, otherwise half a still in
    // from the end where the sweep begins.
    const int32_t start = bothSides ? width / 2 : actual == kLeft ? width - 240 : 240;
    for (const int degrees : stillDegrees) {
      const int32_t centre = start + sign * truncateToInt32(focal * degrees * kDegree);
      // A patch 120 wide around the place where the still's centre belongs, over the middle half
      // of the height. Near the end the image cuts it: a still at 252 degrees lies around x = 1959
      // of 1976, which leaves some 77 columns, so at least 60 are demanded.
      const RectInt32 around =
          intersection({centre - 60, height / 4, centre + 60, 3 * height / 4}, boundsOf(&panorama));
      ASSERT_GE(widthOf(around), 60) << degrees;
      // Far round, the tracking has drifted by a pixel or two.
      EXPECT_GT((Likeness{panorama, around, focal}.near({start, height / 2})), 0.8) << degrees;
    }
    EXPECT_EQ(capture.finalize(), kOk);
  }
}

// Past the pole the latitude turns back, and only the count along the sweep shows that the camera has gone on.
TEST(Capture, AnUprightSweepEndsAtThePoleHoweverFarItTurns) {
  struct Upright {
    WideShotDirection direction;
    int32_t rotation;
  };
  for (const auto& [direction, rotation] : {Upright{kUp, 0}, {kDown, 0}, {kRight, 90}, {kLeft, 90}}) {
    Capture capture({.direction = direction, .rotation = rotation});
    ASSERT_EQ(capture.begin(), kOk);
    std::vector<double> stillDegrees;
    // Steps of 3.2 go from 89.6 to 92.8 and so miss 90 itself, where tracking could fall on either
    // side. Going on to 400 shows that the guidance stays past the end, even when the camera
    // points the way it started again.
    for (double degrees = 0; degrees <= 400; degrees += 3.2) {
      const Capture::Answer answer = capture.show(turnedTowards(direction, degrees));
      ASSERT_EQ(answer.status, kOk);
      ASSERT_EQ(answer.guidance == KAVRIN_GUIDANCE_PAST_END, degrees > 90) << rotation << " " << degrees;
      if (answer.stillId >= 0) stillDegrees.push_back(degrees);
    }
    EXPECT_EQ(capture.end(), kOk);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
    ASSERT_FALSE(stillDegrees.empty());
    EXPECT_GT(stillDegrees.back(), 60);
    EXPECT_LT(stillDegrees.back(), 90);
  }
}

// Sized by calcImageSize, a sweep in any direction asks for the stills and ends where the direction that it settles on
// does: also a level turn with the phone upright, which goes on past the pole of the frames' horizontal.
TEST(Capture, AnyDirectionGoesAsFarAsTheOneThatItSettlesOn) {
  struct Settled {
    WideShotDirection actual;
    int32_t rotation;
  };
  for (const Settled& way : {Settled{kUp, 90}, {kDown, 270}, {kRight, 90}, {kUp, 0}}) {
    SCOPED_TRACE(testing::Message() << way.actual << " " << way.rotation);
    // What the two runs are compared by. `pastEnd` is the angle of the first frame beyond the end,
    // and stays at -1 until there is one.
    struct Outcome {
      size_t stills;
      double pastEnd;
      int32_t length;
    };
    // Runs one whole capture, with the camera turning the same way whatever direction the capture
    // is given. It stops at the first frame past the end, so the stills counted are those asked
    // for up to there.
    const auto sweep = [&](WideShotDirection given) {
      Capture capture({.direction = given, .rotation = way.rotation, .sweepDegrees = 400});
      EXPECT_EQ(capture.begin(), kOk);
      Outcome outcome = {0, -1, 0};
      for (double degrees = 0; degrees <= 400 && outcome.pastEnd < 0; degrees += 3.2) {
        const Capture::Answer answer = capture.show(turnedTowards(way.actual, degrees));
        EXPECT_EQ(answer.status, kOk);
        if (answer.guidance == KAVRIN_GUIDANCE_PAST_END) outcome.pastEnd = degrees;
      }
      EXPECT_EQ(capture.end(), kOk);
      WideShotDirection direction;
      EXPECT_EQ(kavrin_WideShot_getCurrentDirection(&capture.handle, &direction), kOk);
      EXPECT_EQ(direction, way.actual);
      outcome.stills = capture.stills.size();
      const RectInt32 crop = capture.clippingRect();
      // Measured along the sweep as it lies in the finished picture: an upward sweep with a
      // rotation of 90 runs to the right, so it is the width that counts.
      outcome.length =
          capture::along(PointInt32{widthOf(crop), heightOf(crop)}, capture::rotateDirection(way.actual, way.rotation));
      return outcome;
    };
    const Outcome any = sweep(KAVRIN_DIRECTION_ANY), settled = sweep(way.actual);
    EXPECT_EQ(any.stills, settled.stills);
    // Comparing doubles exactly is sound here, since both runs add up the same steps.
    EXPECT_EQ(any.pastEnd, settled.pastEnd);
    EXPECT_GE(any.length, settled.length);
    EXPECT_GT(settled.length, 500);
  }
}

// The bytes of columns [from, from + count) of each row of each plane, for a 4:2:0 semi-planar image.
std::vector<uint8_t> columnsOf(const kvr_swp_Image& image, int32_t from, int32_t count) {
  std::vector<uint8_t> bytes;
  for (int plane = 0; plane < 2; ++plane) {
    // The chroma plane has half the rows, but as many bytes in each: its pairs are half as many
    // and two bytes long. The same byte range therefore fits both planes.
    for (int32_t y = 0; y < image.height >> plane; ++y) {
      const uint8_t* row = rowOf(&image, y, plane) + from;
      bytes.insert(bytes.end(), row, row + count);
    }
  }
  return bytes;
}

bool isBlack(const kvr_swp_Image& image, int32_t from, int32_t count) {
  const std::vector<uint8_t> bytes = columnsOf(image, from, count);
  // Luma takes one byte for each column and row, so the chroma starts after count * height bytes.
  // Black is 0 in luma and 128, the neutral value, in chroma.
  const auto chroma = bytes.begin() + static_cast<ptrdiff_t>(count) * image.height;
  return std::all_of(bytes.begin(), chroma, [](uint8_t y) { return y == 0; }) &&
         std::all_of(chroma, bytes.end(), [](uint8_t c) { return c == 128; });
}

// Laid out around their middles, images longer than a turn would have the first frame beyond the panorama's start.
TEST(Capture, ImagesLongerThanATurnShowTheWholeSweepFromItsStartAndAreBlackBeyond) {
  constexpr int32_t kShorter = 2400;  // Just short of the stills' turn, and of the frames' in the preview.
  for (const WideShotDirection direction : {kRight, kLeft}) {
    std::vector<double> expectedStills;
    std::vector<uint8_t> expectedPanorama, expectedPreview;
    // The shortest width must come first, as its run supplies what the longer ones are compared
    // with. The widths are multiples of 4, so the preview's columns match without rounding.
    for (const int32_t width : {kShorter, 2600, 8000, 20000}) {
      Capture capture({.direction = direction, .sweepDegrees = 120, .previewWidth = width / 4, .panoramaWidth = width});
      ASSERT_EQ(capture.begin(), kOk);
      std::vector<double> stillDegrees;
      for (int degrees = 0; degrees <= 120; degrees += 3) {
        const Capture::Answer answer = capture.show(turnedTowards(direction, degrees));
        ASSERT_EQ(answer.status, kOk);
        ASSERT_EQ(answer.guidance, KAVRIN_GUIDANCE_NONE) << width << " " << degrees;
        if (answer.stillId >= 0) stillDegrees.push_back(degrees);
      }
      ASSERT_EQ(capture.end(), kOk);
      // The sweep starts at the right-hand end of an image that it goes left in.
      const bool left = direction == kLeft;
      // For a width of 2600, a sweep to the left has its picture in columns 200 to 2599 and black
      // in 0 to 199; one to the right has its picture in 0 to 2399 and black from 2400 on.
      const int32_t start = left ? width - kShorter : 0, rest = left ? 0 : kShorter;
      const kvr_swp_Image panorama = capture.panorama(), preview = capture.preview();
      const std::vector<uint8_t> drawn = columnsOf(panorama, start, kShorter);
      const std::vector<uint8_t> shown = columnsOf(preview, start / 4, kShorter / 4);
      if (width == kShorter) {
        EXPECT_GE(stillDegrees.size(), 5u);
        expectedStills = stillDegrees;
        expectedPanorama = drawn;
        expectedPreview = shown;
        continue;
      }
      EXPECT_EQ(stillDegrees, expectedStills) << width;
      EXPECT_TRUE(drawn == expectedPanorama) << width;
      EXPECT_TRUE(shown == expectedPreview) << width;
      EXPECT_TRUE(isBlack(panorama, rest, width - kShorter)) << width;
      EXPECT_TRUE(isBlack(preview, rest / 4, (width - kShorter) / 4)) << width;
      const RectInt32 crop = capture.clippingRect();
      EXPECT_GT(widthOf(crop), 1000) << width;
      EXPECT_TRUE(contains({start, 0, start + kShorter, panorama.height}, crop)) << width;
    }
  }
}

TEST(Capture, SaysOnWhichSideOfTheLineTheCameraIsEvenAQuarterTurnOn) {
  Capture capture({.sweepDegrees = 200});
  capture.deliversAtOnce = false;
  ASSERT_EQ(capture.begin(), kOk);
  ASSERT_EQ(capture.pan(0, 90), kOk);
  // The order matters, since each frame is tracked from those before it: no step here is larger
  // than 6 degrees. A positive pitch is off the negative side. The values 8, 11 and 9 give the
  // same answer on the way out and on the way back from 15.
  const std::pair<int, WideShotGuidance> pitches[] = {{4, KAVRIN_GUIDANCE_NONE},
                                                      {8, KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE},
                                                      {11, KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE},
                                                      {15, KAVRIN_GUIDANCE_FAR_OFF_NEGATIVE_SIDE},
                                                      {9, KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE},
                                                      {3, KAVRIN_GUIDANCE_NONE},
                                                      {-3, KAVRIN_GUIDANCE_NONE},
                                                      {-9, KAVRIN_GUIDANCE_OFF_POSITIVE_SIDE},
                                                      {-15, KAVRIN_GUIDANCE_FAR_OFF_POSITIVE_SIDE}};
  for (const auto& [pitch, guidance] : pitches) {
    EXPECT_EQ(capture.show(pose(90, pitch)).guidance, guidance) << pitch;
  }
}

TEST(Capture, AnOpenDirectionHoldsItsStillsUntilTheEnd) {
  for (const WideShotDirection open : {KAVRIN_DIRECTION_HORIZONTAL, KAVRIN_DIRECTION_VERTICAL, KAVRIN_DIRECTION_ANY}) {
    Capture capture({.direction = open});
    ASSERT_EQ(capture.begin(), kOk);
    // Two degrees either way on both axes are too little to settle a direction, so the capture
    // must still report the open one, with an empty crop and its one still not yet given back.
    for (const double tremor : {0, 2, -2, 0}) ASSERT_EQ(capture.show(pose(tremor, tremor)).status, kOk);
    WideShotDirection direction;
    kavrin_WideShot_getCurrentDirection(&capture.handle, &direction);
    EXPECT_EQ(direction, open);
    EXPECT_EQ(capture.clippingRect(), RectInt32{});
    ASSERT_EQ(capture.stills.size(), 1u);
    EXPECT_EQ(capture.stills[0].erasures, 0);

    EXPECT_EQ(capture.end(), kOk);
    kavrin_WideShot_getCurrentDirection(&capture.handle, &direction);
    // Without a clear movement the end settles on up, even for a capture that was opened as
    // horizontal.
    EXPECT_EQ(direction, kUp);
    EXPECT_GT(widthOf(capture.clippingRect()), 240);
    EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  }
}

TEST(Capture, OnceAnOpenDirectionIsClearThePreviewTakesOnlyTheLeadingHalfOfEachFrame) {
  Capture capture({.direction = KAVRIN_DIRECTION_HORIZONTAL});
  ASSERT_EQ(capture.begin(), kOk);
  ASSERT_EQ(capture.pan(0, 15), kOk);
  const kvr_swp_Image preview = capture.preview();
  const PointInt32 centre = guideOf(capture).centre;
  // Both points lie well inside the 120-pixel preview frame, 20 pixels to either side of its
  // centre. The values are read before the next frame, because `preview` refers to the live
  // picture that this frame changes.
  const double behind = greyAt(preview, centre.x - 20, centre.y), ahead = greyAt(preview, centre.x + 20, centre.y);
  // A white frame marks the pixels that it is drawn over: those ahead must brighten, while those
  // behind must keep their exact value.
  ASSERT_EQ(capture.show(CameraFrame(240, 180, kFormatYvu420Semiplanar, 255), {}).status, kOk);
  EXPECT_EQ(greyAt(preview, centre.x - 20, centre.y), behind);
  EXPECT_GT(greyAt(preview, centre.x + 20, centre.y), ahead + 20);
}

TEST(Capture, WritesNothingToStandardOutputOrErrorButGivesTheDebugLogItsLines) {
  for (const bool withLog : {false, true}) {
    Capture capture({});
    std::string logged;
    // It captures nothing, so that it converts to a plain function pointer; the string to append
    // to arrives through `context`.
    const auto keep = [](void* context, const char* line) { *static_cast<std::string*>(context) += line; };
    // GoogleTest's capture swaps the descriptors, so the library's threads are caught too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LibraryStatus status = capture.initialize();
    if (withLog) status |= capture::setDebugLog(&capture.handle, keep, &logged);
    status |= kavrin_WideShot_start(&capture.handle) | capture.pan(0, 60) | capture.end() | capture.finalize();
    // Fetching the text also ends the redirection, so failures reported from here on reach the
    // real output.
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, kOk);
    EXPECT_GE(capture.stills.size(), 3u);
    // One check serves both runs: the line must be there with the log set and absent without it,
    // when the string stays empty.
    EXPECT_EQ(logged.starts_with("baseidx : 0  status:0, deform_flag:1\n"), withLog) << logged;
    EXPECT_EQ(logged.find("baseidx : 2  status:") != std::string::npos, withLog) << logged;
  }
}

TEST(Capture, TheSecondSensorServesUntilTheFirstHasSpoken) {
  Capture capture({});
  capture.frameCamera.scene = blankWall;
  ASSERT_EQ(capture.initialize() | kavrin_WideShot_start(&capture.handle), kOk);
  // In floats, as a phone's sensors give them.
  const auto sensed = [](Rotation rotation) {
    for (double& element : rotation) element = static_cast<float>(element);
    return rotation;
  };
  // Sends the readings in the order given, each a sensor and its yaw, then shows a frame and
  // returns how many degrees the guide's centre has moved from the start. The camera itself stays
  // at 0 throughout, so the movement comes from the sensors alone.
  const auto measureAfter = [&](std::initializer_list<std::pair<int32_t, double>> readings) {
    for (const auto& [sensor, yaw] : readings)
      EXPECT_EQ(kavrin_WideShot_setAngleMatrix(&capture.handle, sensed(pose(yaw)).data(), sensor), kOk);
    EXPECT_EQ(capture.show(cameraRotation(0)).status, kOk);
    return (guideOf(capture).centre.x - 60) / (capture.frameCamera.focalLength() / 2 * kDegree);
  };
  EXPECT_NEAR(measureAfter({{1, 100}}), 0, 1);
  // What is no rotation is refused and changes nothing: sensor 1 stays the reference.
  Rotation mirrored = pose(-50), scaled = pose(-50);
  // Negating one axis leaves the lengths and right angles intact but turns the determinant to -1,
  // so a check of orthogonality alone would let this matrix through.
  for (int row = 0; row < 3; ++row) mirrored[row * 3] = -mirrored[row * 3];
  for (double& element : scaled) element *= 1.01;
  // Both shears have a determinant of 1 and are caught only by their axes not being at right
  // angles. In the slight one the product of two rows is 0.002, so the tolerance must lie below
  // that, yet above the rounding of the floats that `sensed` produces.
  const Rotation sheared = {1, 0.5, 0, 0, 1, 0, 0, 0, 1}, slightlySheared = {1, 0.002, 0, 0, 1, 0, 0, 0, 1};
  const std::array refused{mirrored, scaled, sheared, slightlySheared};
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(kavrin_WideShot_setAngleMatrix(&capture.handle, refused[i].data(), 0), kErrorArgument) << i;
  const auto* self = static_cast<const capture::Instance*>(capture.handle);
  EXPECT_FALSE(self->sensor_matrix_set[0]);
  EXPECT_EQ(self->panorama.param.assistanceSlot, 1);
  // From 100 to 105 on sensor 1 makes 5 degrees, which shows that the refused matrices have not
  // moved the reference.
  EXPECT_NEAR(measureAfter({{1, 105}}), 5, 1);
  // Sensor 0 speaks for the first time. Its -50 becomes the new reference at the 5 degrees already
  // reached, so the change of sensor causes no jump.
  EXPECT_NEAR(measureAfter({{0, -50}, {1, 105}}), 5, 1);
  // Sensor 0 has moved on by 6 degrees, from -50 to -44, and 5 + 6 makes 11. Sensor 1 stayed at
  // 105, so following it would still give 5.
  EXPECT_NEAR(measureAfter({{0, -44}, {1, 105}}), 11, 1);
}

TEST(Capture, ASweepToBothSidesCompletesOnlyWithBoth) {
  // The names stay empty because these rows do not become test names.
  const Sweep sweeps[] = {{"", KAVRIN_DIRECTION_LEFT_AND_RIGHT, kRight, kRight},
                          {"", KAVRIN_DIRECTION_UP_AND_DOWN, kDown, kLeft, 90}};
  for (const Sweep& sweep : sweeps) {
    Capture capture({.direction = sweep.given, .rotation = sweep.rotation, .sweepDegrees = 130});
    ASSERT_EQ(capture.begin(), kOk);
    const auto completes = [&](int degrees) {
      return capture.show(turnedTowards(sweep.actual, degrees)).guidance == KAVRIN_GUIDANCE_COMPLETE;
    };
    for (int degrees = 0; degrees <= 39; degrees += 3) ASSERT_FALSE(completes(degrees));
    // Goes back over the first side before trying the other, so the tracking sees no jump and
    // ground already covered must not count as the second side.
    for (int degrees = 36; degrees > 0; degrees -= 4) ASSERT_FALSE(completes(degrees));
    bool complete = false;
    // Unlike ||, |= still calls `completes` once the result is true, so the remaining frames are
    // shown as well.
    for (int degrees = 0; degrees >= -39; degrees -= 3) complete |= completes(degrees);
    EXPECT_TRUE(complete);

    const Guide guide = guideOf(capture);
    const kvr_swp_Image panorama = capture.panorama();
    EXPECT_EQ(guide.count, 2);
    // A negative product means that the targets lie on opposite sides of the preview's middle. The
    // x coordinates serve for the vertical sweep too, since its rotation of 90 lays it out
    // horizontally.
    EXPECT_LT((guide.targets[0].x - capture.preview().width / 2) * (guide.targets[1].x - capture.preview().width / 2),
              0);
    ASSERT_EQ(capture.end(), kOk);
    EXPECT_GT(widthOf(capture.clippingRect()), 0.55 * panorama.width);
    const Likeness likeness = {panorama, capture.clippingRect(), capture.stillCamera.focalLength(), sweep.rotation};
    EXPECT_GT(likeness.near(capture::sizeOf(panorama) / 2), kShowsTheScene);
  }
}

// The mean luma of the part of the panorama that only the second still shows.
double brightnessOfDarkenedStill(uint32_t correction) {
  Capture capture({});
  EXPECT_EQ(capture.begin(), kOk);
  EXPECT_EQ(kavrin_WideShot_setBrightnessCorrection(&capture.handle, correction), kOk);
  capture.show(cameraRotation(0));
  // Changed after the first frame, so that frame is shown at full gain and the stills shot from
  // here on are darker.
  capture.stillCamera.gain = 0.8;
  EXPECT_EQ(capture.pan(3, 30) | capture.end(), kOk);
  const kvr_swp_Image panorama = capture.panorama();
  double sum = 0;
  for (int32_t y = 100; y < 260; ++y) {
    for (int32_t x = 470; x < 500; ++x) sum += greyAt(panorama, x, y);
  }
  return sum / (160 * 30);
}

TEST(Capture, BrightnessCorrectionLiftsADarkStillUnlessItIsOff) {
  // The margin is 2 levels of mean luma, so a mere rounding difference between the two runs does
  // not pass for a correction.
  EXPECT_GT(brightnessOfDarkenedStill(1), brightnessOfDarkenedStill(0) + 2);
}

TEST(Capture, FacesTravelWithTheNextStillOnly) {
  Capture capture({});
  ASSERT_EQ(capture.begin(), kOk);
  const RectInt32 face = {40, 100, 160, 220};
  ASSERT_EQ(capture.show(cameraRotation(0)).status, kOk);
  // Set between the first frame, which has already asked for its still, and the sweep that asks
  // for the other two. The counts below must therefore be 0, 1 and 0: neither the still before nor
  // the one after the next may carry the face.
  ASSERT_EQ(kavrin_WideShot_setFaceRect(&capture.handle, 1, &face), kOk);
  ASSERT_EQ(capture.pan(3, 51) | capture.end(), kOk);

  std::vector<int32_t> protectedCounts;
  for (const auto& still : static_cast<capture::Instance*>(capture.handle)->final_maker.blendMaskMaker.images)
    protectedCounts.push_back(std::ranges::count(still.solidRects, face));
  EXPECT_EQ(protectedCounts, (std::vector{0, 1, 0}));
}

TEST(Capture, TwelveMegapixelStillsPastTheEndFitTheWorkBuffer) {
#if !defined(__x86_64__) || defined(__clang__)
  GTEST_SKIP() << "too slow under emulation and sanitizers, and the heap's use is the same there";
#endif
  Capture capture({.frameSize = {640, 480}, .stillSize = {4000, 3000}, .sweepDegrees = 180});
  // The stills are enlarged frames, which is far quicker than shooting them.
  capture.stillCamera = capture.frameCamera;
  // Delivery is left to the loop below, which has to enlarge each still before handing it over.
  capture.deliversAtOnce = false;
  ASSERT_EQ(capture.begin(), kOk);
  for (int degrees = 0; degrees <= 220; degrees += 4) {
    if (capture.show(pose(degrees)).stillId < 0) continue;
    Capture::Still& still = capture.stills.back();
    // Puts a full-size buffer in the still's place and keeps the small picture as the source. The
    // fill of 128 leaves the chroma neutral, as only luma is copied.
    const CameraFrame small = std::exchange(still.pixels, CameraFrame(4000, 3000, kFormatYvu420Semiplanar, 128));
    for (int32_t y = 0; y < 3000; ++y) {
      // The scale is 4000 / 640 = 25 / 4, so each target pixel takes its nearest source at 4 / 25.
      // The last ones stay inside: 3999 * 4 / 25 is 639 and 2999 * 4 / 25 is 479.
      for (int32_t x = 0; x < 4000; ++x) rowOf(&still.pixels, y)[x] = rowOf(&small, y * 4 / 25)[x * 4 / 25];
    }
    ASSERT_EQ(capture.deliver(still), kOk);
  }
  EXPECT_EQ(capture.end(), kOk);
  // Shows that the picture really was filled to its end; a capture that stopped early would not
  // put the full load on the heap measured next.
  EXPECT_GT(capture.clippingRect().right, capture.panorama().width - 64);
  const uint32_t peak = kvr_swp_Heap2_getMaxUsedSize(&static_cast<capture::Instance*>(capture.handle)->env);
  EXPECT_LT(peak, 0.8 * kavrin_WideShot_getBufferSize(&capture.param)) << "leave room for fragmentation";
  EXPECT_EQ(capture.finalize(), kOk);
}

// The still worker takes part in its own loops, so on a phone's two cores the queue has one worker beside it: with two,
// its loops wait behind the tasks that occupy them, and a core stands idle through much of the end. A single processor
// keeps one worker, for the tasks begun beside the still worker's steps.
TEST(Capture, ItsWorkQueueCountsTheStillWorkerAndHasAWorkerForEachOtherProcessor) {
  for (const int given : {1, 2}) {
    // Narrowing the processors affects the calling thread and those it starts, so it is done in a
    // thread of its own and the later tests keep all of theirs.
    std::thread([given] {
      const cpu_set_t narrowed = narrowThisThread(given);
      // Counted from the set that was obtained, not taken from `given`, so the expectations also
      // hold on a machine with a single processor.
      const int processors = CPU_COUNT(&narrowed);
      Capture capture({});
      ASSERT_EQ(capture.begin(), kOk);
      const kvr_swp_Pel& pel = static_cast<capture::Instance*>(capture.handle)->pel;
      EXPECT_TRUE(pel.paramsInUse.callerTakesPart);
      // Two processors give one worker, and two with the caller counted. One processor would give
      // none, so the minimum keeps one there, and the total is again two.
      EXPECT_EQ(pel.workerCount, std::max(processors - 1, 1)) << processors << " processors";
      EXPECT_EQ(kvr_swp_Pel_getNumberOfWorkers(&pel), std::max(processors, 2));
      EXPECT_EQ(capture.finalize(), kOk);
    }).join();
  }
}

}  // namespace
