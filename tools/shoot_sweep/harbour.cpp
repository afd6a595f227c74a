/*
 * Paints a panorama once onto a cylinder of pixels, then answers each direction by blending four
 * neighbouring pixels. The constructor sends three rays through each pixel. paintRay lets a ray
 * meet the flats and the landscape, or the boats and the water, and paintWater sends the mirrored
 * ray through trace again.
 */
#include "harbour.h"

#include <array>

#include "core/numeric.h"
#include "landscape.h"
#include "parallel.h"
#include "town.h"

namespace {

constexpr double kSteepestSlope = 0.48;
constexpr double kEyeHeight = 2.4;  // In metres, as are all distances.
constexpr double kSideAngle = 1.0;  // Between one straight side of the basin and the next.

struct Flat {
  double distance;
  Paint (*paint)(double along, double up);
};

// From front to back, on each side of the basin.
constexpr std::array<Flat, 4> kFlats{{{33, paintBoats}, {62, paintQuay}, {68, paintHouses}, {108, paintChurch}}};

// Where a bearing meets a flat that is 1 away.
struct Sight {
  // Picks the side of the basin nearest to the bearing. A bearing of 0.8 belongs to side 1, at
  // -0.2 from its middle, so `range` is 1.02 and `along` is -0.203 + 1.093 = 0.89. The second term
  // keeps `along` continuous at the corners.
  explicit Sight(double radians) : bearing(radians) {
    const double side = std::round(bearing / kSideAngle), offSquare = bearing - side * kSideAngle;
    range = 1 / std::cos(offSquare);
    along = std::tan(offSquare) + side * 2 * std::tan(kSideAngle / 2);
    light = 0.97 + 0.06 * side;
  }

  double bearing, range, along, light;
};

// What a rising or falling ray meets beyond `start`, if its line passes the viewer at `height`.
Color trace(const Sight& sight, double start, double height, double slope) {
  // The flats are ordered from near to far, so the first one with paint hides the rest.
  for (const Flat& flat : kFlats) {
    const double range = flat.distance * sight.range;
    if (range < start) continue;
    if (const Paint paint = flat.paint(flat.distance * sight.along, height + slope * range))
      return *paint * sight.light;
  }
  return paintLandscape(sight.bearing, slope);
}

// The ripples tilt the reflection, which is the stronger the flatter one looks.
Color paintWater(double bearing, double drop) {
  const double range = kEyeHeight / drop, x = range * std::sin(bearing), z = range * std::cos(bearing);
  const double tilt = noise(x * 1.5, z * 2.4, 3), sway = noise(x * 1.9 + 40, z * 2.9, 2);
  const double slope = std::max(drop + tilt * (0.012 + 0.09 * drop), 0.001);
  // The mirrored line starts as far below the water as the eye is above it. With a drop and slope
  // of 0.1 it leaves the water at 24 m from a height of -2.4, and is 3.8 m up at 62 m.
  const Color reflection = trace(Sight(bearing + sway * 0.045 * drop), range, -slope * range, slope);
  return mix({16, 54, 70}, reflection, 0.8 - drop * 1.0 - tilt * 0.14);
}

Color paintRay(const Sight& sight, double slope) {
  // Straight ahead, a slope of -0.03 would meet the water at 80 m, behind the quay at 62 m, so the
  // flats are traced. A slope of -0.1 meets it at 24 m, before the boats, and shows water.
  const double waterRange = slope < 0 ? kEyeHeight / -slope : INFINITY;
  if (waterRange > kFlats[1].distance * sight.range) return trace(sight, 0, kEyeHeight, slope);
  const Flat& boats = kFlats[0];
  const double up = kEyeHeight + slope * boats.distance * sight.range;
  const Paint boat = up > 0 ? boats.paint(boats.distance * sight.along, up) : std::nullopt;
  return boat ? *boat * sight.light : paintWater(sight.bearing, -slope);
}

SceneColour toBytes(Color colour) {
  const auto level = [](double value) { return clampToByte(roundToInt32(value)); };
  return {level(colour.r), level(colour.g), level(colour.b)};
}

}  // namespace

Harbour::Harbour(double halfSpan, double pixelsPerRadian)
    : pixelsPerRadian_(pixelsPerRadian),
      width_(roundToInt32(2 * halfSpan * pixelsPerRadian)),
      height_(roundToInt32(2 * kSteepestSlope * pixelsPerRadian)),
      pixels_(static_cast<size_t>(width_) * height_) {
  // Three rays a pixel keep edges smooth.
  constexpr std::array<PointReal, 3> kRays{{{-0.33, 0}, {0, 0.33}, {0.33, -0.33}}};
  // Each job writes to its own column of pixels_, so the threads need no lock.
  forEachInParallel(width_, [&](int x) {
    std::vector<Color> column(height_);
    for (const PointReal ray : kRays) {
      const Sight sight((x + ray.x - width_ / 2) / pixelsPerRadian);
      for (int y = 0; y < height_; ++y)
        column[y] = column[y] + paintRay(sight, (height_ / 2 - y - ray.y) / pixelsPerRadian);
    }
    for (int y = 0; y < height_; ++y) pixels_[y * width_ + x] = toBytes(column[y] * (1.0 / kRays.size()));
  });
}

SceneColour Harbour::operator()(const Direction& direction) const {
  const auto locate = [this](double position, int size) {
    // Stopping at size - 2 leaves a next pixel to blend with. Directions beyond the painted part
    // repeat its edge.
    return std::clamp(position * pixelsPerRadian_ + size / 2, 0.0, size - 2.0);
  };
  const double x = locate(std::atan2(direction.x, direction.z), width_);
  const double y = locate(direction.y / std::sqrt(square(direction.x) + square(direction.z)), height_);
  const auto across = [&](int row) {
    const SceneColour* pair = &pixels_[row * width_ + cellOf(x)];
    const auto colour = [](SceneColour pixel) { return Color{1.0 * pixel.r, 1.0 * pixel.g, 1.0 * pixel.b}; };
    return mix(colour(pair[0]), colour(pair[1]), fraction(x));
  };
  return toBytes(mix(across(cellOf(y)), across(cellOf(y) + 1), fraction(y)));
}
