// The trackers and their histograms.
#include "face/tracking/histogram_tracker.h"
#include "finder_fixture.h"
#include "support/test_image.h"

namespace {

using YuvHist = kvr_swp_FaceTrackerLightYUVHist;

constexpr DrawnFace kFace = {{50, 56}, 40};

class Tracker : public FinderFixture {
 protected:
  // The kind is set before init, and the scan then gives the tracker its first face. A failed
  // ASSERT here leaves only this method, not the test that called it.
  void begin(FaceTrackType kind, const DrawnFace& face = kFace) {
    kvr_swp_FaceFinder_setTrackType(&finder, kind);
    ASSERT_EQ(init(), kOk);
    ASSERT_TRUE(isJust(detect(portraitOf({face})), face));
  }

  // Without a scan, which could find the face anew.
  std::vector<FaceFinderFace> track(const kvr_swp_Image& image) {
    EXPECT_EQ(kvr_swp_FaceFinder_start(&finder, &image, 0), kOk);
    return held();
  }

  // The id that the face is given, or 0.
  int32_t add(const kvr_swp_Image& image, int32_t x, int32_t y, int32_t size) {
    // A face that is dropped also returns kOk, so the id, which starts at 0, is the only sign of
    // it.
    FaceFinderFace face = {x, y, size, kFaceUpright};
    const FaceTrackerFrame frame = {&image, &finder.integral, &finder.classifier};
    EXPECT_EQ(kvr_swp_FaceTracker_addFace(&finder.tracker, &frame, &face), kOk);
    return face.id;
  }

  // A picture with no face in it, for misses and for adding faces by hand.
  const CameraFrame wall = portraitOf({});
};

TEST_F(Tracker, ObjectTrackersFollowAMovingFace) {
  for (const auto& [kind, stability] :
       {std::pair(kFaceTrackRedetect, true), {kFaceTrackHistogram, true}, {kFaceTrackHistogram, false}}) {
    kvr_swp_FaceFinder_setTrackValidateStep(&finder, -1);
    kvr_swp_FaceFinder_setTrackStability(&finder, stability);
    // Runs init again on the same finder, which restarts the ids at 1, while the settings made
    // just above stay in force.
    begin(kind);
    DrawnFace face = kFace;
    for (int step = 0; step < 10; ++step) {
      // Ten steps take the centre from (50, 56) to (100, 66), further than the face is wide.
      face.centre = face.centre + PointReal{5, 1};
      ASSERT_TRUE(isJust(track(portraitOf({face})), face)) << "kind " << kind << ", step " << step;
    }
    // The scan finds the face where the tracker already holds it, so the last face in the list is
    // still number 1.
    EXPECT_EQ(detect(portraitOf({face})).back().id, 1) << "a scan does not add it again";
  }
}

TEST_F(Tracker, WithoutTrackingEachImageHasNewFaces) {
  begin(kFaceTrackNone);
  const DrawnFace moved = {{100, 60}, 40};
  ASSERT_TRUE(isJust(detect(portraitOf({moved})), moved));
  // The ids go on counting although the first face was not kept.
  EXPECT_EQ(held().front().id, 2);
  EXPECT_TRUE(track(portraitOf({moved})).empty());
}

TEST_F(Tracker, AFaceThatComesNearerStaysCentred) {
  DrawnFace face = {{80, 60}, 24};
  begin(kFaceTrackRedetect, face);
  // Grows by 4 percent an image around a fixed centre: nine images, with sides from 24 to about
  // 32.9.
  for (; face.side < 34; face.side *= 1.04) ASSERT_TRUE(isJust(track(portraitOf({face})), face)) << face.side;
  const FaceFinderFace last = held().front();
  // Dividing by 2.0 keeps the half pixel of an odd size.
  EXPECT_NEAR(last.x + last.size / 2.0, face.centre.x, 2);
}

TEST_F(Tracker, AFaceIsLostWithItsColours) {
  begin(kFaceTrackHistogram);
  // At zero even the bare wall is match enough, which also keeps the face for the second half of
  // the test.
  kvr_swp_FaceFinder_setTrackThreshold(&finder, 0);
  EXPECT_EQ(track(wall).size(), 1u);
  kvr_swp_FaceFinder_setTrackThreshold(&finder, 1);
  EXPECT_TRUE(track(wall).empty());
}

TEST_F(Tracker, AFaceIsLostAtItsThirdMissInARowOrNot) {
  begin(kFaceTrackRedetect);
  const CameraFrame portrait = portraitOf({kFace});
  // Two misses, each followed by a hit. The hits do not reset the count, so the next wall is the
  // third miss.
  for (const CameraFrame* image : {&wall, &portrait, &wall, &portrait}) ASSERT_EQ(track(*image).size(), 1u);
  EXPECT_TRUE(track(wall).empty());
}

TEST_F(Tracker, RedetectsAtTheThirtiethImageAndEveryThirtyFirstAfter) {
  const CameraFrame small = portraitOf({}, {40, 40});
  ASSERT_EQ(init(), kOk);
  add(small, 8, 8, 24);
  // Counts the calls up to and including the one that loses the face. The misses fall at images
  // 30, 61 and 92, and the third ends the track; the limit of 200 only stops an endless loop.
  int32_t images = 1;
  while (images < 200 && !track(small).empty()) ++images;
  EXPECT_EQ(images, 30 + 31 + 31);
}

TEST_F(Tracker, DropsAFaceThatTouchesTheMiddleOfAnother) {
  kvr_swp_FaceFinder_setTrackType(&finder, kFaceTrackNone);
  ASSERT_EQ(init(), kOk);
  const auto sizeRange = [&] {
    std::pair<int32_t, int32_t> range;
    kvr_swp_FaceTracker_getMinimumFaceSize(&finder.tracker, &range.first);
    kvr_swp_FaceTracker_getMaximumFaceSize(&finder.tracker, &range.second);
    return range;
  };
  // With no faces the smallest size is above the largest, so the first face replaces both.
  EXPECT_EQ(sizeRange(), std::pair(32768, 0));
  // This square runs from 40 to 80. The four faces after it show that its middle starts 5 pixels
  // in: a left edge at 75 touches it and 76 does not, a bottom edge at 45 touches it and 44 does
  // not. Dropped faces use up no id.
  EXPECT_EQ(add(wall, 40, 40, 40), 1);
  EXPECT_EQ(add(wall, 75, 50, 20), 0);
  EXPECT_EQ(add(wall, 50, 25, 20), 0);
  EXPECT_EQ(add(wall, 76, 50, 20), 2);
  EXPECT_EQ(add(wall, 50, 24, 20), 3);
  EXPECT_EQ(sizeRange(), std::pair(20, 40));

  // The other way round, their middles do touch the first face's square.
  ASSERT_EQ(kvr_swp_FaceTracker_validate(&finder.tracker), kOk);
  ASSERT_EQ(held().size(), 1u);
  // Faces 2 and 3 overlap the first square by 4 pixels, enough for it to touch their middles, and
  // the first face is the one that stays.
  EXPECT_EQ(held().front().id, 1);
}

TEST_F(Tracker, ReadsNothingOutsideTheImage) {
  Random random;
  const TestImage noise(30, 30, kFormatYvu420Semiplanar, random), tiny(2, 2, kFormatYvu420Semiplanar, random);
  for (const FaceTrackType kind : {kFaceTrackRedetect, kFaceTrackHistogram}) {
    kvr_swp_FaceFinder_setTrackValidateStep(&finder, 2);
    kvr_swp_FaceFinder_setTrackThreshold(&finder, 0);
    kvr_swp_FaceFinder_setTrackType(&finder, kind);
    // Over the top left corner, over the bottom right corner, wholly outside, and of no size.
    for (const auto& [x, y, size] : {std::array{-20, -20, 30}, {20, 20, 90}, {200, 5, 24}, {5, 5, 0}}) {
      ASSERT_EQ(init(), kOk);
      EXPECT_EQ(add(noise, x, y, size), 1);
      // In the image of 2 by 2 even the parts that lay inside the noise are outside.
      for (const TestImage* image : {&noise, &tiny}) EXPECT_EQ(track(*image).size(), 1u);
    }
  }
}

class Histograms : public testing::Test {
 protected:
  Histograms() {
    // Both get the same settings, so that their bins correspond.
    for (YuvHist* histograms : {&reference, &candidate})
      kvr_swp_FaceTrackerLightYUVHist_init(histograms, 0, 2, 2, 2, 4);
  }

  // Counts the pixels of the top row only, stepping by one whole pixel from 0. It compiles the
  // histograms even if reading failed, so that they can still be compared.
  static LibraryStatus count(YuvHist* histograms, const kvr_swp_Image& row) {
    const LibraryStatus status =
        kvr_swp_FaceTrackerLightYUVHist_setA(histograms, &row, {0, kQ15One, row.width}, {0, kQ15One, 1}, nullptr);
    return status | kvr_swp_FaceTrackerLightYUVHist_compile(histograms);
  }

  static TestImage greys(const std::vector<int32_t>& lumas) {
    TestImage row(static_cast<int32_t>(lumas.size()), 1, kFormatRgb888);
    // The callback's x counts bytes, three to a pixel, and equal channels make the luma the value
    // given.
    row.fill([&](int32_t x, int32_t, int) { return lumas[x / 3]; });
    return row;
  }

  TestEnv env{1 << 20};
  Scoped<YuvHist> reference{&env}, candidate{&env};
};

TEST_F(Histograms, CompareOnAllBinsOrOnTheFullest) {
  ASSERT_EQ(count(&reference, greys({5, 5, 7, 7, 9, 9, 9, 1})) | count(&candidate, greys({5, 5, 5, 5, 9, 7, 7, 3})),
            kOk);
  // Fullest first: 9 occurs three times. 5 and 7 both occur twice, and the lower bin wins.
  EXPECT_TRUE(std::ranges::equal(reference.y.selectedBins(), std::array{9, 5}));
  int32_t score = 0;
  ASSERT_EQ(kvr_swp_FaceTrackerLightYUVHist_cor(&reference, &candidate, &score), kOk);
  EXPECT_EQ(score, kQ15One * 6 / 8);

  // Mode 0 adds the smaller counts: 2 + 2 + 1 = 5 over bins 5, 7 and 9, and 1 + 2 = 3 over the
  // fullest two. Mode 1 adds the differences: 2 + 0 + 2 + 1 + 1 = 6, and 2 + 2 = 4. Mode 2 gives
  // half of mode 1 here.
  for (const auto& [mode, overAll, overFullest] : {std::array{0, 5, 3}, {1, 6, 4}, {2, 3, 2}}) {
    // Set on the reference alone, whose mode decides the comparison.
    reference.y.comparison = FaceHistogramComparison{mode};
    std::pair<int32_t, int32_t> results;
    EXPECT_EQ(kvr_swp_FaceTrackerLightHist_cor(&reference.y, &candidate.y, &results.first) |
                  kvr_swp_FaceTrackerLightHist_cor2(&reference.y, &candidate.y, &results.second),
              kOk);
    EXPECT_EQ(results, std::pair(overAll, overFullest));
  }
  reference.y.comparison = FaceHistogramComparison{3};
  EXPECT_EQ(kvr_swp_FaceTrackerLightHist_cor2(&reference.y, &candidate.y, &score), kErrorGeneral);
}

TEST_F(Histograms, AColourHasTheSameBinsInRgbAndYuv) {
  for (const ImageFormat format :
       {kFormatBgr888, kFormatRgba8888, kFormatYuv422Vyuy, kFormatYuv420Semiplanar, kFormatYuv444Uvy}) {
    ASSERT_EQ(count(&reference, portraitOf({}, {2, 2}, format)), kOk);
    EXPECT_EQ(reference.y.counts[97], 2u) << format;
    // Luma has a bin for each value, while chroma values share bins in fours: 27 * 64 + 39 = 1767.
    // The count is 2 because one row of two pixels is read.
    EXPECT_EQ(reference.uv.counts[109 / 4 * 64 + 158 / 4], 2u) << format;
  }
}

TEST_F(Histograms, AnUnreadableImageMatchesNothing) {
  ASSERT_EQ(count(&candidate, greys({1, 2})), kOk);
  EXPECT_EQ(count(&reference, TestImage(2, 1, kFormatUint8)), kErrorUnsupported);
  // Starts at 1, so that the zero below must have been written by the call.
  int32_t score = 1;
  EXPECT_EQ(kvr_swp_FaceTrackerLightYUVHist_cor(&reference, &candidate, &score), kOk);
  EXPECT_EQ(score, 0);
}

}  // namespace
