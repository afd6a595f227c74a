// A found face, and the measures that all of the face finder shares.
#pragma once

#include <bit>

#include "core/numeric.h"

// Where the top of a face points. A mask of these bits says which turns may be reported.
enum FaceInclinationType : uint32_t {
  kFaceUpright = 1,
  kFaceTopLeft = 2,
  kFaceUpsideDown = 4,
  kFaceTopRight = 8,
  kFaceAnyInclination = 15,
};

// The square from the eyebrows to just below the mouth, in frame pixels.
struct FaceFinderFace {
  int32_t x, y, size;
  uint32_t rotation;  // One bit of FaceInclinationType.
  int32_t id;         // From 1, in the order in which the tracker took the faces.
  int32_t meanLuma;

  bool operator==(const FaceFinderFace&) const = default;
};

namespace face {

// The side of the square in which the cascades' features are laid out, in base pixels.
inline constexpr int32_t kBaseWindow = 19;
inline constexpr int32_t kBasePoints = kBaseWindow + 1;
inline constexpr int32_t kTurnCount = 4;

constexpr int32_t scaleQ15(int32_t value, int32_t factor) {
  return saturateToInt32(roundShift(int64_t{value} * factor, kQ15Shift));
}

}  // namespace face

// The power of two by which an image is shrunk so that a window of this size measures one to two base windows.
constexpr int32_t kvr_swp_FaceFinderUtil_getShrinkRatio(int32_t size) {
  return static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(std::max(size / face::kBaseWindow, 1))));
}
