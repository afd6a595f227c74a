/*
 * Brings a sweep's stills into a state from which its own render can start. Loaded motions are
 * first rescaled to the new frame size, then the engine may refine them from the stills, and last
 * the colours are levelled. The order matters, because stills are checked against the frame size
 * that was set at the start. The blur is independent of all this and works on two passes over
 * integer images.
 */
#include "panorama/engine/sweep_outputs/perturbation.h"

#include <numeric>

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "panorama/engine/sweep_outputs/placement.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;

constexpr int32_t kBlurReach = 15;
constexpr double kBlurSigma = 7.5;
constexpr int32_t kStripWidth = 256;

using BlurTaps = std::array<double, 2 * kBlurReach + 1>;

// Dividing by the total still leaves a rounding error, which goes to the middle tap. blurAlong
// truncates its sums, so taps that add up to slightly less than 1 could turn a flat area of 100
// into 99.
BlurTaps makeBlurTaps() {
  BlurTaps taps;
  for (int32_t offset = -kBlurReach; offset <= kBlurReach; ++offset)
    taps[kBlurReach + offset] = kvr_swp_RawDouble_exp(-square(offset) / (2 * square(kBlurSigma)));
  const double total = std::accumulate(taps.begin(), taps.end(), 0.0);
  for (double& tap : taps) tap /= total;
  taps[kBlurReach] += 1 - std::accumulate(taps.begin(), taps.end(), 0.0);
  return taps;
}

// Along one axis. A tap that falls outside the image takes the sample at the centre.
void blurAlong(PointInt32 axis, const BlurTaps& taps, kvr_swp_Image* out, const kvr_swp_Image* in) {
  for (int32_t y = 0; y < in->height; ++y) {
    const int32_t* own = rowOf<int32_t>(in, y);
    // Strips keep the sums in a small fixed array, whatever the width of the image.
    for (int32_t left = 0; left < in->width; left += kStripWidth) {
      const int32_t right = std::min(left + kStripWidth, in->width);
      std::array<double, kStripWidth> sums = {};
      for (int32_t offset = -kBlurReach; offset <= kBlurReach; ++offset) {
        const PointInt32 shift = axis * offset;
        const int32_t* other = contains(boundsOf(in), 0, y + shift.y) ? rowOf<int32_t>(in, y + shift.y) : own;
        // Splits the strip where the shifted column leaves the image. With a width of 100 and a
        // shift of -15, columns 0 to 14 take their own sample and 15 to 99 the shifted one; with
        // +15 the split is at 85.
        const int32_t first = std::clamp(-shift.x, left, right), last = std::clamp(in->width - shift.x, first, right);
        const double tap = taps[kBlurReach + offset];
        for (int32_t x = left; x < first; ++x) sums[x - left] += tap * own[x];
        for (int32_t x = first; x < last; ++x) sums[x - left] += tap * other[x + shift.x];
        for (int32_t x = last; x < right; ++x) sums[x - left] += tap * own[x];
      }
      std::transform(sums.begin(), sums.begin() + (right - left), rowOf<int32_t>(out, y) + left, truncateToInt32);
    }
  }
}

// A failure leaves the loaded motions as they were.
LibraryStatus refineMotions(Sweep* self, double angleOfView) {
  const int32_t count = self->selected.size;
  // The engine's results gather here, and the loaded motions are touched only once perturbEnd has
  // succeeded.
  const kvr_swp_Scratch<Motion> motions(self->env, count);
  if (!motions) return kErrorMemory;
  kvr_swp_MotionEstimator* estimator;
  KVR_TRY(kvr_swp_Panorama4Engine_getMotionEstimator(self, &estimator));
  estimator->viewAngle = angleOfView;

  KVR_TRY(kvr_swp_Panorama4Engine_perturbStart(self, self->frameWidth, self->frameHeight, count, angleOfView));
  for (int32_t index = 0; index < count; ++index) {
    const Panorama4SelectedFrame& frame = self->selected[index];
    KVR_TRY(kvr_swp_Panorama4Engine_getMotion(self, &motions[index], &frame.motionId));
    KVR_TRY(engine::withStill(self, frame.id, [&](kvr_swp_Image* still) {
      return kvr_swp_Panorama4Engine_perturbAddImage(self, still, &motions[index], index);
    }));
  }
  KVR_TRY(kvr_swp_Panorama4Engine_perturbEnd(self, motions.data()));

  KVR_TRY(kvr_swp_ArrayList_resize(&self->loadedMotions, count));
  // The engine works in its own frame size. With an engine width of 640 and stills 2560 wide, the
  // motions are enlarged by 4.
  const double scale = static_cast<double>(self->frameWidth) / self->param.width;
  for (int32_t index = 0; index < count; ++index) self->loadedMotions[index] = engine::enlarged(motions[index], scale);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4_perturb(Sweep* self, int32_t width, int32_t height, double angleOfView) {
  if (!self->engine) return kErrorState;
  if (width < 1 || height < 1) return kErrorArgument;
  // Needs the old frame width, so it comes before the new size is stored. Going from 640 to 1920
  // enlarges by 3.
  for (Motion& motion : self->loadedMotions)
    motion = engine::enlarged(motion, static_cast<double>(width) / self->frameWidth);
  self->frameWidth = width;
  self->frameHeight = height;
  // Without a positive angle the rescaled motions stay in use.
  if (angleOfView > 0 && self->selected.size > 0) KVR_TRY(refineMotions(self, angleOfView));
  return (self->flags & kSweepColourCorrection) && self->selected.size > 1 ? engine::levelColours(self) : kOk;
}

// The second pass reads only `temporary`, which is why `out` may be `in`. `temporary` must be
// separate from both, since each pass reads samples that it would otherwise have overwritten.
void kvr_swp_Panorama4_perturbImage(kvr_swp_Image* out, const kvr_swp_Image* in, kvr_swp_Image* temporary) {
  const BlurTaps taps = makeBlurTaps();
  blurAlong({1, 0}, taps, temporary, in);
  blurAlong({0, 1}, taps, out, temporary);
}
