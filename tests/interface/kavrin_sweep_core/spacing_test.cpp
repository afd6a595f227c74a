// One rule of how far apart the stills lie: the sweep selects by it, the guide leads by it and the work buffer is
// sized by it.
#include <gtest/gtest.h>

#include "image/kvr_swp_image_data.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/canvas/projection/geometry.h"
#include "support/capture.h"

namespace {

using engine::StillSpacing;

struct Thresholds {
  int32_t use, far;
};

constexpr Thresholds kThresholds[] = {{0, 1}, {4, 100}, {10, 200}, {7, 13}};

// A frame at the first guide target is one that the sweep would take a still at, in the middle of the span in which it
// may: clear of the first frame, in line with it, and (use ratio + far distance) of the frame along.
TEST(StillSpacing, TheGuideTargetLiesWhereTheSweepTakesItsNextStill) {
  for (const Thresholds& thresholds : kThresholds) {
    for (const WideShotDirection direction :
         {KAVRIN_DIRECTION_RIGHT, KAVRIN_DIRECTION_UP, KAVRIN_DIRECTION_UP_AND_DOWN}) {
      SCOPED_TRACE(testing::Message() << thresholds.use << ", " << thresholds.far << ", direction " << direction);
      Capture capture({.direction = direction});
      capture.param.use_threshold = thresholds.use;
      capture.param.far_threshold = thresholds.far;
      ASSERT_EQ(capture.begin(), kOk);
      const auto& instance = *static_cast<capture::Instance*>(capture.handle);
      const StillSpacing& spacing = instance.panorama.spacing;
      const auto [width, height] = instance.preview_size;
      const double angleOfView = instance.angle_of_view_degree;

      for (const kvr_swp_Mvec8Real& target : instance.target_step_mvec) {
        const PointReal centre = {width / 2.0, height / 2.0};
        const PointReal shift = canvas::project(target, centre).point() - centre;
        const bool vertical = capture::isVertical(direction);
        EXPECT_NEAR(std::abs(vertical ? shift.y : shift.x),
                    (spacing.useRatio + spacing.farDistance) * (vertical ? height : width), 1e-6 * width);
        EXPECT_NEAR(vertical ? shift.x : shift.y, 0, 1e-9 * width);

        const MILsmType model = instance.panorama.guide.modelType;
        bool near = true, inLine = false;
        int32_t side;
        ASSERT_EQ(kvr_swp_Panorama4Util_calcDistance2(&near, &target, &kIdentityMotion, model, width, height,
                                                      spacing.useRatio, angleOfView),
                  kOk);
        ASSERT_EQ(kvr_swp_Panorama4Util_calcDistanceGP(&inLine, &target, &kIdentityMotion, model, width, height, &side,
                                                       spacing.lineRatio(), spacing.farDistance, angleOfView),
                  kOk);
        EXPECT_FALSE(near);
        EXPECT_TRUE(inLine);
      }
      ASSERT_EQ(capture.end(), kOk);
    }
  }
}

// Enough for the stills that it takes to cross the preview image either way, each a use ratio of the frame on from the
// one before, and the first, at 1.5 MiB each, besides 20 MiB, two frames, the final maker's canvas over the panorama
// and what it keeps for the end.
TEST(StillSpacing, TheWorkBufferHoldsTheStillsThatCrossThePreviewImage) {
  for (const Thresholds& thresholds : kThresholds) {
    for (const int32_t rotation : {0, 90}) {
      SCOPED_TRACE(testing::Message() << thresholds.use << ", " << thresholds.far << ", rotation " << rotation);
      Capture capture({.rotation = rotation});
      kavrin_WideShotParam& param = capture.param;
      param.use_threshold = thresholds.use;
      param.far_threshold = thresholds.far;
      const StillSpacing spacing = StillSpacing::fromThresholds(thresholds.use, thresholds.far);

      const PointInt32 frame = capture::turned({param.preview_width, param.preview_height}, rotation);
      const double length = std::max(param.preview_image.width, param.preview_image.height);
      int64_t stills = 0;
      for (const int32_t frameSide : {frame.x, frame.y}) {
        const double side = static_cast<double>(frameSide) / param.preview_shrink_ratio;
        int64_t count = 0;
        while (side + count * spacing.useRatio * side < length) ++count;
        EXPECT_EQ(spacing.stillsToCross(length, side), count);
        stills = std::max(stills, count);
      }
      const int64_t frameBytes = kvr_swp_IF_getImageSize(frame.x, frame.y, param.format);
      // Each still takes at least 1.5 MiB, and more where the final maker's copies of it need it.
      const Panorama4MakerBudget maker = kvr_swp_Panorama4ImageMaker2_getBudget(param.still_width, param.still_height,
                                                                                capture::sizeOf(param.dst_image));
      const int64_t perStill = std::max<int64_t>(3 << 19, maker.perStill);
      EXPECT_EQ(kavrin_WideShot_getBufferSize(&param), (20 << 20) + maker.scratch + maker.drawing + maker.sideBySide +
                                                           (1 + stills) * perStill + 2 * frameBytes);
    }
  }
}

}  // namespace
