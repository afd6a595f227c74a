#include "face/maps/tables.h"

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_integer.h"
#include "face/face.h"

namespace {

constexpr int32_t kNormPerDeviation = 64;

// Entry 0 is 0. Null without memory.
template <class Entry>
int32_t* makeTable(kvr_swp_Env* env, int64_t count, Entry entry) {
  int32_t* table = kvr_swp_allocate<int32_t>(env, count);
  for (int32_t index = 0; table && index < count; ++index) table[index] = index ? entry(index) : 0;
  return table;
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceFinderTbl(kvr_swp_FaceFinderTbl* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderTbl_init(kvr_swp_FaceFinderTbl* self, int32_t size, int32_t window) {
  KVR_TRY(kvr_swp_FaceFinderTbl_clear(self));
  self->size = size;
  self->window = window;
  self->norm = makeTable(self->env, size, [](int64_t variance) {
    return kvr_swp_isqrt(saturateToInt32(variance * square(kNormPerDeviation)));
  });
  self->inverseSquare =
      makeTable(self->env, square<int64_t>(window), [](int32_t area) { return square(kQ15One) / area; });
  self->reciprocal = makeTable(self->env, self->kReciprocalCount, [](int32_t area) { return kQ15One / area; });
  if (self->norm && self->inverseSquare && self->reciprocal) return kOk;
  return kErrorMemory | kvr_swp_FaceFinderTbl_clear(self);
}

LibraryStatus kvr_swp_FaceFinderTbl_clear(kvr_swp_FaceFinderTbl* self) {
  return kvr_swp_release(self->env, self->norm, self->inverseSquare, self->reciprocal);
}

LibraryStatus kvr_swp_construct_FaceFinderScTbl(kvr_swp_FaceFinderScTbl* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderScTbl_init(kvr_swp_FaceFinderScTbl* self, int32_t side) {
  KVR_TRY(kvr_swp_FaceFinderScTbl_clear(self));
  self->offsets = kvr_swp_allocate<int32_t>(self->env, square<int64_t>(side));
  if (!self->offsets) return kErrorMemory;
  self->side = side;
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderScTbl_setScale(kvr_swp_FaceFinderScTbl* self, int32_t tableWidth, int32_t scale,
                                               FaceScaleMode mode) {
  if (self->side < 1) return kErrorState;
  const bool transposed = mode == kScaleTransposed || mode == kScaleTransposedHalfTurn;
  const bool halfTurn = mode == kScaleHalfTurn || mode == kScaleTransposedHalfTurn;
  if (!transposed && !halfTurn && mode != kScalePlain) return kErrorUnsupported;

  const auto length = [&](int32_t index) { return face::scaleQ15(halfTurn ? self->side - 1 - index : index, scale); };
  for (int32_t y = 0; y < self->side; ++y) {
    for (int32_t x = 0; x < self->side; ++x) {
      (transposed ? self->at(y, x) : self->at(x, y)) = saturateToInt32(int64_t{length(y)} * tableWidth + length(x));
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderScTbl_clear(kvr_swp_FaceFinderScTbl* self) {
  self->side = -1;
  return kvr_swp_release(self->env, self->offsets);
}
