/*
 * Checks what a sweep reports about its stills and how it saves and restores them. Stills are
 * either placed by hand through the loaded motions, which stand in for tracked poses, or gathered
 * by a pan. The expected coverage and fill ratio are worked out separately from the camera's
 * geometry. Alignment data is loaded back into the sweep that wrote it, which must then render the
 * same bytes, and damaged data must leave that sweep as it was.
 */
#include "panorama/engine/sweep_outputs/results.h"

#include <gtest/gtest.h>

#include "panorama/engine/sweep_outputs/outputs.h"
#include "panorama/engine/sweep_rig.h"
#include "support/failing_allocation.h"

namespace {

// A sweep whose stills lie exactly at the given poses.
struct PlacedRig : SweepRig {
  // The camera is set before start(), which reads it, and trueMotion() needs the started sweep.
  // Each show() selects one still and one motion is added for it, so the two lists stay paired by
  // position.
  explicit PlacedRig(const std::vector<Rotation>& poses) {
    camera = {.width = 64, .height = 48, .viewAngle = 60};
    EXPECT_EQ(start(), kOk);
    for (const Rotation& rotation : poses) {
      show(pose(0), 1);
      const engine::Motion motion = trueMotion(rotation);
      kvr_swp_ArrayList_add(&sweep.loadedMotions, &motion);
    }
  }
};

std::vector<std::byte> alignmentDataOf(const kvr_swp_Panorama4& sweep) {
  int32_t size;
  EXPECT_EQ(kvr_swp_Panorama4_getAlignmentDataSize(&sweep, &size), kOk);
  std::vector<std::byte> block(size);
  // One byte too few must be refused, so the reported size is the least that will do.
  EXPECT_EQ(kvr_swp_Panorama4_getAlignmentData(&sweep, std::span(block).first(size - 1)), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4_getAlignmentData(&sweep, block), kOk);
  return block;
}

TEST(SweepResults, CoverageCountsEachHeadingOnce) {
  // The span is taken on the flat image: 2 * tan(18°) is 0.65 radians or 37.2 degrees, slightly
  // more than 36.
  const double span = 2 * std::tan(18 * kDegree) / kDegree;  // 3/5 of the diagonal's 60 degrees are 36.
  std::vector<Rotation> fullTurn;
  for (int yaw = 10; yaw < 360; yaw += 30) fullTurn.push_back(pose(yaw, 5));
  // In the third case 0, 30, 31 and 60 overlap into 60 + span, and -90 stands alone and adds
  // another span. In the fourth, 170 and -175 are 15 degrees apart across the seam at 180. Twelve
  // headings 30 degrees apart close the full turn.
  const std::vector<std::pair<std::vector<Rotation>, double>> cases = {
      {{}, 0},
      {{pose(0)}, span},
      {{pose(60), pose(0), pose(30), pose(31), pose(-90)}, 60 + 2 * span},
      {{pose(170), pose(-175)}, span + 15},
      {fullTurn, 360},
  };
  for (const auto& [poses, degrees] : cases) {
    const PlacedRig rig(poses);
    uint32_t coverage;
    ASSERT_EQ(kvr_swp_Panorama4_roundTheWorld(&rig.sweep, &coverage), kOk);
    EXPECT_NEAR(coverage, degrees / 360 * kQ15One, 0.51);
  }
}

TEST(SweepResults, TheFillRatioIsTheShareOfDirectionsThatTheCameraSaw) {
  const std::vector<Rotation> poses = {pose(0), pose(25, 10, 20), pose(175, -30), pose(-60, 80)};
  const PlacedRig rig(poses);
  const RectInt32 ahead = {-20000, -20000, 30000, 10000};
  for (const RectInt32* range : {static_cast<const RectInt32*>(nullptr), &ahead}) {
    // Without a range the whole sphere counts: in Q15, 102943 is π and 51471 is π/2.
    const RectInt32 q15 = range ? *range : RectInt32{-102943, -51471, 102943, 51471};
    int seen = 0;
    for (int cell = 0; cell < 64 * 32; ++cell) {
      const double yaw = std::lerp(q15.left, q15.right, cell % 64 / 63.0) / kQ15One;
      const double down = std::lerp(q15.top, q15.bottom, cell / 64 / 31.0) / kQ15One;
      const Vector3 direction = {std::cos(down) * std::sin(yaw), std::sin(down), std::cos(down) * std::cos(yaw)};
      seen += std::ranges::any_of(poses, [&](const Rotation& rotation) {
        const auto [x, y, z] = solver::transformed(solver::transposed(rotation), direction);
        // 32 and 24 are half the frame's width and height. Behind the camera z is negative, so the
        // comparison fails without a check of its own.
        return std::abs(x) * rig.camera.focalLength() <= 32 * z && std::abs(y) * rig.camera.focalLength() <= 24 * z;
      });
    }
    uint32_t ratio;
    ASSERT_EQ(kvr_swp_Panorama4_getFillRatio(&rig.sweep, &ratio, range), kOk);
    // The grid has 64 * 32 = 2048 cells, and 2048 * 16 is 32768, which is one in Q15.
    EXPECT_NEAR(ratio, seen * 16, seen * 16 * 0.01);
  }
}

TEST(SweepResults, AnEndedSweepRendersTheSameOnceSavedAndLoaded) {
  SweepRig rig(SweepRig::kWithPreview | kSweepRecentre);
  rig.serveStills();
  ASSERT_EQ(rig.start(), kOk);
  rig.pan(0, 44, 4);
  ASSERT_EQ(kvr_swp_Panorama4_end(&rig.sweep), kOk);
  EXPECT_EQ(rig.sweep.worker, nullptr);
  int32_t state = 1;
  EXPECT_EQ(rig.tryToShow(pose(44), &state), kErrorState);
  Scoped<kvr_swp_Image> preview(&rig.env);
  EXPECT_EQ(kvr_swp_Panorama4_getPreviewImage(&rig.sweep, &preview, &rig.stills.at(0)), kErrorState);

  const auto render = [&] {
    Scoped<kvr_swp_Image> out(&rig.env);
    EXPECT_EQ(kvr_swp_Panorama4_outputImage2(&rig.sweep, &out, nullptr), kOk);
    return std::vector(rowOf(&out, 0), rowOf(&out, out.height));
  };
  const std::vector<uint8_t> picture = render();
  const std::vector<std::byte> block = alignmentDataOf(rig.sweep);
  // A header of 24 bytes and 100 bytes for each of the three stills.
  ASSERT_EQ(block.size(), 24u + 100 * 3);
  EXPECT_EQ(loadUnaligned<int32_t>(&block[4]), 240);
  EXPECT_EQ(loadUnaligned<double>(&block[16]), 61);
  EXPECT_EQ(loadUnaligned<uint32_t>(&block[32]), 2u);

  // The extra byte moves the block to an odd address, so loading must not rely on alignment.
  std::vector<std::byte> shifted(1);
  shifted.insert(shifted.end(), block.begin(), block.end());
  ASSERT_EQ(kvr_swp_Panorama4_loadAlignmentData(&rig.sweep, std::span(shifted).subspan(1), SweepRig::kFormat, 0), kOk);
  EXPECT_EQ(alignmentDataOf(rig.sweep), block);
  EXPECT_LT(rig.worstStillError(), 0.5);
  EXPECT_EQ(render(), picture);
}

TEST(SweepResults, DamagedAlignmentDataIsRefusedAndChangesNothing) {
  PlacedRig rig({pose(0), pose(20)});
  const std::vector<std::byte> block = alignmentDataOf(rig.sweep);
  const auto load = [&](const std::vector<std::byte>& data) {
    return kvr_swp_Panorama4_loadAlignmentData(&rig.sweep, data, SweepRig::kFormat, 0);
  };
  for (auto end = block.begin(); end != block.end(); ++end) ASSERT_EQ(load({block.begin(), end}), kErrorData);
  // The count, the width, the height, the version, the angle of view and a motion.
  for (const size_t offset : {0, 4, 8, 12, 20, 36}) {
    // Offset 20 is the upper half of the angle's double on a little-endian machine, where
    // INT32_MAX turns it into a NaN.
    std::vector<std::byte> damaged = block;
    storeUnaligned(&damaged[offset], INT32_MAX);
    EXPECT_EQ(load(damaged), kErrorData) << offset;
  }
  EXPECT_EQ(alignmentDataOf(rig.sweep), block);

  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = load(block);
    EXPECT_EQ(failed(status), failure.reached());
    // Unlike damaged data, a failed allocation leaves the sweep empty. The next run recovers
    // because it loads the whole block again.
    EXPECT_EQ(rig.sweep.selected.size, failure.reached() ? 0 : 2);
  });
  EXPECT_EQ(load(alignmentDataOf(PlacedRig({}).sweep)), kOk);
  EXPECT_EQ(rig.sweep.selected.size, 0);
}

}  // namespace
