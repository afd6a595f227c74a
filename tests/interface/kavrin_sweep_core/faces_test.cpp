// A capture in which someone moves between two stills.
#include <gtest/gtest.h>

#include "likeness.h"
#include "support/drawn_face.h"

namespace {

// In the first still's pixels, where the second overlaps it.
constexpr DrawnFace kBefore = {{337, 180}, 100}, kAfter = {{353, 180}, 100};

// The light has changed, everywhere but in lanes that lead the seam along the edges and down the middle of the face.
Scene inWarmerLight(Scene scene) {
  constexpr double kLane = 0.206, kLaneReach = 0.02, kEdge = 0.27;  // Tangents.
  return [=](const Direction& direction) {
    const SceneColour colour = scene(direction);
    const bool inLane =
        std::abs(direction.x / direction.z - kLane) < kLaneReach || std::abs(direction.y / direction.z) > kEdge;
    const int32_t tint = inLane ? 0 : 8;
    return SceneColour{clampToByte(colour.r + tint), colour.g, clampToByte(colour.b - tint)};
  };
}

// Blue skin hides a face from the finder.
Scene withRedAndBlueSwapped(Scene scene) {
  return [=](const Direction& direction) {
    const SceneColour colour = scene(direction);
    return SceneColour{colour.b, colour.g, colour.r};
  };
}

// The mean difference in luma between the panorama and the scene over the face, where they match best.
double errorOver(Capture& capture, const Scene& scene, const DrawnFace& face) {
  const kvr_swp_Image panorama = capture.panorama();
  const Likeness canvas = {panorama, {}, capture.stillCamera.focalLength(), 0, KAVRIN_PROJECTION_PERSPECTIVE};
  const PointInt32 toPanorama = {0, (panorama.height - capture.stillCamera.height) / 2};
  const PointInt32 axis = {capture.stillCamera.width / 2, capture.stillCamera.height / 2};
  constexpr int32_t kSlack = 3, kSlackSide = 2 * kSlack + 1, kSamples = 20;
  std::array<double, square(kSlackSide)> errors{};
  for (int32_t index = 0; index < square(kSamples); ++index) {
    const PointReal offset = toReal({index % kSamples, index / kSamples}) / kSamples - PointReal{0.5, 0.5};
    const PointReal place = face.centre + offset * face.side;
    const PointInt32 pixel = {roundToInt32(place.x), roundToInt32(place.y)};
    const SceneColour colour = scene(canvas.directionAt(toReal(pixel - axis)));
    for (int32_t shift = 0; shift < std::ssize(errors); ++shift) {
      const PointInt32 at = pixel + toPanorama + PointInt32{shift % kSlackSide - kSlack, shift / kSlackSide - kSlack};
      errors[shift] += std::abs(greyAt(panorama, at.x, at.y) - colour.luma());
    }
  }
  return std::ranges::min(errors) / square(kSamples);
}

// How far the face in the panorama is from being either of the two that the stills show.
double errorOfMovingFace(bool hidden) {
  Capture capture({.sweepDegrees = 90});
  const auto sceneWith = [&](const DrawnFace& face) {
    const Scene scene = withFace(capture.stillCamera, cameraRotation(0), face);
    return hidden ? withRedAndBlueSwapped(scene) : scene;
  };
  const Scene before = sceneWith(kBefore), after = inWarmerLight(sceneWith(kAfter));

  EXPECT_EQ(capture.initialize(), kOk);
  EXPECT_EQ(kavrin_WideShot_setProjectionType(&capture.handle, KAVRIN_PROJECTION_PERSPECTIVE), kOk);
  EXPECT_EQ(kavrin_WideShot_setBrightnessCorrection(&capture.handle, 0), kOk);
  EXPECT_EQ(kavrin_WideShot_start(&capture.handle), kOk);
  for (int32_t degrees = 0; degrees < 45 && capture.stills.size() < 2; degrees += 2) {
    capture.stillCamera.scene = capture.stills.empty() ? before : after;
    EXPECT_EQ(capture.show(pose(degrees)).status, kOk);
  }
  EXPECT_EQ(capture.end(), kOk);
  EXPECT_EQ(capture.stills.size(), 2u);
  return std::min(errorOver(capture, before, kBefore), errorOver(capture, after, kAfter));
}

TEST(Faces, AFaceThatMovesBetweenTwoStillsIsShownWhole) {
  constexpr double kWhole = 2.8;  // Resampling alone gives about 1.6, and a third eye 4.
  EXPECT_LT(errorOfMovingFace(false), kWhole);
  EXPECT_GT(errorOfMovingFace(true), kWhole) << "the seam no longer runs where the face is";
}

}  // namespace
