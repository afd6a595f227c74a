/*
 * Plays the camera application for tests: it sizes and owns the buffers that the panorama library
 * works in, shows it simulated frames and hands over the stills it asks for. Images are sized on
 * construction, the work buffer is allocated on initialisation, and frames may follow once the
 * capture is started. A frame can trigger a still, which is shot at the same pose and normally
 * delivered at once. The library reports through a callback when it is done with a still, and the
 * counts kept there show whether each was released once.
 */
#include "support/capture.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "image/kvr_swp_image_data.h"

namespace {

// Only the sides of the descriptor change; the rest stays that of the full image, so the view
// covers the part that the library reports as used.
kvr_swp_Image resized(const kvr_swp_Image& image, int32_t width, int32_t height) {
  kavrin_ImageData data = descriptorOf(image);
  data.width = width;
  data.height = height;
  kvr_swp_Image view = {};
  kvr_swp_IF_initImage(&view, &data, image.format);
  return view;
}

}  // namespace

Capture::Capture(const Setup& setup)
    : param{.direction = setup.direction,
            .format = kvr_swp_Image_getImageFormatStr(setup.format),
            .preview_width = setup.frameSize.x,
            .preview_height = setup.frameSize.y,
            .still_width = setup.stillSize.x,
            .still_height = setup.stillSize.y,
            .angle_of_view_degree = setup.viewAngle,
            .preview_shrink_ratio = setup.frameSize.x >= 640 ? 4 : 2,
            .preview_image = {30000, 30000},
            .dst_image = {30000, 30000},
            .output_rotation = setup.rotation,
            .draw_cur_image = 1,
            .use_threshold = 4,
            .far_threshold = 100},
      frameCamera{.width = setup.frameSize.x, .height = setup.frameSize.y, .viewAngle = setup.viewAngle},
      stillCamera{.width = setup.stillSize.x, .height = setup.stillSize.y, .viewAngle = setup.viewAngle},
      format_(setup.format) {
  // The order matters: the library works out the sides from the sweep, widths given in the setup
  // then replace them, and the images are allocated last, with the final sides.
  kavrin_WideShot_calcImageSize(&param, nullptr, 0, setup.sweepDegrees);
  if (setup.previewWidth > 0) param.preview_image.width = setup.previewWidth;
  if (setup.panoramaWidth > 0) param.dst_image.width = setup.panoramaWidth;
  // A fill other than zero makes places that the library leaves unwritten stand out.
  constexpr uint8_t kLeftovers = 0xA5;
  param.preview_image =
      descriptorOf(previewImage_.emplace(param.preview_image.width, param.preview_image.height, format_, kLeftovers));
  param.dst_image =
      descriptorOf(outputImage_.emplace(param.dst_image.width, param.dst_image.height, format_, kLeftovers));
}

// Runs before the members are destroyed, so the library is closed while its images, work buffer
// and stills still exist.
Capture::~Capture() { finalize(); }

LibraryStatus Capture::initialize(int32_t bufferSize) {
  // Zero asks for the library's own figure. A negative answer becomes 0, as it would otherwise
  // turn into an enormous allocation.
  if (bufferSize == 0) bufferSize = std::max(static_cast<int32_t>(kavrin_WideShot_getBufferSize(&param)), 0);
  // Plain new leaves the bytes unset, where make_unique would zero them. The previous buffer is
  // freed here, so a capture still living in it must be finished first.
  workBuffer_.reset(new std::byte[bufferSize]);
  workBufferSize_ = bufferSize;
  return kavrin_WideShot_initialize(&handle, workBuffer_.get(), bufferSize, &param);
}

LibraryStatus Capture::initializeAgain(void** into) {
  return kavrin_WideShot_initialize(into, workBuffer_.get(), workBufferSize_, &param);
}

LibraryStatus Capture::begin() {
  KVR_TRY(initialize());
  KVR_TRY(kavrin_WideShot_setUseSensorAssist(&handle, 0, sendsSensorMatrices));
  return kavrin_WideShot_start(&handle);
}

Capture::Answer Capture::show(const Rotation& rotation, int32_t state) {
  return show(frameCamera.shoot(rotation, format_), rotation, state);
}

Capture::Answer Capture::show(const CameraFrame& frame, const Rotation& rotation, int32_t state) {
  Answer answer = {.stillId = -1};
  if (sendsSensorMatrices) answer.status = kavrin_WideShot_setAngleMatrix(&handle, rotation.data(), 0);
  const kavrin_ImageData data = descriptorOf(frame);
  // Combined with OR so that an accepted frame does not hide a refused matrix. The result is good
  // for comparing with kOk, not for telling which error it was.
  answer.status |= kavrin_WideShot_attachPreview(&handle, &data, state, &answer.stillId, nullptr, &answer.guidance);
  if (answer.stillId >= 0) {
    // A deque does not move its elements when it grows at the end, so the address of a still given
    // to the library stays valid.
    Still& still = stills.emplace_back(stillCamera.shoot(rotation, format_), rotation, answer.stillId);
    if (deliversAtOnce) answer.status |= deliver(still);
  }
  return answer;
}

LibraryStatus Capture::pan(double from, double to, double step) {
  // The step is adjusted to land on both ends: 0 to 10 by 3 gives 3 steps and four frames, 3.33
  // degrees apart. Equal ends still show two frames.
  const int steps = std::max<int>(std::lround(std::abs(to - from) / step), 1);
  LibraryStatus status = kOk;
  for (int i = 0; i <= steps; ++i) status |= show(pose(from + (to - from) * i / steps)).status;
  return status;
}

LibraryStatus Capture::deliver(Still& still) {
  const kavrin_ImageData data = descriptorOf(still.pixels);
  // Whatever is read of the pixels after this shows in the panorama.
  const auto erase = [](void* user) {
    std::ranges::fill(static_cast<Still*>(user)->pixels.bytes, 0);
    ++static_cast<Still*>(user)->erasures;
  };
  KVR_TRY(kavrin_WideShot_attachStillImage(&handle, &data, still.id, nullptr, erase, &still));
  still.queued = true;
  return kOk;
}

bool Capture::eachQueuedStillWasErasedOnce() const {
  // The flag counts as 0 or 1, so a queued still must be erased exactly once and a refused one not
  // at all.
  return std::ranges::all_of(stills, [](const Still& still) { return still.erasures == still.queued; });
}

RectInt32 Capture::clippingRect() {
  RectInt32 rect = {};
  kavrin_WideShot_getClippingRect(&handle, &rect);
  return rect;
}

kvr_swp_Image Capture::panorama() {
  // Starts from the full sides, which remain in force if the library reports none.
  int32_t unused, width = outputImage_->width, height = outputImage_->height;
  kavrin_WideShot_getImageSize(&handle, &unused, &unused, &width, &height);
  return resized(*outputImage_, width, height);
}

kvr_swp_Image Capture::preview() {
  int32_t unused, width = previewImage_->width, height = previewImage_->height;
  kavrin_WideShot_getImageSize(&handle, &width, &height, &unused, &unused);
  return resized(*previewImage_, width, height);
}
