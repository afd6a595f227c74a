#include "panorama/solver/models/rotation_model.h"

#include <bit>

#include "core/kvr_swp_raw_double.h"
#include "core/simd.h"

namespace solver {

namespace {

Vector3 unitRayOf(RotationModel* self, const Sighting<double>& point) {
  const Vector3 ray = {point.x - self->camera.centreX, point.y - self->camera.centreY, self->camera.focal};
  return scaled(ray, self->rayLengths.reciprocalLength(dot(ray, ray)));
}

// What accumRays adds for unit rays, two terms at a time in vector lanes, each lane with the products and the sum of
// its term in the same order. A ray's product with itself is worked out in full: a times b is b times a, to the bit.
void accumWeighedRays(RotationModel* self, int32_t low, const Vector3& lowRay, int32_t high, const Vector3& highRay,
                      double weight) {
  // Term i is weight (a[i / 3] b[i % 3]): terms 0 and 1, 2 and 3, 4 and 5, 6 and 7 in lanes, and 8 alone.
  const auto addProduct = [weight](Matrix3& sum, const Vector3& a, const Vector3& b) {
    const std::array<simd::F64x2, 4> rows = {{{a[0], a[0]}, {a[0], a[1]}, {a[1], a[1]}, {a[2], a[2]}}};
    const std::array<simd::F64x2, 4> columns = {{{b[0], b[1]}, {b[2], b[0]}, {b[1], b[2]}, {b[0], b[1]}}};
    for (size_t pair = 0; pair < rows.size(); ++pair) {
      simd::store(&sum[2 * pair], simd::load<simd::F64x2>(&sum[2 * pair]) + weight * (rows[pair] * columns[pair]));
    }
    sum[8] += weight * (a[2] * b[2]);
  };
  if (low != 0) addProduct(self->param[low].moment, lowRay, lowRay);
  addProduct(self->param[high].moment, highRay, highRay);
  addProduct(self->blockOf(low, high), lowRay, highRay);
}

}  // namespace

double RayLengthMemo::reciprocalLength(double squaredLength) {
  constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;  // 2^64 over the golden ratio, to spread the keys.
  static_assert(kWays == 2);
  const auto key = std::bit_cast<uint64_t>(squaredLength);
  if (key == 0) return 1 / kvr_swp_RawDouble_sqrt(squaredLength);
  Entry* set = &entries_[(key * kGoldenRatio >> (64 - kSetBits)) * kWays];
  if (set[0].key == key) return set[0].reciprocal;
  const Entry found = set[1].key == key ? set[1] : Entry{key, 1 / kvr_swp_RawDouble_sqrt(squaredLength)};
  set[1] = set[0];
  set[0] = found;
  return found.reciprocal;  // Not read back from the entry just stored, which would wait for the store.
}

void RayLengthMemo::prefetch() const {
  constexpr size_t kCacheLine = 64;
  const auto* bytes = reinterpret_cast<const std::byte*>(entries_.data());
  for (size_t at = 0; at < sizeof(entries_); at += kCacheLine) __builtin_prefetch(bytes + at);
}

void accumUnitRays(RotationModel* self, const Correspondence<double>& correspondence, const Matrix3* turn) {
  Vector3 lowRay = unitRayOf(self, correspondence.low);
  if (turn && correspondence.low.image == 0) lowRay = transformed(*turn, lowRay);
  accumWeighedRays(self, correspondence.low.image, lowRay, correspondence.high.image,
                   unitRayOf(self, correspondence.high), correspondence.weight);
}

LibraryStatus clearRotations(RotationModel* self) {
  KVR_TRY(clearBlocks(self));
  self->rayLengths.prefetch();
  for (RotationImage& image : self->images()) image = {.held = image.held};
  return kOk;
}

LibraryStatus copyRotations(RotationModel* self, const RotationModel* source) {
  KVR_TRY(checkImage(self));
  KVR_TRY(checkImage(source));
  if (self->imageNum != source->imageNum) return kErrorState;
  for (int32_t i = 0; i < self->imageNum; ++i) {
    self->param[i].value = source->param[i].value;
    self->param[i].moment = source->param[i].moment;
  }
  std::ranges::copy(source->blocks(), self->block);
  self->width = source->width;
  self->height = source->height;
  self->angleOfView = source->angleOfView;
  self->camera = source->camera;
  return kOk;
}

LibraryStatus setCameraParam(RotationModel* self, int32_t width, int32_t height, double angleOfView) {
  if (!self) return kErrorArgument;
  self->width = width;
  self->height = height;
  self->angleOfView = angleOfView;
  self->camera = cameraModelOf(width, height, angleOfView);
  return kOk;
}

LibraryStatus calcRotMat(const RotationModel* self, Matrix3* out, const Matrix3* motion) {
  if (!self || !out || !motion) return kErrorArgument;
  *out = unscaledRotation(self->camera, *motion);
  return kOk;
}

LibraryStatus estimateAngles(const RotationModel* self, Vector3& angles, const kvr_swp_Mvec8Real& motion) {
  return kvr_swp_Mvec8Real_estimateRotationAngle(&angles[kPan], &angles[kTilt], &angles[kRoll], &motion, self->width,
                                                 self->height, self->angleOfView);
}

kvr_swp_Mvec8Real motionOfAngles(const RotationModel* self, const Vector3& angles, bool inverse) {
  kvr_swp_Mvec8Real motion{};
  kvr_swp_Mvec8Real_setRotationAngle(&motion, self->width, self->height, inverse, angles[kPan], angles[kTilt],
                                     angles[kRoll], self->angleOfView);
  return motion;
}

}  // namespace solver
