// A whole capture with each of its allocations failing in turn.
#include <gtest/gtest.h>

#include "core/status.h"
#include "likeness.h"
#include "support/failing_allocation.h"
#include "support/test_image.h"

namespace {

struct Outcome {
  bool complained = false;  // By a status or by the guidance.
  RectInt32 crop = {};
  std::vector<uint8_t> panorama, preview;

  bool operator==(const Outcome&) const = default;
};

// Goes on whatever happens, as a careless application would. The direction is open, so that frames are replayed.
Outcome runCapture() {
  Capture capture({.frameSize = {96, 72}, .stillSize = {96, 72}, .direction = KAVRIN_DIRECTION_HORIZONTAL});
  if (capture.initialize() != kOk) {
    EXPECT_EQ(capture.handle, nullptr);
    return {.complained = true};
  }
  Outcome outcome;
  LibraryStatus status = kavrin_WideShot_start(&capture.handle);
  for (const int degrees : {0, 7, 14, 21}) {
    const RectInt32 face = {60, 20, 80, 40};
    status |= kavrin_WideShot_setFaceRect(&capture.handle, 1, &face);
    const Capture::Answer answer = capture.show(pose(degrees), degrees == 14);
    status |= answer.status;
    outcome.complained |= answer.guidance == KAVRIN_GUIDANCE_OUT_OF_MEMORY;
  }
  status |= capture.end();
  EXPECT_TRUE(capture.eachQueuedStillWasErasedOnce());
  status |= kavrin_WideShot_getClippingRect(&capture.handle, &outcome.crop);

  std::array<uint8_t, 2000> segment;
  int32_t size = segment.size();
  status |= kavrin_WideShot_getGalleryData(&capture.handle, segment.data(), &size, &outcome.crop, "", "");
  outcome.complained |= failed(status);
  outcome.panorama = pixelsOf(capture.panorama());
  outcome.preview = pixelsOf(capture.preview());
  EXPECT_EQ(capture.finalize(), kOk);
  return outcome;
}

// The work is dealt out to several tests, which can run side by side.
constexpr int kShares = 4;

class FailingCapture : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(, FailingCapture, testing::Range(0, kShares));

TEST_P(FailingCapture, ComplainsOrGivesTheSamePictures) {
  const Outcome sound = runCapture();
  ASSERT_FALSE(sound.complained);
  ASSERT_GT(widthOf(sound.crop), 80);
  for (int64_t index = GetParam();; index += kShares) {
    SCOPED_TRACE(index);
    const FailingAllocation failure(index);
    const Outcome outcome = runCapture();
    EXPECT_TRUE(outcome == sound || (outcome.complained && failure.reached()));
    if (!failure.reached()) break;
  }
}

TEST(FailingCaptures, NeedNoMemoryToEnd) {
  constexpr int kStride = 13;
  for (int64_t index = 0;; index += kStride) {
    SCOPED_TRACE(index);
    const FailingAllocation failure(index, FailingAllocation::Afterwards::kKeepFailing);
    const bool complained = runCapture().complained;
    EXPECT_EQ(complained, failure.reached());
    if (!failure.reached()) break;
  }
}

}  // namespace
