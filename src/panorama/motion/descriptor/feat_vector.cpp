/*
 * Makes raw feature values comparable by scaling them, capping them and scaling them again, then
 * derives the signature bits from the final values.
 */
#include "panorama/motion/descriptor/feat_vector.h"

#include <span>

#include "core/kvr_swp_raw_double.h"
#include "panorama/motion/descriptor/descriptor_tables.h"

using namespace motion;

namespace {

// A fifth of the length, so that no single strong edge decides a match.
constexpr int32_t kLargestValueQ15 = 6553;
constexpr double kNormalizedLength = 255;

void scaleToLength(std::span<int32_t> values, double length) {
  constexpr double kNeverZero = 1e-9;
  double squares = 0;
  for (const int32_t value : values) squares += square<double>(value);
  const double norm = kvr_swp_RawDouble_sqrt(squares) + kNeverZero;
  // The cast truncates and the added 1e-9 keeps the quotient just below the length, so a feature
  // with one positive value ends at 254, not 255.
  for (int32_t& value : values) value = static_cast<int32_t>(value * length / norm);
}

}  // namespace

LibraryStatus kvr_swp_FeatVector_normalize(kvr_swp_FeatVector* feature) {
  scaleToLength(feature->value, kQ15One);
  for (int32_t& value : feature->value) value = std::min(value, kLargestValueQ15);
  scaleToLength(feature->value, kNormalizedLength);

  auto pair = kSignaturePairs.begin();
  for (uint32_t& word : feature->signature) {
    uint32_t bits = 0;
    for (int bit = 0; bit < kSignatureWordBits; ++bit, ++pair) {
      // The first pair of a word lands in its highest bit. Equal values give 1, so an all-zero
      // feature sets every bit.
      bits = bits << 1 | (feature->value[pair->a] <= feature->value[pair->b]);
    }
    word = bits;
  }
  feature->kind = FeatVectorKind::kNormalized;
  return kOk;
}
