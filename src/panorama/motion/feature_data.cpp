// Part of the MotionEstimator (panorama/motion/estimator.h).
// A base's trackers as a block of bytes, in this order:
//
//   the number of levels, and each level's list;
//   whether the full-resolution list follows, and that list;
//   whether the coarsest base level follows, and its rows without padding.
//
// A list is its number of points and its packed form. Numbers and flags take 32 bits.
#include "panorama/motion/frame_step.h"

namespace {

using Estimator = kvr_swp_MotionEstimator;
using List = kvr_swp_MotionEstimatorFPList;

// Writer and Reader both advance by this size, which keeps them in step.
int32_t packedSizeOf(const List* list) {
  int32_t size = 0;
  kvr_swp_MotionEstimatorFPList_getDumpSize(list, &size);
  return size;
}

int32_t rowBytesOf(const kvr_swp_Image* image) {
  return static_cast<int32_t>(layoutOf(image->format).plane[0].rowBytes(image->width));
}

// Without a block it only counts.
struct Writer {
  std::byte* block;
  // Both the total so far and the offset of the next byte.
  int32_t size = 0;
  LibraryStatus status = kOk;

  void putBytes(const void* bytes, int32_t count) {
    // Copied bytewise, because a packed list may end at an offset that is not aligned for a
    // number.
    if (block) std::memcpy(block + size, bytes, count);
    size += count;
  }

  void putNumber(int32_t number) { putBytes(&number, sizeof number); }

  void putList(const List* list) {
    putNumber(list->count);
    if (block) status |= kvr_swp_MotionEstimatorFPList_dumpPacked(list, block + size);
    size += packedSizeOf(list);
  }
};

// Serves both counting and dumping, so the size reported and the bytes written follow one layout.
// Its order must match loadFeatData. Four levels without refinement or image take seven numbers,
// or 28 bytes, besides the packed lists.
LibraryStatus write(const Estimator* self, Writer& writer, bool withImage) {
  if (self->state != MotionEstimatorState::kBaseSet) return kErrorState;
  writer.putNumber(self->levelCount);
  for (int32_t level = 0; level < self->levelCount; ++level) writer.putList(&self->levelTrackers[level]);
  writer.putNumber(self->fullResolution.enabled);
  if (self->fullResolution.enabled) writer.putList(&self->fullResolution.tracker);
  writer.putNumber(withImage);
  const kvr_swp_Image* coarsest = &self->basePyramid[self->levelCount - 1];
  for (int32_t y = 0; withImage && y < coarsest->height; ++y) writer.putBytes(rowOf(coarsest, y), rowBytesOf(coarsest));
  return writer.status;
}

struct Reader {
  const std::byte* next;

  // Returns the current position and moves past `count` bytes. The block carries no total length
  // to compare with.
  const std::byte* take(int32_t count) { return std::exchange(next, next + count); }
  int32_t takeNumber() { return loadUnaligned<int32_t>(take(sizeof(int32_t))); }

  LibraryStatus takeList(List* list, MotionEstimatorBlockKind kind) {
    const int32_t count = takeNumber();
    // The list is loaded before the reader advances, because its packed size can be asked only of
    // a list that holds the points.
    KVR_TRY(kvr_swp_MotionEstimatorFPList_loadPacked(list, count, next, kind));
    take(packedSizeOf(list));
    return kOk;
  }

  // The block holds no size or format. Both come from the estimator's own image, so they must
  // equal those of the estimator that wrote the block.
  LibraryStatus takeImage(kvr_swp_Image* image) {
    if (!hasPlanes(image)) return kErrorState;
    const int32_t rowBytes = rowBytesOf(image);
    for (int32_t y = 0; y < image->height; ++y) std::memcpy(rowOf(image, y), take(rowBytes), rowBytes);
    return kOk;
  }
};

}  // namespace

LibraryStatus kvr_swp_MotionEstimator_getFeatDataSize(const Estimator* self, int32_t* size, bool withImage) {
  if (!self || !size) return kErrorArgument;
  Writer counter = {nullptr};
  KVR_TRY(write(self, counter, withImage));
  *size = roundUp(counter.size, sizeof(int32_t));
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimator_dumpFeatData(const Estimator* self, MotionEstimatorFeatData* block,
                                                   bool withImage) {
  if (!self || !block) return kErrorArgument;
  Writer writer = {static_cast<std::byte*>(block)};
  return write(self, writer, withImage);
}

LibraryStatus kvr_swp_MotionEstimator_loadFeatData(Estimator* self, const MotionEstimatorFeatData* block) {
  if (!self || !block) return kErrorArgument;
  if (self->state == MotionEstimatorState::kConstructed) return kErrorState;
  Reader reader = {static_cast<const std::byte*>(block)};
  // Checked before anything is changed, so a block with another level count leaves the present
  // base usable.
  if (reader.takeNumber() != self->levelCount) return kErrorGeneral;

  // From here the old trackers are being overwritten, so the estimator has no base until the whole
  // block has been read.
  self->state = MotionEstimatorState::kInitialized;
  for (List& list : std::span(self->levelTrackers, self->levelCount)) {
    KVR_TRY(reader.takeList(&list, self->trackerKind));
  }
  // The block overrides the owner's setting, since it decides whether there are full-resolution
  // points to track.
  self->fullResolution.enabled = reader.takeNumber() != 0;
  if (self->fullResolution.enabled) KVR_TRY(reader.takeList(&self->fullResolution.tracker, self->trackerKind));
  // Without an image in the block, the coarsest base level keeps what it held before.
  if (reader.takeNumber() != 0) KVR_TRY(reader.takeImage(&self->basePyramid[self->levelCount - 1]));
  self->state = MotionEstimatorState::kBaseSet;
  return kOk;
}
