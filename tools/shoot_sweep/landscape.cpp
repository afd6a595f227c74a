/*
 * Finds the colour of the far scenery by asking the layers from front to back. The hills and the
 * mountains return nothing above their crests, which lets the next layer show, and the sky always
 * answers. Colours depend on bearing and slope alone, so a reflected ray sees the same scenery.
 */
#include "landscape.h"

#include <optional>

namespace {

constexpr Color kZenith{58, 118, 196}, kHaze{196, 216, 234};

Color paintSky(double bearing, double slope) {
  const Color clear = mix(kHaze, kZenith, (slope - 0.05) * 2.4);
  // The clouds lie in a layer, so they crowd together towards the horizon.
  const double reach = 2.6 / (slope + 0.16), x = reach * std::sin(bearing), z = reach * std::cos(bearing);
  // `behind` is read 4% farther out, so the difference tells how the density changes with distance
  // and shades the clouds.
  const double density = noise(x, z, 6), behind = noise(x * 1.04, z * 1.04, 3);
  const Color cloud = mix({255, 254, 250}, {186, 196, 214}, 0.3 + 2.2 * (density - behind));
  return mix(clear, cloud, (density - 0.06) * 3.2);
}

std::optional<Color> paintMountains(double bearing, double slope) {
  const double crest = 0.25 + 0.11 * noise(bearing * 3.1 + 20, 0.5, 7) - 0.05 * std::abs(noise(bearing * 9, 4.5));
  if (slope > crest) return std::nullopt;
  // Lit from the left: a face is bright where the relief rises to the right.
  const auto relief = [&](double shift) {
    return -std::abs(noise((bearing + shift) * 19, slope * 15 + bearing * 5, 5));
  };
  // The difference over 0.003 radians stands for the steepness to the right, and level ground gets
  // 0.55.
  const double light = std::clamp(0.55 + 3.4 * (relief(0.003) - relief(0)), 0.0, 1.0);
  const Color rock = mix({76, 88, 112}, {156, 150, 150}, light), snow = mix({166, 186, 220}, {255, 254, 252}, light);
  // The factor of 150 makes the snow line sharp: rock turns to snow within 0.007 of slope, around
  // 0.225.
  const Color face = mix(rock, snow, (slope - 0.225 + 0.07 * noise(bearing * 60, slope * 45, 4)) * 150);
  return mix(face, kHaze, 0.2 + (0.25 - slope) * 2.2);
}

std::optional<Color> paintHills(double bearing, double slope) {
  const double crest = 0.165 + 0.1 * noise(bearing * 2.3 + 3, 9.5, 3) + 0.006 * noise(bearing * 330, 2.5, 2);
  if (slope > crest) return std::nullopt;
  const Color forest = mix({30, 58, 44}, {84, 120, 66}, 0.45 + noise(bearing * 260, slope * 240, 3));
  const Color meadow = Color{132, 160, 84} * (1 + 0.15 * noise(bearing * 90, slope * 200, 2));
  // The last term grows within 0.015 of the crest, up to 0.6, which keeps meadows off the skyline.
  const double clearing = noise(bearing * 13, slope * 42, 5) - 0.2 - std::max(slope - crest + 0.015, 0.0) * 40;
  return mix(mix(forest, meadow, clearing * 25), kHaze, 0.16);
}

}  // namespace

Color paintLandscape(double bearing, double slope) {
  if (const auto hills = paintHills(bearing, slope)) return *hills;
  if (const auto mountains = paintMountains(bearing, slope)) return *mountains;
  return paintSky(bearing, slope);
}
