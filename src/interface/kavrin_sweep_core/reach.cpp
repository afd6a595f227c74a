// Where the panorama ends along the sweep. A cylinder's canvas is laid out around its window's middle, so it reaches a
// full turn of longitude; a still whose edge would pass the turn would draw over the far end. Latitude ends at a pole,
// a quarter turn from the first frame's centre. Along the sweep a frame's centre is counted on round the whole circle,
// past the pole too, so that no turn brings it back inside.
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/camera_rotation.h"

using namespace capture;

namespace {

using engine::Motion;

bool isLongitude(Panorama4ProjectionType type, WideShotDirection direction) {
  return type != kProjectionPerspective && (type == kProjectionCylindricalRealVertical) == isVertical(direction);
}

double focalOfStills(const Instance& self) {
  return cameraModelOf(self.still_size.x, self.still_size.y, self.angle_of_view_degree).focal;
}

// Past a pole the latitude turns back while the longitude jumps half a turn, so the centre lies over the pole, as far
// beyond it as the latitude has come back: counted on along the sweep, in canvas pixels, within half a turn.
double overThePole(const Instance& self, PointReal point, WideShotDirection direction) {
  const double focal = focalOfStills(self);
  const double latitude = along(point, direction);
  const bool beyond = std::abs(across(point, direction) / focal - self.final_maker.longitudeCentre) > kPi / 2;
  return beyond ? std::copysign(kPi * focal, latitude) - latitude : latitude;
}

// On the final canvas, in its pixels; nothing where the projection has no place for it.
std::optional<double> centreAlong(Instance& self, const Motion& motion) {
  const WideShotDirection direction = rotateDirection(self.direction, self.output_rotation);
  Motion global = engine::enlarged(motion, static_cast<double>(self.still_size.x) / self.preview_size.x);
  kvr_swp_Mvec8Real_mult(&global, &global, &self.still_in_mvec);
  Scoped<kvr_swp_Panorama4Projector> projector(&self.env);
  PointReal point = {};
  if (kvr_swp_Panorama4Projector_init(&projector, projectionTypeFor(self, direction), self.still_size.x,
                                      self.still_size.y, self.angle_of_view_degree) != kOk ||
      kvr_swp_Panorama4Projector_setMvec(&projector, &global) != kOk)
    return std::nullopt;
  kvr_swp_Panorama4Projector_setLongitudeCentre(&projector, self.final_maker.longitudeCentre);
  if (kvr_swp_Panorama4Projector_invTransReal(&projector, &point, toReal(self.still_size) / 2) != kOk)
    return std::nullopt;
  const Panorama4ProjectionType type = projectionTypeFor(self, direction);
  const bool latitude = type != kProjectionPerspective && !isLongitude(type, direction);
  const double value = latitude ? overThePole(self, point, direction) : along(point, direction);
  return value == value ? std::optional(value) : std::nullopt;
}

// Counted on from the last frame's centre, past a half turn, where the coordinate along the sweep comes round.
double unwrapped(const Instance& self, double value) {
  const double period = self.reach.period;
  return period == 0 ? value : value + period * roundToInt32((self.reach.centre - value) / period);
}

// A still there would not be drawn, or not fully: its centre lies beyond the panorama's end.
bool isPastEnd(Instance& self, const Motion& motion, double* centre) {
  const std::optional<double> value = centreAlong(self, motion);
  if (!value) return true;
  *centre = unwrapped(self, *value);
  return *centre < self.reach.first || *centre > self.reach.last;
}

}  // namespace

double capture::longitudeCentreOf(const Instance& self, WideShotDirection direction, const RectInt32& window,
                                  PointInt32 frame) {
  if (!isLongitude(projectionTypeFor(self, direction), direction)) return 0;
  const double focal = cameraModelOf(frame.x, frame.y, self.angle_of_view_degree).focal;
  double middle = along(PointInt32{window.left + window.right, window.top + window.bottom}, direction) / 2.0;
  // Around the middle of a window longer than a turn, the first frame would lie beyond the panorama's start. Such a
  // window is laid out as the longest panorama that starts at its first frame, and the rest of it stays blank.
  const int32_t length = along(PointInt32{widthOf(window), heightOf(window)}, direction);
  if (!isTwoSided(direction) && length > 2 * kPi * focal) {
    const double longest = 2 * kPi * focal - along(turned(frame, self.output_rotation), direction);
    middle = isBackwards(direction) ? along(PointInt32{window.right, window.bottom}, direction) - longest / 2
                                    : along(PointInt32{window.left, window.top}, direction) + longest / 2;
  }
  return middle / focal;
}

void capture::setReach(Instance& self, WideShotDirection direction, const RectInt32& window) {
  const Panorama4ProjectionType type = projectionTypeFor(self, direction);
  const double focal = focalOfStills(self);
  double first = along(PointInt32{window.left, window.top}, direction);
  double last = along(PointInt32{window.right, window.bottom}, direction);
  if (isLongitude(type, direction)) {
    // Half a still short of the turn that the canvas is laid out over.
    const double middle = self.final_maker.longitudeCentre * focal;
    const double reach = kPi * focal - along(turned(self.still_size, self.output_rotation), direction) / 2.0;
    first = std::max(first, middle - reach);
    last = std::min(last, middle + reach);
  } else if (type != kProjectionPerspective) {
    first = std::max(first, -kPi / 2 * focal);
    last = std::min(last, kPi / 2 * focal);
  }
  self.reach = {.first = first, .last = last, .period = type != kProjectionPerspective ? 2 * kPi * focal : 0};
}

void capture::followCentre(Instance& self, const Motion& motion) {
  double centre = self.reach.centre;
  self.past_end = self.layout_ready && isPastEnd(self, motion, &centre);
  self.reach.centre = centre;
}

bool capture::allowsStill(void* instance, const kvr_swp_Mvec8Real* motion) {
  Instance& self = *static_cast<Instance*>(instance);
  double centre;
  return !self.layout_ready || !isPastEnd(self, *motion, &centre);
}

double capture::drawableLength(const kavrin_WideShotParam& param, WideShotDirection direction) {
  const double focal = cameraModelOf(param.still_width, param.still_height, param.angle_of_view_degree).focal;
  const int32_t stillSide = along(turned({param.still_width, param.still_height}, param.output_rotation), direction);
  if (isLongitude(kProjectionCylindricalReal, direction)) return 2 * kPi * focal - stillSide;
  return isTwoSided(direction) ? kPi * focal : stillSide / 2.0 + kPi / 2 * focal;
}
