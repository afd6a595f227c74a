// Where the panorama ends along the sweep. Its canvas runs half a turn of longitude to either side of the first
// frame's centre, and a quarter turn of latitude to a pole; beyond that the canvas meets itself, or has no more room.
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/camera_rotation.h"

using namespace capture;

namespace {

using engine::Motion;

// Of a canvas coordinate along the sweep, in the canvas's pixels from the first frame's centre.
struct AxisReach {
  double reach;  // How far the coordinate goes either way; 0 for no end of its own.
  bool turns;    // A longitude, which comes round again after a full turn.
};

AxisReach reachOf(Panorama4ProjectionType type, WideShotDirection direction, double focal) {
  if (type == kProjectionPerspective) return {0, false};
  const bool longitude = (type == kProjectionCylindricalRealVertical) == isVertical(direction);
  return {(longitude ? kPi : kPi / 2) * focal, longitude};
}

double focalOfStills(const Instance& self) {
  return cameraModelOf(self.still_size.x, self.still_size.y, self.angle_of_view_degree).focal;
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
      kvr_swp_Panorama4Projector_setMvec(&projector, &global) != kOk ||
      kvr_swp_Panorama4Projector_invTransReal(&projector, &point, toReal(self.still_size) / 2) != kOk)
    return std::nullopt;
  const double value = along(point, direction);
  return value == value ? std::optional(value) : std::nullopt;
}

// Counted on from the last frame's centre, past a half turn, where the canvas coordinate comes round.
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

void capture::setReach(Instance& self, WideShotDirection direction, const RectInt32& window) {
  const double focal = focalOfStills(self);
  const AxisReach axis = reachOf(projectionTypeFor(self, direction), direction, focal);
  double first = along(PointInt32{window.left, window.top}, direction);
  double last = along(PointInt32{window.right, window.bottom}, direction);
  if (axis.reach > 0) {
    first = std::max(first, -axis.reach);
    last = std::min(last, axis.reach);
  }
  self.reach = {.first = first, .last = last, .period = axis.turns ? 2 * kPi * focal : 0, .centre = 0};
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
  const double reach = reachOf(kProjectionCylindricalReal, direction, focal).reach;
  const int32_t stillSide = along(turned({param.still_width, param.still_height}, param.output_rotation), direction);
  return isTwoSided(direction) ? 2 * reach : stillSide / 2 + reach;
}
