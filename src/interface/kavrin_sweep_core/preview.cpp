// The road of one preview frame, on the application's thread.
#include "core/kvr_swp_allocation.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "interface/kavrin_sweep_core/instance.h"

using namespace capture;

namespace {

using engine::Motion;

// Brings the frame's width to the aligner's. A frame of another aspect than the stills' comes out higher or lower.
LibraryStatus shrinkForAligner(Instance& self, kvr_swp_Image* shrunk, const kvr_swp_Image* frame) {
  const RectInt32 whole = boundsOf(frame);
  const int32_t step = saturateToInt32(int64_t{frame->width} * kQ15One / self.kept_frame_size.x);
  KVR_TRY(kvr_swp_Image_init(shrunk, self.kept_frame_size.x, self.kept_frame_size.y, nullptr, kFormatUint8));
  const LibraryStatus status = kvr_swp_MotionEstimatorUtil_shrinkImage(shrunk, frame, &whole, step, nullptr);
  if (status != kErrorUnsupported) return status;

  // RGB cannot be sampled at a fractional step.
  Scoped<kvr_swp_Image> luma(&self.env);
  KVR_TRY(kvr_swp_Image_toYUint8Shrink(&luma, frame, &whole, 1));
  return kvr_swp_MotionEstimatorUtil_shrinkImage(shrunk, &luma, &whole, step, nullptr);
}

LibraryStatus keepFrame(Instance& self, const kvr_swp_Image* frame, int32_t stillId) {
  if (self.kept_frame_size.x == 0) return kOk;
  auto* kept = kvr_swp_allocate<WideShotKeptFrame>(&self.env);
  if (!kept) return kErrorMemory;
  *kept = {.id = stillId, .next = self.kept_frames};
  kvr_swp_construct_Image(&kept->image, &self.env);
  const LibraryStatus status = shrinkForAligner(self, &kept->image, frame);
  if (status != kOk) kvr_swp_destruct_Image(&kept->image);
  self.kept_frames = kept;
  return status;
}

LibraryStatus rememberForReplay(Instance& self, const kvr_swp_Image* frame, const Motion& motion) {
  kvr_swp_Image copy;
  kvr_swp_construct_Image(&copy, &self.env);
  ScopeExit discard([&] {
    kvr_swp_destruct_Image(&copy);
    kvr_swp_ArrayList_resize(&self.replay_mvecs, self.replay_images.size);
  });
  KVR_TRY(kvr_swp_Image_copy(&copy, frame));
  KVR_TRY(kvr_swp_ArrayList_add(&self.replay_mvecs, &motion));
  KVR_TRY(kvr_swp_ArrayList_add(&self.replay_images, &copy));
  discard.dismiss();
  return kOk;
}

LibraryStatus replay(Instance& self) {
  LibraryStatus status = kOk;
  for (int32_t i = 0; i < self.replay_images.size; ++i) {
    status |= kvr_swp_Panorama4ImageMaker_attach(&self.preview_maker, &self.replay_images[i], &self.replay_mvecs[i]);
    kvr_swp_destruct_Image(&self.replay_images[i]);
  }
  return status | kvr_swp_ArrayList_clear(&self.replay_images) | kvr_swp_ArrayList_clear(&self.replay_mvecs);
}

// The same memory as an image on its side. An odd row or column is given up, since it would need more memory there.
void turnOnSide(kvr_swp_Image& image) {
  const kvr_swp_Image old = image;
  const void* planes = layoutOf(old.format).planeCount > 1 ? static_cast<const void*>(old.plane) : old.plane[0];
  kvr_swp_Image_init(&image, old.height & ~1, old.width & ~1, planes, old.format);
}

// From now on only the half of each frame that leads the way is drawn.
void drawLeadingHalf(Instance& self) {
  PointInt32 from = {}, to = self.preview_size;
  along(isBackwards(self.direction) ? to : from, self.direction) = along(self.preview_size / 2, self.direction);
  const RectInt32 half = {from.x, from.y, to.x, to.y};
  kvr_swp_Panorama4ImageMaker_setCurrentRect(&self.preview_maker, &half);
}

// A layout that fails is tried again with the next frame.
LibraryStatus layOutOnceDirectionIsClear(Instance& self, const Motion& motion) {
  if (isOpen(self.direction)) {
    const WideShotDirection open = std::exchange(self.direction, resolvedDirection(self, motion));
    if (isOpen(self.direction)) return kOk;
    if (open == KAVRIN_DIRECTION_ANY && isVertical(self.direction)) {
      turnOnSide(self.preview_image);
      turnOnSide(self.dst_image);
    }
  }
  KVR_TRY(setupStitching(self));
  const LibraryStatus status = replay(self);
  if (self.draw_cur_image == 1) drawLeadingHalf(self);
  return status;
}

LibraryStatus drawPreview(Instance& self, const kvr_swp_Image* frame, const Motion& motion, int32_t stillId) {
  kvr_swp_Panorama4ImageMaker* maker = &self.preview_maker;
  LibraryStatus status = kOk;
  if (stillId != kNoStill) {
    advanceTargets(self, motion, stillId);
    status = kvr_swp_Panorama4ImageMaker_attach(maker, frame, &motion);
  }
  updateGuidePositions(self, motion);
  kvr_swp_Panorama4ImageMaker_setCurrentFrame(maker, frame, &motion);
  status |= kvr_swp_Panorama4ImageMaker_output(maker);
  kvr_swp_Panorama4ImageMaker_setCurrentFrame(maker, nullptr, nullptr);
  return status;
}

// The sweep's speeds count in the frame's side along the sweep: a turn across a narrow frame loses track soonest. While
// the sweep may go either way, the shorter side.
int32_t sideAlongSweep(const Instance& self) {
  const PointInt32 frame = self.preview_size;
  return self.direction == KAVRIN_DIRECTION_ANY ? std::min(frame.x, frame.y) : along(frame, self.direction);
}

// `state` brings the caller's wish and takes the id of the still that is wanted.
WideShotGuidance processPreviewFrame(Instance& self, const kvr_swp_Image* frame, int32_t& state) {
  self.panorama.speedSide = sideAlongSweep(self);
  LibraryStatus status = kvr_swp_Panorama4_addImage(&self.panorama, frame, &state);
  Motion motion = kIdentityMotion;
  status |= kvr_swp_Panorama4Engine_outputMvec(&self.panorama, &motion);
  followCentre(self, motion);
  if (state != kNoStill) status |= keepFrame(self, frame, state);

  if (self.layout_ready) {
    status |= drawPreview(self, frame, motion, state);
  } else {
    if (state != kNoStill) status |= rememberForReplay(self, frame, motion);
    status |= layOutOnceDirectionIsClear(self, motion);
  }
  return guidanceFor(self, motion, status, state);
}

}  // namespace

LibraryStatus kavrin_WideShot_attachPreview(void** handle, const kavrin_ImageData* frame, int32_t state,
                                            int32_t* stillId, void*, WideShotGuidance* guidance) {
  return withInstance(handle, frame && stillId && guidance, [&](Instance& self) {
    *stillId = kNoStill;
    *guidance = KAVRIN_GUIDANCE_NONE;
    if (self.phase != Instance::Phase::kCapturing) return kErrorState;
    kvr_swp_Image view;
    KVR_TRY(viewOf(&view, frame, self.format, self.preview_size));
    *guidance = processPreviewFrame(self, &view, state);
    *stillId = state;
    return kOk;
  });
}
