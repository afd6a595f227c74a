// Where the two images lie on their canvases, once the direction is known.
#include "interface/kavrin_sweep_core/instance.h"

using namespace capture;

namespace {

constexpr auto kStoreModel = static_cast<int32_t>(MILsmType::kRotation);

// The part of the canvas that an image shows. It starts with the first frame and runs the way the sweep goes, or has
// that frame in its middle. `direction` is the one in the image.
RectInt32 windowFor(const Instance& self, WideShotDirection direction, PointInt32 frame, const kvr_swp_Image& image) {
  const PointInt32 size = sizeOf(image);
  const PointInt32 extent = turned(frame, self.output_rotation);
  // With the origin at the first frame's corner before it is turned about its centre.
  PointInt32 corner = frame / 2 - size / 2;
  if (!isTwoSided(direction)) {
    // Across the sweep the frame is centred, except that an unturned vertical sweep starts at the left edge.
    const bool flush = isVertical(direction) && !isQuarterTurn(self.output_rotation);
    across(corner, direction) = flush ? 0 : across((frame - size) / 2, direction);
    along(corner, direction) = along((frame - extent) / 2, direction);
    if (isBackwards(direction)) along(corner, direction) += along(extent - size, direction);
  }
  // The cylinders have their origin at that frame's centre.
  if (self.projection != KAVRIN_PROJECTION_PERSPECTIVE) corner = corner - frame / 2;
  // Chroma is shared between pairs of pixels.
  return translated(boundsOf(&image), corner.x & ~1, corner.y & ~1);
}

// From the canvas to a first frame of the given size.
kvr_swp_Mvec8Real outputTurn(const Instance& self, PointInt32 size) {
  if (self.output_rotation == 0) return kIdentityMotion;
  const double sine = self.output_rotation == 90 ? 1 : self.output_rotation == 270 ? -1 : 0;
  const double cosine = self.output_rotation == 180 ? -1 : 0;
  const Matrix3 rotation = {cosine, sine, 0, -sine, cosine, 0, 0, 0, 1};
  return engine::motionOfRotation({size.x, size.y, self.angle_of_view_degree}, rotation);
}

// A turn of the camera along the sweep's axis, in radians: to the right or down.
kvr_swp_Mvec8Real turnAlongSweep(const Instance& self, double angle) {
  const Vector3 angles = isVertical(self.direction) ? Vector3{0, angle, 0} : Vector3{-angle, 0, 0};
  return engine::motionOfAngles(cameraOf(self.panorama), angles);
}

// The first target lies backwards in a sweep to both sides.
void setTargetSteps(Instance& self) {
  const double step =
      self.panorama.spacing.guideStep(isVertical(self.direction) ? self.v_view_angle : self.h_view_angle);
  const double first = isBackwards(self.direction) || isTwoSided(self.direction) ? -step : step;
  self.target_mvec = self.target_step_mvec = {turnAlongSweep(self, first), turnAlongSweep(self, -first)};
}

LibraryStatus layOutPreview(Instance& self, WideShotDirection direction) {
  kvr_swp_Panorama4ImageMaker* maker = &self.preview_maker;
  maker->reduction = self.preview_shrink_ratio;
  maker->drawCurrent = self.draw_cur_image != 0;
  maker->windowMode = maker->useRefreshMaps = true;
  const PointInt32 reduced = self.preview_size / self.preview_shrink_ratio;
  const RectInt32 window = windowFor(self, direction, reduced, self.preview_image);
  maker->longitudeCentre = longitudeCentreOf(self, direction, window, reduced);
  const kvr_swp_Mvec8Real turn = outputTurn(self, self.preview_size);
  kvr_swp_Panorama4ImageMaker_setOutputImage(maker, &self.preview_image);
  kvr_swp_Panorama4ImageMaker_setOutputParam(maker, nullptr, &window);
  kvr_swp_Panorama4ImageMaker_setInitialMvec(maker, &turn);
  return kvr_swp_Panorama4ImageMaker_init(maker, self.preview_size.x, self.preview_size.y, self.format,
                                          projectionTypeFor(self, direction), self.output_rotation,
                                          self.angle_of_view_degree);
}

LibraryStatus layOutPanorama(Instance& self, WideShotDirection direction) {
  const auto [width, height] = self.still_size;
  if (width < 1 || height < 1 || !canvas::isAddressable({}, width, height)) return kErrorArgument;
  kvr_swp_Panorama4ImageMaker2* maker = &self.final_maker;
  maker->windowMode = true;
  maker->blanksInInit = false;  // That would hold up a preview frame, so the still worker does it.
  const RectInt32 window = windowFor(self, direction, self.still_size, self.dst_image);
  self.still_in_mvec = outputTurn(self, self.still_size);
  kvr_swp_Panorama4ImageMaker2_setOutputImage(maker, &self.dst_image);
  kvr_swp_Panorama4ImageMaker2_setOutputParam(maker, nullptr, &window);
  maker->longitudeCentre = longitudeCentreOf(self, direction, window, self.still_size);
  setReach(self, direction, window);
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_init(&self.correspondence, width, height, kStoreModel,
                                                      self.angle_of_view_degree));
  return kvr_swp_Panorama4ImageMaker2_init(maker, &self.correspondence, width, height, self.format,
                                           projectionTypeFor(self, direction), self.output_rotation,
                                           self.angle_of_view_degree);
}

}  // namespace

Panorama4ProjectionType capture::projectionTypeFor(const Instance& self, WideShotDirection outputDirection) {
  if (self.projection == KAVRIN_PROJECTION_PERSPECTIVE) return kProjectionPerspective;
  const bool upright = self.projection == KAVRIN_PROJECTION_ALONG_SWEEP && isVertical(outputDirection);
  return upright ? kProjectionCylindricalRealVertical : kProjectionCylindricalReal;
}

LibraryStatus capture::setupStitching(Instance& self) {
  const WideShotDirection direction = rotateDirection(self.direction, self.output_rotation);
  if (direction == kNoDirection) return kErrorArgument;
  setTargetSteps(self);
  KVR_TRY(layOutPreview(self, direction));
  KVR_TRY(layOutPanorama(self, direction));
  self.layout_ready = true;
  wakeWorker(self);
  return kOk;
}
