// The scan plan, and the whole finder with its trained model.
#include "concurrent/kvr_swp_pel.h"
#include "face/still_faces.h"
#include "finder_fixture.h"
#include "support/failing_allocation.h"
#include "support/test_image.h"

namespace {

using Finder = FinderFixture;
using Numbers = std::vector<int32_t>;

constexpr DrawnFace kFace = {{90, 62}, 44};

Numbers columnOf(const FaceScanPlan& plan, const int32_t* values) { return {values, values + plan.count}; }

int32_t valueOf(const kvr_swp_FaceFinder& finder, LibraryStatus (*getter)(const kvr_swp_FaceFinder*, int32_t*)) {
  int32_t value = -1;
  EXPECT_EQ(getter(&finder, &value), kOk);
  return value;
}

TEST_F(Finder, PlansSizesDownToWhereTheFrameNeedsTiles) {
  ASSERT_EQ(init(640, 480), kOk);
  const FaceScanPlan& plan = finder.plan;
  EXPECT_EQ(columnOf(plan, plan.sizes),
            (Numbers{480, 417, 363, 316, 275, 239, 208, 181, 157, 137, 119, 103, 90, 78, 68, 59, 51, 44, 38}));
  EXPECT_EQ(columnOf(plan, plan.ratios), (Numbers{16, 16, 16, 16, 8, 8, 8, 8, 8, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2}));
  EXPECT_EQ(plan.steps[0], 76);
  EXPECT_EQ(plan.tiles[18], (RectInt32{0, 0, 640, 480}));
  EXPECT_EQ(valueOf(finder, kvr_swp_FaceFinder_getMinDetectRatio), 2594);
  EXPECT_EQ(valueOf(finder, kvr_swp_FaceFinder_getMinDetectSize), 38);

  kvr_swp_FaceFinder_setAccuracy(&finder, kFaceAccuracyFinest);
  ASSERT_EQ(init(4160, 3120), kOk);
  EXPECT_EQ(plan.count, 19) << "only clear makes it plan again";

  kvr_swp_FaceFinder_setAccuracy(&finder, kFaceAccuracyNormal);
  ASSERT_EQ(kvr_swp_FaceFinder_clear(&finder) | init(4160, 3120), kOk);
  ASSERT_EQ(plan.count, 17);
  EXPECT_EQ((Numbers{plan.ratios[0], plan.steps[0], plan.sizes[16], plan.ratios[16]}), (Numbers{128, 493, 333, 16}));
}

TEST_F(Finder, LittleMemoryCutsTheFrameIntoOverlappingTiles) {
  kvr_swp_FaceFinder_setMemoryPreference(&finder, kFaceMemorySmall);
  ASSERT_EQ(init(640, 480), kOk);
  ASSERT_EQ(finder.plan.count, 34);
  const RectInt32 tiles[] = {{0, 0, 396, 316}, {0, 240, 396, 480}, {320, 0, 640, 316}, {320, 240, 640, 480}};
  for (int32_t index = 0; index < 20; ++index) {
    EXPECT_EQ(finder.plan.tiles[14 + index], tiles[index / 5]);
    EXPECT_EQ(finder.plan.sizes[14 + index], (Numbers{68, 59, 51, 44, 38})[index % 5]);
  }
  const DrawnFace onTheBorder = {{325, 236}, 46};
  EXPECT_TRUE(isJust(detect(portraitOf({onTheBorder}, {640, 480})), onTheBorder));

  for (const FaceFinderMemoryPreference roomy : {kFaceMemoryLarge, FaceFinderMemoryPreference{0}}) {
    kvr_swp_FaceFinder_setMemoryPreference(&finder, roomy);
    ASSERT_EQ(kvr_swp_FaceFinder_clear(&finder) | kvr_swp_FaceFinder_setMinDetectSize(&finder, 19), kOk);
    ASSERT_EQ(init(640, 480), kOk);
    EXPECT_EQ(finder.plan.tiles[finder.plan.count - 1], (RectInt32{0, 0, 640, 480}));
  }
}

TEST_F(Finder, FindsAFaceOfAnySizeAndTurn) {
  kvr_swp_FaceFinder_setTrackType(&finder, kFaceTrackNone);
  ASSERT_EQ(init(), kOk);
  for (int32_t turns = 0; turns < face::kTurnCount; ++turns) {
    for (const double side : {26, 44, 70}) {
      const DrawnFace drawn = {{75.0 + 3 * turns, 60}, side, turns};
      EXPECT_TRUE(isJust(detect(portraitOf({drawn})), drawn)) << "side " << side << ", turns " << turns;
    }
  }
  EXPECT_TRUE(detect(SimulatedCamera{.width = 160, .height = 120}.shoot(cameraRotation(0))).empty());
}

TEST_F(Finder, FindsAFaceInEachFamilyOfFormats) {
  for (const ImageFormat format :
       {kFormatRgb888, kFormatArgb8888, kFormatYuv422Uyvy, kFormatYuv420Planar, kFormatYuv444Vuy}) {
    ASSERT_EQ(init(), kOk);
    EXPECT_TRUE(isJust(detect(portraitOf({kFace}, {160, 120}, format)), kFace)) << format;
  }
  const TestImage reversed(160, 120, kFormatBgr888);
  EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &reversed), kErrorUnsupported);
}

TEST_F(Finder, ABlueFaceIsFoundOnlyWithoutColour) {
  CameraFrame blue = portraitOf({kFace});
  blue.format = kFormatYuv420Semiplanar;
  ASSERT_EQ(init(), kOk);
  EXPECT_TRUE(detect(blue).empty());
  kvr_swp_FaceFinder_setUseColorMode(&finder, false);
  EXPECT_TRUE(isJust(detect(blue), kFace));
}

TEST_F(Finder, SettingsNarrowTheSearch) {
  const CameraFrame portrait = portraitOf({kFace});
  using Setting = LibraryStatus (*)(kvr_swp_FaceFinder*);
  static constexpr RectInt32 kAround = {50, 20, 130, 100}, kBeside = {0, 0, 20, 20};
  const std::pair<Setting, size_t> cases[] = {
      {[](auto* self) { return kvr_swp_FaceFinder_setSearchArea(self, &kAround); }, 1},
      {[](auto* self) { return kvr_swp_FaceFinder_setSearchArea(self, &kBeside); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setMinDetectSize(self, 80); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setMaxDetectSize(self, 24); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setMaxDetectSize(self, 10); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setInclinationType(self, kFaceTopLeft | kFaceTopRight); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setSearchAroundCount(self, 9); }, 0},
      {[](auto* self) { return kvr_swp_FaceFinder_setAccuracy(self, kFaceAccuracyUnfiltered); }, 1},
      {[](auto* self) { return kvr_swp_FaceFinder_setFactor(self, 30000, 4000); }, 1}};
  for (const auto& [apply, count] : cases) {
    Scoped<kvr_swp_FaceFinder> fresh(&env);
    ASSERT_EQ(apply(&fresh) | kvr_swp_FaceFinder_init(&fresh, 160, 120), kOk);
    ASSERT_EQ(kvr_swp_FaceFinder_detect(&fresh, &portrait), kOk);
    EXPECT_EQ(static_cast<size_t>(valueOf(fresh, kvr_swp_FaceFinder_getFaceNum)), count);
  }
}

TEST_F(Finder, CompilingChangesNoAnswer) {
  const CameraFrame portrait = portraitOf({kFace});
  ASSERT_EQ(init(), kOk);
  const std::vector<FaceFinderFace> usual = detect(portrait);
  for (const int32_t words : {0, 1 << 20}) {
    ASSERT_EQ(init() | kvr_swp_FaceFinderCascadeTreeSC_setFastMaxLength(&finder.tree, words), kOk);
    EXPECT_EQ(detect(portrait), usual);
  }
}

TEST_F(Finder, HoldsTenFacesAtMost) {
  std::vector<DrawnFace> crowd;
  for (int32_t index = 0; index < 12; ++index) crowd.push_back({{30.0 + index % 4 * 56, 32.0 + index / 4 * 56}, 28});
  ASSERT_EQ(init(232, 176), kOk);
  const std::vector<FaceFinderFace> faces = detect(portraitOf(crowd, {232, 176}));
  ASSERT_EQ(faces.size(), 10u);
  FaceFinderFace untouched = faces.back();
  EXPECT_EQ(untouched.id, valueOf(finder, kvr_swp_FaceFinder_getMaxTrackNum));
  EXPECT_EQ(kvr_swp_FaceFinder_getFace(&finder, 10, &untouched), kOk);
  EXPECT_EQ(untouched, faces.back());

  ASSERT_EQ(kvr_swp_FaceFinder_clear(&finder), kOk);
  EXPECT_EQ(held(), faces);
  ASSERT_EQ(kvr_swp_FaceFinder_clearTracker(&finder), kOk);
  EXPECT_TRUE(held().empty());
}

// The block repeated across and down, in its semi-planar format.
CameraFrame tiled(const CameraFrame& block, int32_t across, int32_t down) {
  CameraFrame image(block.width * across, block.height * down, block.format);
  for (int32_t plane = 0; plane < 2; ++plane) {
    const int32_t rows = block.height >> plane;
    for (int32_t y = 0; y < rows * down; ++y) {
      for (int32_t x = 0; x < across; ++x) {
        std::copy_n(block.plane[plane] + ptrdiff_t{y % rows} * block.pitch[plane], block.width,
                    image.plane[plane] + ptrdiff_t{y} * image.pitch[plane] + x * block.width);
      }
    }
  }
  return image;
}

// Each entry's records, in order, and the faces held at the end.
std::vector<std::vector<FaceFinderFace>> recordsOf(kvr_swp_FaceFinder* finder, const kvr_swp_Image& image) {
  std::vector<std::vector<FaceFinderFace>> records;
  EXPECT_EQ(kvr_swp_FaceFinder_init(finder, image.width, image.height), kOk);
  EXPECT_EQ(kvr_swp_FaceFinder_start(finder, &image, 0), kOk);
  int32_t next;
  for (bool more = true; more;) {
    EXPECT_EQ(kvr_swp_FaceFinder_process(finder, &next, &more), kOk);
    const std::span<const FaceFinderFace> found = finder->classifier.found();
    records.emplace_back(found.begin(), found.end());
  }
  int32_t count = 0;
  kvr_swp_FaceFinder_getFaceNum(finder, &count);
  records.emplace_back(count);
  for (int32_t index = 0; index < count; ++index) kvr_swp_FaceFinder_getFace(finder, index, &records.back()[index]);
  return records;
}

// Faces of several sizes and turns, a crowd whose windows overlap, and one so dense that a row's windows fill the
// records, after which the scan goes on alone.
TEST_F(Finder, AWorkQueueFindsTheSameFacesInTheSameOrder) {
  std::vector<DrawnFace> crowd;
  for (int32_t index = 0; index < 12; ++index) crowd.push_back({{30.0 + index % 4 * 56, 32.0 + index / 4 * 56}, 28});
  const std::vector<DrawnFace> four = {{{25, 25}, 36}, {{75, 25}, 36}, {{25, 75}, 36}, {{75, 75}, 36}};
  const struct {
    CameraFrame image;
    int32_t smallestFace;
  } cases[] = {{portraitOf({{{60, 50}, 70, 1}, {{130, 80}, 26, 3}, {{40, 100}, 30}}), kvr_swp_FaceFinder::kAutomatic},
               {portraitOf(crowd, {232, 176}), kvr_swp_FaceFinder::kAutomatic},
               {tiled(portraitOf(four, {100, 100}), 24, 14), 38}};
  TestEnv queueEnv(kvr_swp_Pel_getBufferSize());
  Scoped<kvr_swp_Pel> queue(&queueEnv);
  queue.params.numberOfWorkers = 4;
  ASSERT_EQ(kvr_swp_Pel_init(&queue), kOk);
  for (const auto& [image, smallestFace] : cases) {
    TestEnv alone(16 << 20), shared(16 << 20);
    Scoped<kvr_swp_FaceFinder> serial(&alone), spread(&shared);
    for (kvr_swp_FaceFinder* each : std::array<kvr_swp_FaceFinder*, 2>{&serial, &spread}) {
      kvr_swp_FaceFinder_setMinDetectSize(each, smallestFace);
      kvr_swp_FaceFinder_setMemoryPreference(each, kFaceMemoryLarge);
    }
    spread.workQueue = &queue;
    const auto expected = recordsOf(&serial, image);
    EXPECT_EQ(recordsOf(&spread, image), expected) << image.width << " x " << image.height;
    EXPECT_FALSE(expected.back().empty());
  }
}

TEST_F(Finder, StepsThroughTheCallersPlan) {
  const CameraFrame portrait = portraitOf({kFace});
  int32_t sizes[] = {100, 44, 0};
  const FaceScanPlan plan = {3, sizes};
  ASSERT_EQ(init() | kvr_swp_FaceFinder_setParameters(&finder, &plan), kOk);
  ASSERT_EQ(kvr_swp_FaceFinder_start(&finder, &portrait, 4), kOk);
  int32_t next = 0;
  bool more = false;
  ASSERT_EQ(kvr_swp_FaceFinder_process(&finder, &next, &more), kOk);
  EXPECT_EQ(std::pair(next, more), std::pair(2, true));
  EXPECT_TRUE(isJust(held(), kFace));
  ASSERT_EQ(kvr_swp_FaceFinder_process(&finder, &next, &more), kOk);
  EXPECT_EQ(std::pair(next, more), std::pair(3, false));
  EXPECT_EQ(kvr_swp_FaceFinder_start(&finder, &portrait, -1), kErrorArgument);
}

TEST_F(Finder, ClipsOrRefusesABadEntry) {
  const CameraFrame portrait = portraitOf({kFace});
  struct {
    int32_t size, ratio, step;
    RectInt32 tile;
    LibraryStatus status;
  } entries[] = {{44, 2, 5, {-50, -50, 999, 999}, kOk},           {44, 2, 5, {500, 500, 400, 600}, kOk},
                 {44, 1, 5, {0, 0, 160, 120}, kErrorUnsupported}, {44, 0, 5, {0, 0, 160, 120}, kErrorState},
                 {44, 2, 0, {0, 0, 160, 120}, kErrorState},       {-4, 2, 5, {0, 0, 160, 120}, kErrorState}};
  ASSERT_EQ(init(), kOk);
  for (auto& entry : entries) {
    const FaceScanPlan plan = {1, &entry.size, &entry.ratio, &entry.step, &entry.tile};
    ASSERT_EQ(kvr_swp_FaceFinder_setParameters(&finder, &plan), kOk);
    EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &portrait), entry.status);
    int32_t next;
    bool more;
    EXPECT_EQ(kvr_swp_FaceFinder_process(&finder, &next, &more), kErrorState) << "the plan is over";
  }
  EXPECT_TRUE(isJust(held(), kFace));
}

TEST_F(Finder, DoesNotScanAfterAFailedInit) {
  const CameraFrame portrait = portraitOf({});
  const auto expectRefusal = [&](LibraryStatus status, LibraryStatus expected) {
    EXPECT_EQ(status, expected);
    EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &portrait), kErrorState);
  };
  expectRefusal(kOk, kOk);
  expectRefusal(init(0, 120), kErrorArgument);
  kvr_swp_FaceFinder_setAccuracy(&finder, FaceFinderAccuracy{6});
  expectRefusal(init(), kErrorState);
  kvr_swp_FaceFinder_setFactor(&finder, 32767, 5000);
  expectRefusal(init(), kErrorState);
  kvr_swp_FaceFinder_setFactor(&finder, 28000, 5000);
  kvr_swp_FaceFinder_setTrackType(&finder, FaceTrackType{3});
  expectRefusal(init(), kErrorArgument);
}

TEST_F(Finder, TakesImagesOfAnySizeWithinItsBuffer) {
  Random random;
  ASSERT_EQ(init(64, 64), kOk);
  for (const PointInt32 size :
       {PointInt32{1, 1}, {2, 1}, {1, 45}, {18, 19}, {19, 19}, {20, 20}, {21, 23}, {39, 41}, {77, 76}, {700, 21}}) {
    for (const ImageFormat format : {kFormatYvu420Semiplanar, kFormatYuv422Yuyv, kFormatRgb565, kFormatUint8}) {
      const TestImage noise(size.x, size.y, format, random);
      TestEnv own(kvr_swp_FaceFinder_getBufferSize(size.x, size.y));
      EXPECT_EQ(face::forEachFaceIn(&noise, &own, [](const FaceFinderFace&) {}), kOk) << size.x << " x " << size.y;
      EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &noise), kOk) << "planned for another size";
    }
  }
  // The most samples that a frame's smallest windows can have.
  const CameraFrame largest(418, 313, kFormatYvu420Semiplanar);
  TestEnv own(kvr_swp_FaceFinder_getBufferSize(largest.width, largest.height));
  EXPECT_EQ(face::forEachFaceIn(&largest, &own, [](const FaceFinderFace&) {}), kOk);
}

TEST_F(Finder, ReportsEveryFailedAllocation) {
  const CameraFrame portrait = portraitOf({{{22, 22}, 24}}, {44, 44});
  failEachAllocation([&](const FailingAllocation& failure) {
    Scoped<kvr_swp_FaceFinder> fresh(&env);
    kvr_swp_FaceFinder_setMaxTrackNum(&fresh, 2);
    const LibraryStatus ready = kvr_swp_FaceFinder_init(&fresh, portrait.width, portrait.height);
    const LibraryStatus search = kvr_swp_FaceFinder_detect(&fresh, &portrait);
    if (failed(ready)) {
      EXPECT_EQ(std::pair(ready, search), std::pair(kErrorMemory, kErrorState));
    } else {
      EXPECT_EQ(search, failure.reached() ? kErrorMemory : kOk);
      EXPECT_TRUE(failure.reached() || valueOf(fresh, kvr_swp_FaceFinder_getFaceNum) == 1);
    }
  });
}

}  // namespace
