// What a frame's motion means to the user: which way the sweep goes, where to aim next, and what to correct.
#include <cstdlib>

#include "core/kvr_swp_raw_double.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/camera_rotation.h"

using namespace capture;

namespace {

using engine::Motion;

// The camera has clearly moved when its view has shifted by the frame's width over this.
constexpr int32_t kClearMoveDivisor = 8;

PointInt32 frameCentreQ15(const Instance& self) {
  return canvas::centreQ15({0, 0, self.preview_size.x, self.preview_size.y});
}

// In the preview image.
PointInt32 centreOf(const Instance& self, const Motion& motion) {
  PointInt32 q15 = {};
  kvr_swp_Panorama4ImageMaker_transform(&self.preview_maker, &q15, &motion, frameCentreQ15(self));
  return pixelOf(q15);
}

// How far the frame's centre lies from the first frame's on an unturned canvas, in Q15. Zero if it is off the canvas.
PointInt32 shiftOnCanvas(Instance& self, const Motion& motion) {
  Scoped<kvr_swp_Panorama4Projector> projector(&self.env);
  kvr_swp_Panorama4Projector_init(&projector, projectionTypeFor(self, self.direction), self.preview_size.x,
                                  self.preview_size.y, self.angle_of_view_degree);
  const auto place = [&](const Motion& frame) {
    PointInt32 point = kInvalidPoint;
    kvr_swp_Panorama4Projector_setMvec(&projector, &frame);
    kvr_swp_Panorama4Projector_invTransF32(&projector, &point, frameCentreQ15(self));
    return point;
  };
  const PointInt32 now = place(motion), first = place(kIdentityMotion);
  return isValid(now) && isValid(first) ? now - first : PointInt32{};
}

int32_t cityBlockDistance(PointInt32 a, PointInt32 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// Each side has reached as far as its furthest still, and a frame beyond.
void recordCoverage(Instance& self, PointInt32 centre) {
  const WideShotDirection direction = rotateDirection(self.direction, self.output_rotation);
  const int32_t length = along(sizeOf(self.preview_image), direction);
  const int32_t frame = along(turned(self.preview_size, self.output_rotation) / self.preview_shrink_ratio, direction);
  const int32_t travel = along(centre, direction) - length / 2;
  double& reached = self.coverage[travel < 0];
  reached = std::max(reached, static_cast<double>(std::abs(travel) + frame) / length);
}

// Where the sweep's line shows in the frame, in pixels of the preview image from the centre: the camera's angle off
// that line, which holds however far round it has turned.
double offsetOfLine(const Instance& self, const Motion& motion) {
  const auto [width, height] = self.preview_size;
  const Matrix3 rotation = engine::rotationOf(cameraOf(self.panorama), motion);
  const PointReal viewingDirection = {rotation[6], rotation[7]};
  const double angle = kvr_swp_RawDouble_asin(std::clamp(across(viewingDirection, self.direction), -1.0, 1.0));
  return -angle * cameraModelOf(width, height, self.angle_of_view_degree).focal / self.preview_shrink_ratio;
}

WideShotGuidance positionGuidance(const Instance& self, const Motion& motion) {
  if (self.direction == KAVRIN_DIRECTION_ANY) return KAVRIN_GUIDANCE_NONE;
  const double offset = offsetOfLine(self, motion);
  const double side = std::min(self.preview_image.width, self.preview_image.height);
  if (offset > side / 4) return KAVRIN_GUIDANCE_FAR_OFF_NEGATIVE_SIDE;
  if (offset < -side / 4) return KAVRIN_GUIDANCE_FAR_OFF_POSITIVE_SIDE;
  if (offset > side / 8) return KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE;
  return offset < -side / 8 ? KAVRIN_GUIDANCE_OFF_POSITIVE_SIDE : KAVRIN_GUIDANCE_NONE;
}

// The first entry that shares a bit with the sweep's status holds.
constexpr std::pair<uint32_t, WideShotGuidance> kStatusGuidance[] = {
    {kSweepStillRequested, KAVRIN_GUIDANCE_NONE},        {kEngineSensorRecordDue, KAVRIN_GUIDANCE_HOLD_STILL},
    {kSweepPositionReached, KAVRIN_GUIDANCE_HOLD_STILL}, {kSweepTooFast, KAVRIN_GUIDANCE_TOO_FAST},
    {kEngineFarFromKeyframes, KAVRIN_GUIDANCE_TOO_FAR},  {kEngineImageMotionFailed, KAVRIN_GUIDANCE_TRACKING_LOST},
};

WideShotGuidance statusGuidance(uint32_t sweepStatus) {
  for (const auto& [bit, guidance] : kStatusGuidance) {
    if (sweepStatus & bit) return guidance;
  }
  return KAVRIN_GUIDANCE_NONE;
}

}  // namespace

WideShotDirection capture::resolvedDirection(Instance& self, const Motion& motion) {
  const PointInt32 shift = shiftOnCanvas(self, motion);
  const bool vertical =
      self.direction == KAVRIN_DIRECTION_ANY ? std::abs(shift.x) <= std::abs(shift.y) : isVertical(self.direction);
  const int32_t move = vertical ? shift.y : shift.x;
  if (std::abs(move) <= int64_t{self.preview_size.x} * kQ15One / kClearMoveDivisor) return self.direction;
  if (vertical) return move < 0 ? KAVRIN_DIRECTION_UP : KAVRIN_DIRECTION_DOWN;
  return move < 0 ? KAVRIN_DIRECTION_LEFT : KAVRIN_DIRECTION_RIGHT;
}

void capture::advanceTargets(Instance& self, const Motion& motion, int32_t stillId) {
  const auto advance = [&](int side) {
    kvr_swp_Mvec8Real_mult(&self.target_mvec[side], &self.target_step_mvec[side], &motion);
  };
  if (!isTwoSided(self.direction)) {
    advance(0);
  } else if (stillId == 0) {
    advance(0);
    advance(1);
  } else {
    const PointInt32 centre = centreOf(self, motion);
    const auto distanceTo = [&](int side) { return cityBlockDistance(centreOf(self, self.target_mvec[side]), centre); };
    advance(distanceTo(0) < distanceTo(1) ? 0 : 1);
    recordCoverage(self, centre);
  }
}

void capture::updateGuidePositions(Instance& self, const Motion& motion) {
  self.guide_pos.centre = centreOf(self, motion);
  self.guide_pos.targets[0] = centreOf(self, self.target_mvec[0]);
  if (!isTwoSided(self.direction)) return;
  self.guide_pos.targets[1] = centreOf(self, self.target_mvec[1]);
  const WideShotDirection direction = rotateDirection(self.direction, self.output_rotation);
  for (PointInt32& target : self.guide_pos.targets)
    across(target, direction) = across(sizeOf(self.preview_image) / 2, direction);
}

WideShotGuidance capture::guidanceFor(const Instance& self, const Motion& motion, LibraryStatus frameStatus,
                                      int32_t stillId) {
  if (self.past_end) return KAVRIN_GUIDANCE_PAST_END;
  if (const WideShotGuidance guidance = positionGuidance(self, motion)) return guidance;
  if (ranOutOfMemory(frameStatus)) return KAVRIN_GUIDANCE_OUT_OF_MEMORY;
  if (frameStatus != kOk) return KAVRIN_GUIDANCE_FRAME_FAILED;
  if (const WideShotGuidance guidance = statusGuidance(self.panorama.status)) return guidance;
  return stillId > 0 && self.coverage[0] + self.coverage[1] >= 1 ? KAVRIN_GUIDANCE_COMPLETE : KAVRIN_GUIDANCE_NONE;
}
