// Instances share nothing, and a capture's own threads keep out of its caller's way. Run this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <future>

#include "interface/kavrin_sweep_core/instance.h"
#include "likeness.h"
#include "support/decoding.h"

namespace {

// `on` is 0 or 1 and also shifts the thresholds by one step: the use threshold becomes 4 or 5, and
// the other two kQ15One or one less. The statuses are joined with |, so a single refused setting
// fails the check.
void toggleSettings(Capture& capture, int32_t on) {
  void** handle = &capture.handle;
  const RectInt32 face = {140, 80, 200, 140};
  EXPECT_EQ(kavrin_WideShot_setBrightnessCorrection(handle, on) | kavrin_WideShot_setUseSensorAssist(handle, 0, on) |
                kavrin_WideShot_setFaceRect(handle, on, &face) | kavrin_WideShot_setUseThreshold(handle, 4 + on) |
                kavrin_WideShot_setTooFastThreshold(handle, kQ15One - on) |
                kavrin_WideShot_setMotionlessThreshold(handle, kQ15One - on),
            kOk);
}

// Stills may be drawn between these calls, so the rectangles can come from different moments.
// Asking for the innermost first keeps the nesting true: whatever is added later can only widen
// the outer ones. An empty crop passes, as nothing need be drawn yet.
void askEverything(Capture& capture) {
  void** handle = &capture.handle;
  RectInt32 crop, bounds, shown;
  // In this order, since the panorama only grows.
  EXPECT_EQ(kavrin_WideShot_getClippingRect(handle, &crop), kOk);
  EXPECT_EQ(kavrin_WideShot_getBoundingRect(handle, &bounds), kOk);
  EXPECT_EQ(kavrin_WideShot_getPreviewClippingRect(handle, &shown), kOk);
  const kvr_swp_Image panorama = capture.panorama();
  EXPECT_TRUE(isEmpty(crop) || (contains(bounds, crop) && contains(boundsOf(&panorama), bounds)));

  std::array<uint8_t, 2000> segment;
  int32_t size = segment.size();
  EXPECT_EQ(kavrin_WideShot_getPostviewData(handle, segment.data(), &size, &crop), kOk);
}

// Turns from 0 to 80 degrees in 21 frames, changing settings and querying after each one, while
// stills are still being handled. It runs on two threads at once, so all it touches is its own
// capture. A failed ASSERT leaves only this function, and the caller goes on.
void sweepRestlessly(WideShotDirection direction) {
  Capture capture({.frameSize = {160, 120}, .stillSize = {320, 240}, .direction = direction});
  capture.sendsSensorMatrices = true;
  ASSERT_EQ(capture.begin(), kOk);
  for (int frame = 0; frame <= 20; ++frame) {
    const Capture::Answer answer = capture.show(pose(4 * frame));
    EXPECT_EQ(answer.status, kOk);
    EXPECT_EQ(answer.guidance, KAVRIN_GUIDANCE_NONE);
    toggleSettings(capture, frame % 2);
    askEverything(capture);
  }
  EXPECT_EQ(capture.end(), kOk);
  EXPECT_GT(likenessOfRightSweep(capture), 0.8);
  EXPECT_GT(widthOf(capture.clippingRect()), 400);
  EXPECT_EQ(capture.finalize(), kOk);
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
}

Bytes decoded(const Bytes& jpeg, const kvr_swp_Image& original) {
  const CodecTestImage output(original.width, original.height, kFormatRgba8888);
  EXPECT_EQ(DecodingCodec().decode(jpeg, output), kOk);
  return pixelsOf(output);
}

// The reference bytes are made before any other thread starts, so each later result is compared
// with one made undisturbed.
TEST(Threads, TwoCapturesAnEncodeAndADecodeRunAtOnce) {
  const CameraFrame picture = SimulatedCamera{.width = 320, .height = 240}.shoot(cameraRotation(0));
  const Bytes jpeg = encodeJpeg(picture), pixels = decoded(jpeg, picture);

  std::atomic<bool> capturing = true;
  const auto repeat = [&](auto job) {
    // The job runs at least once, even if the captures have already ended. The flag is held by
    // reference and is declared before the futures, whose destructors wait for their loops.
    return std::async(std::launch::async, [&capturing, job] {
      do EXPECT_TRUE(job());
      while (capturing);
    });
  };
  const auto encodes = repeat([&] { return encodeJpeg(picture) == jpeg; });
  const auto decodes = repeat([&] { return decoded(jpeg, picture) == pixels; });
  const auto other = std::async(std::launch::async, sweepRestlessly, KAVRIN_DIRECTION_HORIZONTAL);
  sweepRestlessly(KAVRIN_DIRECTION_RIGHT);
  // Both captures must end before the flag drops, so that the codecs run beside them throughout.
  other.wait();
  capturing = false;
}

// The worker waits for the capture's events, not for a clock: with a day between its looks round it would otherwise
// sleep through the layout, the stills and the end.
TEST(Threads, TheStillWorkerWakesForTheLayoutEachStillAndTheEnd) {
  Capture capture({.direction = KAVRIN_DIRECTION_HORIZONTAL});
  ASSERT_EQ(capture.initialize(), kOk);
  // Set after initialize, which supplies the instance, and before start, so that no shorter wait
  // is begun first.
  static_cast<capture::Instance*>(capture.handle)->poll_millis = 24 * 3600 * 1000;
  ASSERT_EQ(kavrin_WideShot_start(&capture.handle), kOk);
  EXPECT_EQ(capture.pan(0, 60), kOk);
  EXPECT_EQ(capture.end(), kOk);
  EXPECT_GE(capture.stills.size(), 3u);
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  EXPECT_GT(likenessOfRightSweep(capture), 0.8);
}

}  // namespace
