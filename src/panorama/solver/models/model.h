// What the solvers of all motion models share: parameters per image, moments per pair of images, and the iteration.
//
// Correspondences are not kept. Each is folded into its pair's moments, so a solve costs the same however many there
// were. The operations are described with the interface, in mi_lsm.h.
#pragma once

#include <memory>

#include "panorama/solver/matrix3.h"
#include "panorama/solver/models/normal_equations.h"

namespace solver {

struct Variant {
  kvr_swp_Env* env;
  int32_t imageNum;
  MILsmFailureCode failureCode = MILsmFailureCode::kNeverSolved;
};

constexpr int64_t pairsAmong(int64_t imageNum) { return imageNum * (imageNum - 1) / 2; }

// An Image has its parameters in the array `value`. A default Image is the identity, and a default Block is empty.
template <class ImageType, class BlockType, int32_t fewestImages = 1>
struct Model : Variant {
  using Image = ImageType;
  using Block = BlockType;
  static constexpr int32_t kFewestImages = fewestImages;
  static constexpr int32_t kParameters = std::tuple_size_v<decltype(Image::value)>;

  Image* param;  // The reference, at index 0, stays the identity.
  Block* block;  // Ordered by the higher image, so that the pairs among the first images come first.

  std::span<Image> images() const { return std::span(param, imageNum); }
  std::span<Block> blocks() const { return std::span(block, pairsAmong(imageNum)); }
  Block& blockOf(int32_t low, int32_t high) const { return block[pairsAmong(high) + low]; }
  static constexpr int32_t firstUnknownOf(int32_t image) { return kParameters * (image - 1); }
};

// A scene point as one image sees it.
template <class Coordinate>
struct Sighting {
  int32_t image;
  Coordinate x;
  Coordinate y;
};

template <class Number>
struct Correspondence {
  Correspondence(Sighting<Number> a, Sighting<Number> b, Number pairWeight)
      : low(a.image < b.image ? a : b), high(a.image < b.image ? b : a), weight(pairWeight) {}

  Sighting<Number> low;
  Sighting<Number> high;
  Number weight;
};

template <class Record>
LibraryStatus checkImage(const Record* self, int32_t image = 0) {
  if (!self) return kErrorArgument;
  if (!self->param) return kErrorState;
  return image >= 0 && image < self->imageNum ? kOk : kErrorArgument;
}

template <class Record>
LibraryStatus checkPair(const Record* self, int32_t i, int32_t j) {
  KVR_TRY(checkImage(self, i));
  return i == j ? kErrorArgument : checkImage(self, j);
}

template <class Record>
LibraryStatus construct(Record* self, kvr_swp_Env* env) {
  if (!self || !env) return kErrorArgument;
  clearRecord(self);
  self->env = env;
  return kOk;
}

template <class Record>
LibraryStatus memClear(Record* self) {
  if (!self) return kErrorArgument;
  kvr_swp_release(self->env, self->param, self->block);
  return kOk;
}

template <class Record>
LibraryStatus resize(Record* self, int32_t imageNum) {
  if (imageNum < Record::kFewestImages) return kErrorArgument;
  auto* param = kvr_swp_allocate<typename Record::Image>(self->env, imageNum);
  auto* block = kvr_swp_allocateZeroed<typename Record::Block>(self->env, std::max<int64_t>(pairsAmong(imageNum), 1));
  const ScopeExit releaseUnused([&] { kvr_swp_release(self->env, param, block); });
  if (!param || !block) return kErrorMemory;

  const int32_t kept = self->param ? std::min(imageNum, self->imageNum) : 0;
  std::uninitialized_value_construct_n(param, imageNum);
  std::copy_n(self->param, kept, param);
  std::copy_n(self->block, pairsAmong(kept), block);
  std::swap(self->param, param);
  std::swap(self->block, block);
  self->imageNum = imageNum;
  return kOk;
}

template <class Record>
LibraryStatus init(Record* self, int32_t imageNum) {
  KVR_TRY(memClear(self));
  return resize(self, imageNum);
}

template <class Record>
LibraryStatus changeImageNum(Record* self, int32_t imageNum) {
  KVR_TRY(checkImage(self));
  return imageNum == self->imageNum ? kOk : resize(self, imageNum);
}

template <class Record>
LibraryStatus copy(Record* self, const Record* source) {
  KVR_TRY(checkImage(source));
  if (!self->param || self->imageNum != source->imageNum) KVR_TRY(init(self, source->imageNum));
  std::ranges::copy(source->images(), self->param);
  std::ranges::copy(source->blocks(), self->block);
  return kOk;
}

template <class Record>
LibraryStatus clearBlocks(Record* self) {
  KVR_TRY(checkImage(self));
  std::ranges::fill(self->blocks(), typename Record::Block{});
  return kOk;
}

template <class Record>
LibraryStatus clear(Record* self) {
  KVR_TRY(clearBlocks(self));
  std::ranges::fill(self->images(), typename Record::Image{});
  return kOk;
}

template <class Record>
LibraryStatus clearBlock(Record* self, int32_t i, int32_t j) {
  KVR_TRY(checkPair(self, i, j));
  self->blockOf(std::min(i, j), std::max(i, j)) = {};
  return kOk;
}

// For the models that mix a pair's moments into those of its images.
template <class Record>
LibraryStatus refuseClearBlock(Record*, int32_t, int32_t) {
  return kErrorUnsupported;
}

// The model supplies accumulate(self, correspondence).
template <class Record>
LibraryStatus addReal(Record* self, int32_t i, int32_t j, double xi, double yi, double xj, double yj, double weight) {
  KVR_TRY(checkPair(self, i, j));
  accumulate(self, Correspondence<double>({i, xi, yi}, {j, xj, yj}, weight));
  return kOk;
}

// Integers that count `one` to the pixel, and to the unit of weight.
template <class Record, int32_t one>
LibraryStatus add(Record* self, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj, int32_t yj, int32_t weight) {
  constexpr double kUnit = 1.0 / one;
  return addReal(self, i, j, xi * kUnit, yi * kUnit, xj * kUnit, yj * kUnit, weight * kUnit);
}

template <class Record, class Motion>
LibraryStatus ignoreStart(Record*, const Motion*, int32_t) {
  return kOk;
}

// The identity when there is no motion to give.
template <class Record, auto outputMvecReal>
LibraryStatus outputQ15(const Record* self, kvr_swp_Mvec8F32* out, int32_t image) {
  if (!out) return kErrorArgument;
  kvr_swp_Mvec8Real motion = kIdentityMotion;
  const LibraryStatus status = outputMvecReal(self, &motion, image);
  *out = toQ15(motion.m);
  return status;
}

template <class Record>
LibraryStatus getFailureCode(const Record* self, MILsmFailureCode* code) {
  if (!self || !code) return kErrorArgument;
  *code = self->failureCode;
  return kOk;
}

template <class Record>
LibraryStatus failForMemory(Record* self) {
  self->failureCode = MILsmFailureCode::kOutOfMemory;
  return kErrorMemory;
}

// Gauss-Newton iteration. findStep(equations) fills and solves the empty equations, and returns the failure code.
// It ends when isSettled(step, new value) holds for every parameter. A step that failed is not applied.
template <class Record>
LibraryStatus iterate(Record* self, auto findStep, auto isSettled) {
  constexpr int kMaxIterations = 100;
  NormalEquations equations(self->env, Record::firstUnknownOf(self->imageNum));
  if (!equations) return failForMemory(self);

  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    equations.clear();
    self->failureCode = findStep(equations);
    if (self->failureCode != MILsmFailureCode::kSolved) return kOk;

    bool settled = true;
    for (int32_t unknown = 0; unknown < equations.size(); ++unknown) {
      double& value = self->param[1 + unknown / Record::kParameters].value[unknown % Record::kParameters];
      value += equations.side(unknown);
      settled &= isSettled(equations.side(unknown), value);
    }
    if (settled) return kOk;
  }
  self->failureCode = MILsmFailureCode::kNoConvergence;
  return kOk;
}

template <class Record>
LibraryStatus stepOnce(Record* self, auto findStep) {
  return iterate(self, findStep, [](double, double) { return true; });
}

}  // namespace solver
