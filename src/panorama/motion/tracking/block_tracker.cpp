// Part of the block trackers (panorama/motion/tracking/block_tracker.h).
// The table of tracker kinds, and the hybrids, which choose one of the other kinds for each point.
#include "panorama/motion/tracking/block_tracker.h"

#include "core/numeric.h"

using enum MotionEstimatorBlockKind;

namespace {

// The two matching kinds share their state and packed form and differ only in the alignment: one
// hands the caller the margin between the best and second best scores, the other drops it and
// leaves the caller's score as it was.
constexpr kvr_swp_MotionEstimatorBlock matcherWith(kvr_swp_MotionEstimatorBlock::Alignment* alignment) {
  return {kvr_swp_MotionEstimatorBlockBM7x7_init, alignment, kvr_swp_MotionEstimatorBlockBM7x7_getPackedSize,
          kvr_swp_MotionEstimatorBlockBM7x7_pack, kvr_swp_MotionEstimatorBlockBM7x7_unpack};
}

// Only init differs between the hybrids, because it stores the chosen kind in the state and the
// other functions read it back from there.
constexpr kvr_swp_MotionEstimatorBlock hybridWith(kvr_swp_MotionEstimatorBlock::Init* init) {
  return {init, kvr_swp_MotionEstimatorBlockHybrid_alignment, kvr_swp_MotionEstimatorBlockHybrid_getPackedSize,
          kvr_swp_MotionEstimatorBlockHybrid_pack, kvr_swp_MotionEstimatorBlockHybrid_unpack};
}

// In the order of the kinds.
constexpr kvr_swp_MotionEstimatorBlock kTrackers[] = {
    {kvr_swp_MotionEstimatorBlockICIA7x7_init, kvr_swp_MotionEstimatorBlockICIA7x7_alignment,
     kvr_swp_MotionEstimatorBlockICIA7x7_getPackedSize, kvr_swp_MotionEstimatorBlockICIA7x7_pack,
     kvr_swp_MotionEstimatorBlockICIA7x7_unpack},
    matcherWith(kvr_swp_MotionEstimatorBlockBM7x7_alignment),
    hybridWith(kvr_swp_MotionEstimatorBlockHybrid_init),
    matcherWith(kvr_swp_MotionEstimatorBlockBM7x7_alignmentWithRel),
    hybridWith(kvr_swp_MotionEstimatorBlockHybrid_init2),
};

// The strongest points that each hybrid still gives to its matcher.
constexpr int32_t kStrongestMatched = 30;
constexpr int32_t kStrongestRelativelyMatched = 50;

// Packed, a hybrid is its inner kind too, followed by the inner tracker's packed form.
constexpr int32_t kKindBytes = sizeof(MotionEstimatorBlockKind);

// The inner tracker's init or unpack constructs its own state in the bytes after the kind, so
// nothing may read them before one of the two has run.
struct Hybrid {
  MotionEstimatorBlockKind kind;
  std::byte inner[sizeof(MotionEstimatorBlockSlot) - kKindBytes];

  // The index is not checked here, so the kind must already be valid. It must not be a hybrid
  // either, or the call would come back to the hybrid's own functions.
  const kvr_swp_MotionEstimatorBlock& tracker() const { return kTrackers[static_cast<int32_t>(kind)]; }
};

Hybrid* startHybrid(void* state, MotionEstimatorBlockKind kind) {
  auto* hybrid = ::new (state) Hybrid;
  hybrid->kind = kind;
  return hybrid;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimatorBlock_getFuncTbl(kvr_swp_MotionEstimatorBlock* table,
                                                      MotionEstimatorBlockKind kind) {
  // As unsigned, a negative kind turns into a huge index, so one comparison rejects both ends: -1
  // becomes 4294967295.
  const auto index = static_cast<uint32_t>(kind);
  *table = {};
  // The table has been cleared by now, so a caller with an unknown kind is left with null
  // functions and not with old ones.
  if (index >= std::size(kTrackers)) return kErrorArgument;
  *table = kTrackers[index];
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorBlockHybrid_init(void* state, const kvr_swp_Image* image, PointInt32 point,
                                                      int32_t strength) {
  // A lower number is a stronger point: 30 goes to the matcher, 31 to the aligner. The kind has to
  // be stored before tracker() can look it up.
  Hybrid* hybrid = startHybrid(state, strength <= kStrongestMatched ? kMatching : kAlignment);
  return hybrid->tracker().init(hybrid->inner, image, point, strength);
}

LibraryStatus kvr_swp_MotionEstimatorBlockHybrid_init2(void* state, const kvr_swp_Image* image, PointInt32 point,
                                                       int32_t strength) {
  Hybrid* hybrid = startHybrid(state, strength <= kStrongestRelativelyMatched ? kRelativeMatching : kAlignment);
  return hybrid->tracker().init(hybrid->inner, image, point, strength);
}

LibraryStatus kvr_swp_MotionEstimatorBlockHybrid_alignment(const void* state, const kvr_swp_Image* image,
                                                           PointInt32* position, const int32_t* radii, int32_t* score) {
  const auto* hybrid = static_cast<const Hybrid*>(state);
  // Both inner trackers read only radii[0], so the pointer is moved instead: the caller passes two
  // radii, the aligner's first and the matcher's second.
  return hybrid->tracker().alignment(hybrid->inner, image, position, &radii[hybrid->kind == kAlignment ? 0 : 1], score);
}

int32_t kvr_swp_MotionEstimatorBlockHybrid_getPackedSize() {
  // The size must hold whichever kind was chosen. The aligner's form is the larger, 136 bytes
  // against the matcher's 68, so after a packed matcher the rest of the space is not written.
  return kKindBytes + kvr_swp_MotionEstimatorBlockICIA7x7_getPackedSize();
}

LibraryStatus kvr_swp_MotionEstimatorBlockHybrid_pack(const void* state, void* out, PointInt32 point, int32_t score) {
  const auto* hybrid = static_cast<const Hybrid*>(state);
  storeUnaligned(out, hybrid->kind);
  return hybrid->tracker().pack(hybrid->inner, static_cast<std::byte*>(out) + kKindBytes, point, score);
}

LibraryStatus kvr_swp_MotionEstimatorBlockHybrid_unpack(void* state, PointInt32* point, int32_t* score,
                                                        const void* in) {
  const auto kind = loadUnaligned<MotionEstimatorBlockKind>(in);
  // Checked before the state is touched, since the kind will index the table. A hybrid inside a
  // hybrid is refused too.
  if (kind != kAlignment && kind != kMatching && kind != kRelativeMatching) return kErrorArgument;
  Hybrid* hybrid = startHybrid(state, kind);
  return hybrid->tracker().unpack(hybrid->inner, point, score, static_cast<const std::byte*>(in) + kKindBytes);
}
