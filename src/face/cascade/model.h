// The layout of a trained face model. tools/face_model writes the built-in one.
//
// A threshold is a difference between two rectangles' mean lumas, in 1/4096 of the window's standard deviation.
#pragma once

#include <array>

#include "face/face.h"

namespace face {

// In base pixels.
struct FeatureRect {
  int8_t x, y, width, height;

  bool operator==(const FeatureRect&) const = default;
};

// The luma sum of the first rectangle less that of the second. Nothing removes the window's mean, so the two have the
// same sides.
struct Feature {
  FeatureRect first, second;

  bool operator==(const Feature&) const = default;
};

struct RoutingTest {
  Feature feature;
  int32_t threshold;
};

struct RoutingBand {
  Feature feature;
  int32_t low, high;  // Frontal faces lie above the first, turned ones below the second.
};

// The cheap tests that choose which cascades see a window.
struct RoutingModel {
  RoutingTest axis;  // High where a face stands upright or upside down, low where it lies on its side.
  RoutingTest top;   // High where the face's top is the window's top.
  RoutingTest side;  // High where the nose points to the left.
  RoutingBand plainPose, mirroredPose;
  RoutingTest tilt;  // High where the face tilts as the tilted cascade's do, low for the other way.
  std::array<RoutingTest, 3> frontalChain;
  std::array<RoutingTest, 6> turnedChain;
};

enum CascadeIndex { kFrontalCascade, kTurnedCascade, kTiltedCascade, kCascadeCount };

}  // namespace face

struct FaceCascadeDescriptor {
  uint32_t window, stageCount, nodeWordCount, featureByteCount;
  // {first node word, reject threshold, carry split} for each stage, and a last entry that says where the words end.
  const int32_t* stages;
  // For each stage: the byte offset of its first feature; {threshold, vote above, vote below} for each feature; and the
  // sums that the next stage starts from, {above the split, otherwise}.
  const int32_t* nodeWords;
  const face::Feature* features;
};

struct FaceCascadeModel {
  uint32_t window;
  std::array<FaceCascadeDescriptor, face::kCascadeCount> cascades;
  face::RoutingModel routing;
};

namespace face {

extern const FaceCascadeModel kTrainedModel;

}  // namespace face
