/*
 * Checks how a sweep corrects its stills once tracking is done: it re-aligns their poses, levels
 * their brightness and tint, and refuses stills that it cannot use. The rig tracks with small
 * frames, then swaps the stills for larger shots, which the sweep borrows through callbacks.
 * Levelling writes into the borrowed stills, so the tests measure the stills themselves before and
 * after a call. A loan count of 0 shows that what was borrowed went back.
 */
#include "panorama/engine/sweep_outputs/perturbation.h"

#include <gtest/gtest.h>

#include "panorama/engine/sweep_outputs/outputs.h"
#include "panorama/engine/sweep_rig.h"
#include "support/failing_allocation.h"
#include "support/test_image.h"

namespace {

// Three stills, 16 degrees apart and twice as large as the preview.
struct Rig : SweepRig {
  // The callbacks must be set before start(), and the large shots replace the small ones once
  // tracking is over. Wish 1 at yaw 0, 16 and 32 forces stills 0, 1 and 2 there, while -1 keeps
  // the sweep from choosing others in between.
  explicit Rig(uint32_t flags) : SweepRig(flags) {
    serveStills();
    EXPECT_EQ(start(), kOk);
    for (int yaw = 0; yaw <= 32; yaw += 4) show(pose(yaw), yaw % 16 == 0 ? 1 : -1);
    for (auto& [id, still] : stills) still = stillCamera.shoot(stillPoses[id]);
  }

  LibraryStatus perturb(double angleOfView) {
    return kvr_swp_Panorama4_perturb(&sweep, stillCamera.width, stillCamera.height, angleOfView);
  }

  // How much brighter still 1 is than still 0 where a column of still 1 shows the same, in a component's own samples.
  double stepAt(int32_t column, int plane = 0) const {
    double sum = 0;
    int count = 0;
    for (int32_t y = 60; y < 300; ++y) {
      for (int32_t x = column; x < column + 24; ++x, ++count) {
        // Pixels are paired through the true poses, so the scene cancels out and the difference in
        // brightness remains. The column must lie in the part of still 1 that still 0 shows too.
        const PointReal there =
            stillCamera.pixelOf(stillPoses.at(0), stillCamera.directionOf(stillPoses.at(1), toReal({x, y})));
        // For plane 1 the row is halved and the column rounded down to an even byte: x = 161 reads
        // byte 160, so the second byte of a chroma pair is not measured.
        const auto sample = [plane](const CameraFrame& still, int32_t u, int32_t v) {
          return rowOf(&still, v >> plane, plane)[u >> plane << plane];
        };
        sum += sample(stills.at(1), x, y) - sample(stills.at(0), roundToInt32(there.x), roundToInt32(there.y));
      }
    }
    return sum / count;
  }

  // Still 1 gets brighter from left to right, and a tint.
  void spoilMiddleStill() {
    const CameraFrame& still = stills.at(1);
    for (int32_t y = 0; y < still.height; ++y) {
      for (int32_t x = 0; x < still.width; ++x) {
        // Luma rises by 4 + 13 = 17 at column 260 and by 4 + 3 = 7 at column 60. The test's bounds
        // of 15 and 9 rest on these numbers.
        rowOf(&still, y)[x] = clampToByte(rowOf(&still, y)[x] + 4 + x / 20);
        if (x % 2 == 0 && y % 2 == 0) rowOf(&still, y / 2, 1)[x] = clampToByte(rowOf(&still, y / 2, 1)[x] - 8);
      }
    }
  }

  SimulatedCamera stillCamera = {.width = 480, .height = 360};
};

TEST(Perturbation, AlignsStillsThatWereTakenLate) {
  Rig rig(SweepRig::kTrackingOnly);
  for (auto& [id, still] : rig.stills) {
    // The sweep keeps its tracked poses while the true ones move, which leaves stills 0 and 2
    // wrong by about sqrt(0.8² + 1² + 0.4²) = 1.3 degrees.
    rig.stillPoses[id] = pose(id * 16 + 0.8, id - 1.0, 0.4);
    still = rig.stillCamera.shoot(rig.stillPoses[id]);
  }
  const double before = rig.worstStillError();
  ASSERT_EQ(rig.perturb(rig.camera.viewAngle), kOk);
  EXPECT_GT(before, 1);
  EXPECT_LT(rig.worstStillError(), 0.25);
  EXPECT_EQ(rig.stillsOnLoan, 0);
}

TEST(Perturbation, LevelsOffsetsAndGradientsBeforeTheSweepRenders) {
  Rig rig(kSweepColourCorrection);
  rig.spoilMiddleStill();
  EXPECT_GT(rig.stepAt(260), 15);
  EXPECT_GT(rig.stepAt(260) - rig.stepAt(60), 9);
  EXPECT_LT(rig.stepAt(160, 1), -7);

  TestImage out(128, 128, SweepRig::kFormat);
  const RectInt32 rect = boundsOf(&out);
  // There is no call to perturb() here: rendering runs the levelling by itself and changes the
  // stills that stepAt() reads.
  ASSERT_EQ(kvr_swp_Panorama4_outputImage(&rig.sweep, &out, &rect), kOk);
  EXPECT_EQ(rig.sweep.frameWidth, 480);
  EXPECT_NEAR(rig.stepAt(60), 0, 3);
  EXPECT_NEAR(rig.stepAt(260), 0, 3);
  EXPECT_NEAR(rig.stepAt(160, 1), 0, 1);
  EXPECT_EQ(rig.stillsOnLoan, 0);
}

TEST(Perturbation, StillsOfOneViewMeetHalfWayInEveryFormatThatCanBeLevelled) {
  for (const ImageFormat format : {kFormatYvu420Semiplanar, kFormatYuv444Yuv, kFormatRgb888, kFormatYuv420Planar}) {
    SweepRig rig(kSweepColourCorrection);
    rig.serveStills();
    ASSERT_EQ(kvr_swp_Panorama4_init(&rig.sweep, 62, 46, format, rig.version, 0, 61), kOk);
    for (const int id : {0, 1}) {
      int32_t state = 1;
      const auto& still = rig.stills.emplace(id, CameraFrame(62, 46, format, 100 + 10 * id)).first->second;
      ASSERT_EQ(kvr_swp_Panorama4_addImage(&rig.sweep, &still, &state), kOk);
    }
    const bool supported = format != kFormatYuv420Planar;
    // A run that is refused or fails must leave the stills at 100 and 110, because the next run
    // starts from them. Success brings both to (100 + 110) / 2 = 105, chroma bytes included.
    failEachAllocation([&](const FailingAllocation& failure) {
      const LibraryStatus status = kvr_swp_Panorama4_perturb(&rig.sweep, 62, 46, -1);
      EXPECT_EQ(status, !supported ? kErrorUnsupported : failure.reached() ? kErrorMemory : kOk);
      for (const auto& [id, still] : rig.stills)
        EXPECT_EQ(std::ranges::count(still.bytes, failed(status) ? 100 + 10 * id : 105), std::ssize(still.bytes));
    });
  }
}

TEST(Perturbation, RefusesStillsThatAreMissingOrTooSmall) {
  SweepRig unserved(kSweepColourCorrection);
  ASSERT_EQ(unserved.start(), kOk);
  unserved.pan(0, 24, 4);
  Rig rig(kSweepColourCorrection);
  for (const double angleOfView : {-1, 61}) {
    EXPECT_EQ(kvr_swp_Panorama4_perturb(&unserved.sweep, 240, 180, angleOfView), kErrorState);
    EXPECT_EQ(kvr_swp_Panorama4_perturb(&rig.sweep, 960, 720, angleOfView), kErrorArgument);
  }
  EXPECT_EQ(rig.sweep.loadedMotions.size + rig.stillsOnLoan, 0);
}

TEST(Perturbation, ItsBlurIsAGaussianThatLeansOnTheCentreAtTheBorders) {
  Random random;
  // The second size is narrower than the blur's reach of 15. At its first pixel, taps 0 to 6 lie
  // inside and the other 24 of 31 fall back to the centre.
  for (const PointInt32 size : {PointInt32{300, 33}, PointInt32{7, 1}}) {
    TestImage in(size.x, size.y, kFormatInt32), out(size.x, size.y, kFormatInt32), spare(size.x, size.y, kFormatInt32);
    std::vector<double> expected;
    for (int32_t y = 0; y < size.y; ++y) {
      for (int32_t& value : std::span(rowOf<int32_t>(&in, y), size.x))
        expected.push_back(value = random.between(-1000000, 1000000));
    }
    for (const PointInt32 axis : {PointInt32{1, 0}, PointInt32{0, 1}}) {
      // The second axis must read the finished result of the first, so it works from a copy while
      // `expected` is overwritten.
      const std::vector<double> source = expected;
      for (int32_t i = 0; i < size.x * size.y; ++i) {
        double sum = 0, weights = 0;
        for (int tap = -15; tap <= 15; ++tap) {
          const auto [x, y] = PointInt32{i % size.x, i / size.x} + axis * tap;
          // 112.5 is 2σ² for σ = 7.5, so the outermost taps weigh exp(-2), about 0.14 of the
          // centre.
          weights += std::exp(-tap * tap / 112.5);
          sum += std::exp(-tap * tap / 112.5) * source[contains(boundsOf(&in), x, y) ? y * size.x + x : i];
        }
        expected[i] = sum / weights;
      }
    }
    kvr_swp_Panorama4_perturbImage(&out, &in, &spare);
    for (int32_t i = 0; i < size.x * size.y; ++i)
      ASSERT_NEAR(rowOf<int32_t>(&out, i / size.x)[i % size.x], expected[i], 2);
  }
}

}  // namespace
