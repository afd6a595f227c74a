// The two image makers on a flat canvas, where a frame's place is a plain shift and every pixel is known.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/engine/makers/final_maker.h"
#include "panorama/engine/makers/preview_maker.h"
#include "support/failing_allocation.h"
#include "support/placement.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

constexpr ImageFormat kFormat = kFormatYvu420Semiplanar;
constexpr int32_t kWidth = 160, kHeight = 128;
constexpr double kViewAngle = 61;

// The luma at a pixel of the canvas.
int wallAt(int32_t x, int32_t y) {
  return std::lround(128 + 40 * std::sin(x / 7.0) + 40 * std::cos(y / 5.0 + x / 31.0));
}

// Green is no skin, so the finder does not take the wall's waves for a face.
template <class Luma>
TestImage greenFrame(Luma luma) {
  constexpr int kGreenChroma = 90;
  TestImage frame(kWidth, kHeight, kFormat);
  frame.fill([&](int32_t x, int32_t y, int plane) { return plane == 0 ? luma(x, y) : kGreenChroma; });
  return frame;
}

// What is added to each column of a frame.
using Brightness = int (*)(int32_t x);
int asItIs(int32_t) { return 0; }

// What a frame with its corner at this pixel sees.
TestImage viewOfWall(PointInt32 corner, Brightness brightness = asItIs) {
  return greenFrame([&](int32_t x, int32_t y) { return wallAt(corner.x + x, corner.y + y) + brightness(x); });
}

// An output image, and the part of the canvas that it shows.
struct Window {
  static constexpr RectInt32 kRect = {-16, -16, 368, 144};

  int at(int32_t x, int32_t y) const { return image.at(x - kRect.left, y - kRect.top); }

  template <class Measure>
  double meanOver(const RectInt32& area, Measure measure) const {
    double sum = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
      for (int32_t x = area.left; x < area.right; ++x) sum += measure(at(x, y) - wallAt(x, y));
    }
    return sum / widthOf(area) / heightOf(area);
  }
  // One pixel out of place gives about 4.
  double errorIn(const RectInt32& area) const {
    return meanOver(area, [](int error) { return std::abs(error); });
  }
  double brightnessIn(const RectInt32& area) const { return meanOver(area, std::identity()); }

  TestImage image{widthOf(kRect), heightOf(kRect), kFormat};
};

RectInt32 inWindow(const RectInt32& rect) { return translated(rect, -Window::kRect.left, -Window::kRect.top); }

constexpr uint32_t kAllCorrections = kMakerDeform | kMakerColourCorrection | kMakerBlendMasks;
constexpr uint32_t kOneByOne = kMakerDeferred | kMakerIncremental;

struct FinalRig : Window {
  static constexpr int32_t kStillSpacing = 96;

  explicit FinalRig(uint32_t flags, bool windowMode = true) {
    maker.flags = flags;
    maker.windowMode = windowMode;
    maker.progressContext = &progress;
    maker.progress = [](void* list, int32_t q15) { static_cast<std::vector<int32_t>*>(list)->push_back(q15); };
    kvr_swp_Panorama4ImageMaker2_setOutputImage(&maker, &image);
    kvr_swp_Panorama4ImageMaker2_setOutputParam(&maker, nullptr, &kRect);
    EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_init(&store, kWidth, kHeight, 0, kViewAngle), kOk);
    EXPECT_EQ(init(), kOk);
  }

  LibraryStatus init() {
    return kvr_swp_Panorama4ImageMaker2_init(&maker, &store, kWidth, kHeight, kFormat, kProjectionPerspective, 0,
                                             kViewAngle);
  }

  // Each still lies to the right of the one before. Their ids are not their positions in the lists.
  LibraryStatus attach(Brightness brightness = asItIs, int32_t top = 0) {
    const auto left = static_cast<int32_t>(stills.size()) * kStillSpacing;
    const kvr_swp_Mvec8Real place = shiftBy(-left, -top);
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_add(&store, idAt(left), &place));
    stills.push_back(viewOfWall({left, top}, brightness));
    return kvr_swp_Panorama4ImageMaker2_attach(&maker, idAt(left), &stills.back());
  }
  static uint32_t idAt(int32_t left) { return 1000 - left; }

  LibraryStatus output() { return kvr_swp_Panorama4ImageMaker2_output(&maker); }

  // In canvas pixels.
  int32_t drawnUpTo() {
    RectInt32 rect;
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_getPImageClippingRect(&maker, &rect), kOk);
    return isEmpty(rect) ? 0 : rect.right;
  }

  TestEnv env{16 << 20};
  std::deque<TestImage> stills;
  std::vector<int32_t> progress;
  Scoped<kvr_swp_Panorama4CorrespondenceManager> store{&env};
  Scoped<kvr_swp_Panorama4ImageMaker2> maker{&env};
};

TEST(FinalMaker, DrawsTheSamePanoramaInEveryMode) {
  struct Mode {
    uint32_t flags;
    int outputs;
    std::vector<int32_t> progress;  // Of the last output.
  };
  const Mode modes[] = {{0, 1, {}},
                        {kMakerDeferred, 1, {6552, 13104, 19656, 24024, 28392, 32760}},
                        {kOneByOne, 3, {6552, 13104, 19656, 32760}}};
  for (const Mode& mode : modes) {
    for (const uint32_t corrections : {0u, kAllCorrections}) {
      for (const bool windowMode : {true, false}) {
        SCOPED_TRACE(testing::Message() << "flags " << (mode.flags | corrections) << ", window " << windowMode);
        FinalRig rig(mode.flags | corrections, windowMode);
        for (int still = 0; still < 3; ++still) ASSERT_EQ(rig.attach(), kOk);
        EXPECT_EQ(rig.drawnUpTo() > 0, mode.flags == 0);
        for (int output = 0; output < mode.outputs; ++output) {
          rig.progress.clear();
          ASSERT_EQ(rig.output(), kOk);
          const int lastDrawn = output + 3 - mode.outputs;
          EXPECT_NEAR(rig.drawnUpTo(), kWidth + lastDrawn * FinalRig::kStillSpacing - 8, 8);
        }
        EXPECT_EQ(rig.progress, mode.progress);
        ASSERT_EQ(rig.output(), kOk) << "one too many does no harm";

        RectInt32 clip, bounds;
        ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_getClippingRect(&rig.maker, &clip), kOk);
        ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_getBoundingRect(&rig.maker, &bounds), kOk);
        constexpr RectInt32 kInside = {16, 16, 336, 112};
        EXPECT_TRUE(contains(clip, inWindow(kInside)) && contains(bounds, clip));
        EXPECT_LT(rig.errorIn(kInside), corrections ? 2 : 0.1);
        EXPECT_LE(rig.at(100, -10), 16) << "black where no still lies";
      }
    }
  }
}

// The second still is brighter, so each pixel tells how much it has of either. The two agree only in a lane down the
// middle of the face, which draws the seam there.
TEST(FinalMaker, KeepsTheSeamOffTheCallersFaces) {
  constexpr int kBrighter = 20;
  constexpr PointInt32 kCorner = {FinalRig::kStillSpacing, 12};
  constexpr RectInt32 kFace = {12, 20, 48, 110}, kLeftCheek = {14, 40, 20, 90}, kRightCheek = {40, 40, 46, 90};
  for (const bool isFace : {false, true}) {
    FinalRig rig(kOneByOne | kMakerBlendMasks);
    ASSERT_EQ(rig.attach(), kOk);
    ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_setFaceRect(&rig.maker, isFace, &kFace), kOk);
    ASSERT_EQ(rig.attach([](int32_t x) { return x >= 26 && x < 34 ? 0 : kBrighter; }, kCorner.y), kOk);
    ASSERT_EQ(rig.output() | rig.output(), kOk);
    const auto brightnessIn = [&](const RectInt32& area) {
      return rig.brightnessIn(translated(area, kCorner.x, kCorner.y));
    };
    EXPECT_NEAR(brightnessIn(kRightCheek) - brightnessIn(kLeftCheek), isFace ? 0 : kBrighter, 3);
  }
}

TEST(FinalMaker, CorrectsColoursWhileThatIsOnThoughItWasOffForAnEarlierStill) {
  constexpr int kDarker = -20;
  for (const bool staysOn : {false, true}) {
    FinalRig rig(kOneByOne);
    ASSERT_EQ(rig.attach() | rig.output(), kOk);
    rig.maker.flags |= kMakerColourCorrection;
    ASSERT_EQ(rig.attach() | rig.output(), kOk);
    ASSERT_EQ(rig.attach([](int32_t) { return kDarker; }), kOk);
    if (!staysOn) rig.maker.flags &= ~kMakerColourCorrection;
    ASSERT_EQ(rig.output(), kOk);
    constexpr RectInt32 kMiddleOfOverlap = {208, 32, 240, 96};
    EXPECT_NEAR(rig.brightnessIn(kMiddleOfOverlap), staysOn ? 0 : kDarker / 2, 3);
  }
}

TEST(FinalMaker, GoesOnAfterAStillThatItCouldNotTake) {
  FinalRig rig(kOneByOne | kAllCorrections);
  const TestImage small(kWidth / 2, kHeight, kFormat), rgb(kWidth, kHeight, kFormatRgb888);
  EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&rig.maker, 1, &small), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&rig.maker, 1, &rgb), kErrorUnsupported);
  ASSERT_EQ(rig.attach(), kOk);
  ASSERT_EQ(rig.attach(), kOk);
  {
    const FailingAllocation failure(0);
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&rig.maker, 1, &rig.stills[0]), kErrorMemory);
  }
  for (int output = 0; output < 3; ++output) EXPECT_EQ(rig.output(), kOk);
  EXPECT_LT(rig.errorIn({16, 16, 240, 112}), 2);

  ASSERT_EQ(rig.init(), kOk);
  EXPECT_EQ(rig.drawnUpTo(), 0);
  EXPECT_LE(rig.at(100, 64), 16);
}

// With the corrections' loops, the small copies and the meshes shared out over a work queue, and with the last still
// corrected while the one before is drawn, not a byte changes: with an output after each still, or with all four
// waiting for theirs as the last comes. The third still is brighter, and the second lies a little off where its place
// says, so that it is bent.
TEST(FinalMaker, TheWorkQueueChangesNoByte) {
  for (const uint32_t flags : {kOneByOne | kAllCorrections, kMakerDeferred | kAllCorrections}) {
    std::vector<std::vector<uint8_t>> panoramas;
    std::vector<std::vector<int32_t>> progresses;
    struct Way {
      bool outputsWait, queued, lastAttached;
    };
    constexpr Way kWays[] = {{false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
                             {true, false, false},  {true, true, true},   {true, false, true}};
    for (const auto& [outputsWait, queued, lastAttached] : kWays) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", way " << panoramas.size());
      FinalRig rig(flags);
      Scoped<kvr_swp_Pel> pel(&rig.env);
      pel.params.numberOfWorkers = 4;
      if (queued) {
        ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
        rig.maker.workQueue = &pel;
      }
      for (int still = 0; still < 4; ++still) {
        const auto left = still * FinalRig::kStillSpacing;
        const kvr_swp_Mvec8Real place = shiftBy(-left, 0), offPlace = shiftBy(2, -1);
        ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(&rig.store, FinalRig::idAt(left), &place), kOk);
        if (still == 1) {
          ASSERT_EQ(
              kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(&rig.store, FinalRig::idAt(left), &offPlace),
              kOk);
        }
        rig.stills.push_back(viewOfWall({left, 0}, still == 2 ? [](int32_t x) { return 25 + x / 8; } : asItIs));
        ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&rig.maker, FinalRig::idAt(left), &rig.stills.back()), kOk);
        if (lastAttached && still == 3) kvr_swp_Panorama4ImageMaker2_endAttaching(&rig.maker);
        if (flags & kMakerIncremental && still > 0 && !outputsWait) {
          ASSERT_EQ(rig.output(), kOk);
        }
      }
      for (int output = outputsWait && flags & kMakerIncremental ? 4 : 1; output > 0; --output) {
        ASSERT_EQ(rig.output(), kOk);
      }
      if (lastAttached) {
        bool kept = true;
        EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&rig.maker, 1, &rig.stills[0], nullptr, &kept), kErrorState);
        EXPECT_FALSE(kept);
      }
      EXPECT_LT(rig.errorIn({16, 16, 336, 112}), 12);
      panoramas.push_back(pixelsOf(rig.image));
      progresses.push_back(rig.progress);
    }
    for (size_t way = 1; way < std::size(kWays); ++way) {
      const size_t plain = kWays[way].outputsWait ? 4 : 0;
      EXPECT_TRUE(panoramas[plain] == panoramas[way]) << way;
      EXPECT_EQ(progresses[plain], progresses[way]) << way;
    }
  }
}

// Where the last still will be drawn opaque over whole cells, the one before it is not drawn at the end, and no byte of
// the panorama changes: against the same stills corrected one at a time, in each direction and each family of pixel
// formats, with no work queue and with a queue of two workers (where those cells wait for the last still's cuts), and
// with one of four (where they are drawn unless its cuts are made by then). Before the last output the first two show
// what lay under those cells. The last still is brighter, so that it is drawn with colour offsets.
TEST(FinalMaker, LeavesWhatTheLastStillWillDrawOpaqueToIt) {
  struct Sweep {
    PointInt32 first, step;
  };
  constexpr Sweep kSweeps[] = {{{0, 0}, {96, 0}}, {{192, 0}, {-96, 0}}, {{0, 0}, {0, 8}}, {{0, 16}, {80, -8}}};
  constexpr ImageFormat kFormats[] = {kFormatYvu420Semiplanar, kFormatYuv420Planar, kFormatYuv422Semiplanar,
                                      kFormatYuv422Planar,     kFormatYuv422Uyvy,   kFormatRgb888,
                                      kFormatBgra8888};
  constexpr int32_t kStills = 3;
  // Workers, or 0 for none; and whether the stills are corrected one at a time.
  struct Way {
    int32_t workers;
    bool oneAtATime;
  };
  constexpr Way kWays[] = {{0, true}, {0, false}, {2, false}, {4, false}};

  for (const ImageFormat format : kFormats) {
    const FormatLayout& layout = layoutOf(format);
    for (const auto& [first, step] : kSweeps) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", step " << step.x << ", " << step.y);
      std::vector<uint8_t> drawn[std::size(kWays)], beforeTheLast[std::size(kWays)];
      for (size_t way = 0; way < std::size(kWays); ++way) {
        TestEnv env{16 << 20};
        Scoped<kvr_swp_Panorama4CorrespondenceManager> store{&env};
        Scoped<kvr_swp_Panorama4ImageMaker2> maker{&env};
        Scoped<kvr_swp_Pel> pel(&env);
        TestImage image(widthOf(Window::kRect), heightOf(Window::kRect), format);
        std::deque<TestImage> stills;
        maker.flags = kOneByOne | kAllCorrections;
        maker.windowMode = true;
        if (kWays[way].oneAtATime) maker.sideBySideStills = 1;
        if (kWays[way].workers > 0) {
          pel.params.numberOfWorkers = kWays[way].workers;
          ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
          maker.workQueue = &pel;
        }
        kvr_swp_Panorama4ImageMaker2_setOutputImage(&maker, &image);
        kvr_swp_Panorama4ImageMaker2_setOutputParam(&maker, nullptr, &Window::kRect);
        ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_init(&store, kWidth, kHeight, 0, kViewAngle), kOk);
        ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_init(&maker, &store, kWidth, kHeight, format, kProjectionPerspective, 0,
                                                    kViewAngle),
                  kOk);
        for (int32_t still = 0; still < kStills; ++still) {
          const PointInt32 corner = {first.x + step.x * still, first.y + step.y * still};
          const uint32_t id = 500 + still;
          const kvr_swp_Mvec8Real place = shiftBy(-corner.x, -corner.y);
          ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(&store, id, &place), kOk);
          TestImage& frame = stills.emplace_back(kWidth, kHeight, format);
          const int brightness = still + 1 == kStills ? 30 : 0;
          // Every byte follows the wall, shifted by the bytes and rows of the frame's corner in its plane.
          frame.fill([&](int32_t x, int32_t y, int plane) {
            const PlaneLayout& part = layout.plane[plane];
            const auto along = static_cast<int32_t>(part.rowBytes(corner.x) + x);
            return std::clamp(wallAt(along, static_cast<int32_t>(part.rows(corner.y) + y)) + brightness, 0, 255);
          });
          ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&maker, id, &frame), kOk);
          if (still + 1 == kStills) kvr_swp_Panorama4ImageMaker2_endAttaching(&maker);
          if (still > 0) {
            ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_output(&maker), kOk);
          }
          if (still + 1 == kStills) beforeTheLast[way] = pixelsOf(image);
        }
        ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_output(&maker), kOk);
        drawn[way] = pixelsOf(image);
      }
      // Cells are left only where the last still's mesh is built before the drawing starts. Without a queue it always
      // is; on a queue that depends on which of them is done first.
      for (size_t way = 1; way < std::size(kWays); ++way) {
        EXPECT_TRUE(drawn[way] == drawn[0]) << way;
        if (kWays[way].workers == 0) {
          EXPECT_FALSE(beforeTheLast[way] == beforeTheLast[0]) << way;
        }
      }
    }
  }
}

// The calibration says where the still lies against its preview frame.
// Reduced ahead of its attach, on the work queue or not, a still gets the small copy that attach makes, and its luma
// as the aligners shrink it, and its attach keeps it. A still attached without it gets a copy of its own.
TEST(FinalMaker, ReadsAStillOnceForItsSmallCopyAndItsLuma) {
  constexpr PointInt32 kSize = {1000, 730};  // Three still rows to a row of the copy, and a band left over.
  Random random;
  const TestImage stills[] = {TestImage(kSize.x, kSize.y, kFormat, random, 3),
                              TestImage(kSize.x, kSize.y, kFormat, random)};
  const RectInt32 whole = boundsOf(&stills[0]);
  std::vector<std::vector<uint8_t>> copies, lumas;
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "way " << way);
    TestEnv env{64 << 20};
    Scoped<kvr_swp_Panorama4CorrespondenceManager> store(&env);
    Scoped<kvr_swp_Panorama4ImageMaker2> maker(&env);
    Scoped<kvr_swp_Pel> pel(&env);
    pel.params.numberOfWorkers = 4;
    if (way == 2) {
      ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
      maker.workQueue = &pel;
    }
    maker.flags = kMakerDeferred | kMakerColourCorrection;
    ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_init(&store, kSize.x, kSize.y, 0, kViewAngle), kOk);
    ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_init(&maker, &store, kSize.x, kSize.y, kFormat, kProjectionPerspective, 0,
                                                kViewAngle),
              kOk);
    ASSERT_EQ(maker.scale, 3);
    Scoped<kvr_swp_Image> luma(&env);
    Scoped<kvr_swp_Panorama4ReducedStill> reduced(&env);
    if (way > 0) {
      ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_reduce(&maker, &stills[0], &luma, &reduced), kOk);
      EXPECT_EQ(reduced.shrunk.luma, &luma);
      EXPECT_EQ(reduced.shrunk.factor, maker.scale);
    } else {
      ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&luma, &stills[0], &whole, maker.scale), kOk);
    }
    lumas.push_back(pixelsOf(luma));
    for (uint32_t id : {1u, 2u}) {
      ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(&store, id, &kIdentityMotion), kOk);
      bool kept = false;
      ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_attach(&maker, id, &stills[id - 1], id == 1 ? &reduced : nullptr, &kept),
                kOk);
      EXPECT_TRUE(kept);
      copies.push_back(pixelsOf(maker.reducedImages.back()));
    }
    EXPECT_TRUE(isEmpty(boundsOf(&reduced.reduced)));  // Taken by its attach.
    const TestImage small(kSize.x / 2, kSize.y, kFormat);
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_reduce(&maker, &small, &luma, &reduced), kErrorArgument);
    EXPECT_EQ(reduced.shrunk.luma, nullptr);
  }
  for (const int way : {1, 2}) {
    EXPECT_TRUE(lumas[way] == lumas[0]) << way;
    EXPECT_TRUE(copies[2 * way] == copies[0]) << way;
    EXPECT_TRUE(copies[2 * way + 1] == copies[1]) << way;
  }
}

TEST(FinalMaker, ItsMeshFollowsTheCalibrationOnlyWithDeformation) {
  for (const uint32_t flags : {0u, uint32_t{kMakerDeform}}) {
    FinalRig rig(kMakerDeferred | flags);
    ASSERT_EQ(rig.attach(), kOk);
    ASSERT_EQ(rig.attach(), kOk);
    const uint32_t id = FinalRig::idAt(FinalRig::kStillSpacing);
    const kvr_swp_Mvec8Real calibration = shiftBy(5, -3);
    ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(&rig.store, id, &calibration), kOk);

    Scoped<kvr_swp_Panorama4WarpMesh> mesh(&rig.env);
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker2_buildWarpMesh(&rig.maker, &mesh, id + 1), kErrorGeneral);
    ASSERT_EQ(kvr_swp_Panorama4ImageMaker2_buildWarpMesh(&rig.maker, &mesh, id), kOk);
    const PointInt32 shift =
        flags ? PointInt32{5 - FinalRig::kStillSpacing, -3} : PointInt32{-FinalRig::kStillSpacing, 0};
    for (const PointInt32 point : {PointInt32{70, -10}, {177, 61}, {280, 140}})
      EXPECT_EQ(kvr_swp_Panorama4WarpMesh_trans(&mesh, point), (point + shift) * (1 << kRenderMeshFractionBits));
  }
}

struct PreviewRig : Window {
  explicit PreviewRig(bool windowMode, bool useRefreshMaps = true) {
    maker.windowMode = windowMode;
    maker.useRefreshMaps = useRefreshMaps;
    kvr_swp_Panorama4ImageMaker_setOutputImage(&maker, &image);
    kvr_swp_Panorama4ImageMaker_setOutputParam(&maker, nullptr, &kRect);
    EXPECT_EQ(init(), kOk);
  }

  LibraryStatus init() {
    return kvr_swp_Panorama4ImageMaker_init(&maker, kWidth, kHeight, kFormat, kProjectionPerspective, 0, kViewAngle);
  }

  void attach(int32_t left) {
    const TestImage frame = viewOfWall({left, 0});
    const kvr_swp_Mvec8Real place = shiftBy(-left, 0);
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker_attach(&maker, &frame, &place), kOk);
  }

  // With a white frame as the current one.
  void showAt(int32_t left) {
    const kvr_swp_Mvec8Real place = shiftBy(-left, 0);
    kvr_swp_Panorama4ImageMaker_setCurrentFrame(&maker, &white, &place);
    EXPECT_EQ(kvr_swp_Panorama4ImageMaker_output(&maker), kOk);
  }

  TestEnv env{4 << 20};
  TestImage white = greenFrame([](int32_t, int32_t) { return 255; });
  Scoped<kvr_swp_Panorama4ImageMaker> maker{&env};
};

constexpr RectInt32 kFirstFrame = {16, 16, 144, 112};

TEST(PreviewMaker, DrawsTheCurrentFrameOverTheCanvasAndWipesItOffAFreeOne) {
  for (const bool windowMode : {false, true}) {
    for (const bool useRefreshMaps : {false, true}) {
      SCOPED_TRACE(testing::Message() << "window " << windowMode << ", maps " << useRefreshMaps);
      PreviewRig rig(windowMode, useRefreshMaps);
      rig.attach(0);
      ASSERT_EQ(kvr_swp_Panorama4ImageMaker_output(&rig.maker), kOk);
      EXPECT_LT(rig.errorIn(kFirstFrame), 0.1);
      rig.maker.drawCurrent = false;
      rig.showAt(0);
      EXPECT_LT(rig.errorIn(kFirstFrame), 0.1);

      rig.maker.drawCurrent = true;
      rig.showAt(80);
      EXPECT_LT(rig.errorIn({16, 16, 64, 112}), 0.1);
      EXPECT_GT(rig.brightnessIn({96, 16, 144, 112}), 50);
      EXPECT_GT(rig.at(180, 64), 120) << "also where nothing is stitched";

      // A canvas that lies in the image has no other copy of its pixels.
      rig.showAt(200);
      EXPECT_EQ(rig.errorIn(kFirstFrame) < 0.1, !windowMode);
      EXPECT_EQ(rig.at(180, 64) <= 16, !windowMode);
    }
  }
}

TEST(PreviewMaker, ItsRefreshMapsSpareAllButNewCellsAndThoseUnderTheLastOverlay) {
  constexpr uint8_t kScribble = 77;
  PreviewRig rig(false);
  rig.attach(0);
  rig.showAt(0);
  rig.image.fillWith(kScribble);
  rig.maker.drawCurrent = false;
  rig.showAt(0);
  EXPECT_LT(rig.errorIn(kFirstFrame), 0.1);
  EXPECT_EQ(rig.at(300, 64), kScribble);

  rig.attach(160);
  rig.showAt(0);
  EXPECT_LT(rig.errorIn(translated(kFirstFrame, 160, 0)), 0.1);
  EXPECT_EQ(rig.at(360, 64), kScribble);
}

TEST(PreviewMaker, StitchesOnlyTheCurrentRectangleUntilThatIsCleared) {
  PreviewRig rig(true);
  const RectInt32 rightHalf = {kWidth / 2, 0, kWidth, kHeight};
  kvr_swp_Panorama4ImageMaker_setCurrentRect(&rig.maker, &rightHalf);
  rig.attach(0);
  EXPECT_LE(rig.at(40, 64), 16);
  EXPECT_LT(rig.errorIn({96, 16, 144, 112}), 0.1);

  kvr_swp_Panorama4ImageMaker_setCurrentRect(&rig.maker, nullptr);
  rig.attach(0);
  EXPECT_LT(rig.errorIn(kFirstFrame), 0.1);
}

TEST(PreviewMaker, PlacesPointsAndRectanglesInTheReducedImage) {
  PreviewRig rig(true);
  const kvr_swp_Mvec8Real initial = shiftBy(0, -20), place = shiftBy(-100, 0);
  kvr_swp_Panorama4ImageMaker_setInitialMvec(&rig.maker, &initial);
  rig.maker.reduction = 2;
  ASSERT_EQ(rig.init(), kOk);
  PointInt32 centre;
  ASSERT_EQ(kvr_swp_Panorama4ImageMaker_transform(&rig.maker, &centre, &place, PointInt32{80, 64} * kQ15One), kOk);
  EXPECT_EQ(centre, (PointInt32{(100 + 80) / 2 + 16, (20 + 64) / 2 + 16}) * kQ15One);

  // The frame lies from (50, 10) to (130, 74), and the cells are 16 pixels wide.
  rig.attach(100);
  RectInt32 bounds, clip;
  ASSERT_EQ(kvr_swp_Panorama4ImageMaker_getBoundingRect(&rig.maker, &bounds), kOk);
  ASSERT_EQ(kvr_swp_Panorama4ImageMaker_getClippingRect(&rig.maker, &clip), kOk);
  EXPECT_EQ(bounds, inWindow({48, 0, 144, 80}));
  EXPECT_EQ(clip, inWindow({64, 16, 128, 64}));
  kvr_swp_Panorama4ImageMaker_setOutputParam(&rig.maker, nullptr, nullptr);
  EXPECT_EQ(kvr_swp_Panorama4ImageMaker_getClippingRect(&rig.maker, &clip), kErrorUnsupported);
}

}  // namespace
