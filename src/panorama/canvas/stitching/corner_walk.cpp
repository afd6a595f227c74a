/*
 * Carries points and rectangles between the canvas and a stitcher's reduced frame, and turns
 * mapped corners into render infos. The first projection failure stays in the status: later calls
 * then skip the projector and give an invalid point or a zero box, so one check after a whole walk
 * is enough.
 */
#include "panorama/canvas/stitching/corner_walk.h"

namespace canvas {

FrameProjector::FrameProjector(const kvr_swp_Panorama4Stitcher* stitcher, const kvr_swp_Mvec8Real* motion)
    : projector_(stitcher->env), cellSide_(stitcher->canvas->cellSide) {
  status =
      kvr_swp_Panorama4Projector_initReduced(&projector_, stitcher->projectionType, stitcher->frameWidth,
                                             stitcher->frameHeight, stitcher->fovDegrees, motion, stitcher->reduction);
  kvr_swp_Panorama4Projector_setLongitudeCentre(&projector_, stitcher->longitudeCentre);
}

PointInt32 FrameProjector::toFrame(int64_t x, int64_t y, int64_t factor) {
  PointInt32 point = kInvalidPoint;
  if (status == kOk) status = kvr_swp_Panorama4Projector_transF32(&projector_, &point, toQ15(x, y));
  // Only a valid point is scaled, so that the invalid marker stays recognisable. With a factor of
  // 2, a reduced position of 10 pixels becomes 20.
  return isValid(point) ? scaled(point, factor) : kInvalidPoint;
}

PointInt32 FrameProjector::toCanvas(PointInt32 reducedFramePoint) {
  PointInt32 point = kInvalidPoint;
  if (status == kOk) status = kvr_swp_Panorama4Projector_invTransF32(&projector_, &point, reducedFramePoint);
  return point;
}

RectInt32 FrameProjector::footprint(RectInt32 reducedFrameRect) {
  RectInt32 box = {};
  if (status == kOk)
    status = kvr_swp_Panorama4Projector_getBoundingRect(&projector_, &box, reducedFrameRect, cellSide_);
  return box;
}

kvr_swp_Panorama4ImageCellRenderInfo Quad::renderInfo(const kvr_swp_Image* frame, const RectInt32& sourceRect) const {
  kvr_swp_Panorama4ImageCellRenderInfo info = {};
  kvr_swp_Panorama4ImageCellRenderInfo_initImage(&info, frame);
  // Must follow initImage, whose rectangle this can only shrink.
  info.sourceRect = intersection(info.sourceRect, sourceRect);
  std::ranges::copy(position, info.position);
  return info;
}

}  // namespace canvas
