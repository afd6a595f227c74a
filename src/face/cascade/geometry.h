// Where a feature's corners lie in an integral image, at one scale and in one of the eight orientations.
#pragma once

#include "face/cascade/model.h"
#include "face/maps/tables.h"

namespace face {

// Orientations 0 to 3 are the quarter turns in the order of FaceInclinationType; 4 to 7 are their mirror images.
inline constexpr int32_t kOrientationCount = 2 * kTurnCount;

// A feature's value is shifted by this much before it is compared with norm x scaled threshold.
inline constexpr int kValueShift = 11;

// Offsets from a window's first entry.
struct Corners {
  std::array<int32_t, 4> added, subtracted;

  int32_t valueAt(const uint32_t* window) const {
    const auto sum = [window](const auto& at) { return window[at[0]] + window[at[1]] + window[at[2]] + window[at[3]]; };
    return static_cast<int32_t>(sum(added) - sum(subtracted));
  }
  int64_t shiftedValueAt(const uint32_t* window) const { return int64_t{valueAt(window)} << kValueShift; }
};

// A rectangle's corner and its sides are rounded separately, so that equal sides stay equal. It may therefore reach
// one sample past the window's right or bottom.
class Geometry {
 public:
  Geometry() = default;
  Geometry(const kvr_swp_FaceFinderScTbl& scale, int32_t orientation);

  // In samples.
  int32_t areaOf(const FeatureRect& rect) const { return length_[rect.width] * length_[rect.height]; }

  int32_t scaledThreshold(int32_t threshold, const FeatureRect& rect) const {
    constexpr int kAreaShift = 7;
    return saturateToInt32(roundShift(int64_t{threshold} * areaOf(rect), kAreaShift));
  }

  Corners cornersOf(const Feature& feature) const {
    const FeatureRect &plus = negated_ ? feature.second : feature.first,
                      &minus = negated_ ? feature.first : feature.second;
    const int32_t p = point_[plus.y][plus.x], px = alongX_[plus.width], py = alongY_[plus.height];
    const int32_t m = point_[minus.y][minus.x], mx = alongX_[minus.width], my = alongY_[minus.height];
    return {{p, p + px + py, m + mx, m + my}, {p + px, p + py, m, m + mx + my}};
  }

  // cornersOf(feature).valueAt(window), for a feature that is read once. Its sums wrap as the corners' do, so the sign
  // can be turned at the end.
  int32_t valueAt(const Feature& feature, const uint32_t* window) const {
    const auto sum = [&](const FeatureRect& rect) {
      const ptrdiff_t p = point_[rect.y][rect.x], px = alongX_[rect.width], py = alongY_[rect.height];
      return window[p] + window[p + px + py] - window[p + px] - window[p + py];
    };
    const uint32_t value = sum(feature.first) - sum(feature.second);
    return static_cast<int32_t>(negated_ ? 0 - value : value);
  }

 private:
  using Row = std::array<int32_t, kBasePoints>;

  std::array<Row, kBasePoints> point_;
  Row alongX_, alongY_;  // The offset of so many base pixels along each of the window's axes.
  Row length_;           // The same in samples.
  bool negated_;         // One axis runs backwards, which turns the sign of a rectangle's sum.
};

}  // namespace face
