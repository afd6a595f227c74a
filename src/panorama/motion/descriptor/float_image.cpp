/*
 * Converts byte images to floats and blurs them with a separable Gaussian. The blur filters rows
 * into the scratch image and then columns of the scratch image into the destination, so each pass
 * costs one line of taps per pixel. The kernel holds one half only, because both sides are equal.
 */
#include "panorama/motion/descriptor/float_image.h"

#include <numeric>

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "core/numeric.h"

namespace motion {

namespace {

// lineAt(i) is the line of samples that lies i steps from the one being filtered.
void convolve(float* __restrict out, int32_t width, const GaussianKernel& kernel, auto lineAt) {
  // `out` is overwritten first and then added to while the input lines are still being read, so it
  // must not overlap any of them.
  const float* centre = lineAt(0);
  for (int32_t x = 0; x < width; ++x) out[x] = kernel.taps[0] * centre[x];
  for (int32_t i = 1; i <= kernel.radius; ++i) {
    const float* before = lineAt(-i);
    const float* after = lineAt(i);
    for (int32_t x = 0; x < width; ++x) out[x] += kernel.taps[i] * (before[x] + after[x]);
  }
}

}  // namespace

LibraryStatus initFloats(kvr_swp_Image* image, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return kErrorArgument;
  return kvr_swp_Image_init(image, width, height, nullptr, kFormatInt32);
}

LibraryStatus convertToFloats(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!hasPlanes(source)) return kErrorArgument;
  KVR_TRY(initFloats(destination, source->width, source->height));
  for (int32_t y = 0; y < source->height; ++y) {
    std::copy_n(rowOf(source, y), source->width, rowOf<float>(destination, y));
  }
  return kOk;
}

void normalizeKernel(std::span<float> taps) {
  constexpr double kNeverZero = 1e-9;
  const auto factor = static_cast<float>(1 / (std::accumulate(taps.begin(), taps.end(), 0.0f) + kNeverZero));
  for (float& tap : taps) tap *= factor;
}

GaussianKernel::GaussianKernel(float sigma, float cutoff) {
  std::array<float, 2 * kMaxRadius + 1> bothSides;
  float* centre = &bothSides[kMaxRadius];
  *centre = 1;
  for (int32_t i = 1; i <= radius; ++i)
    centre[-i] = centre[i] = kvr_swp_RawDouble_exp(-square(i) / (2 * square(sigma)));
  // The first scaling makes the cutoff a share of the whole kernel, not of the centre tap. With
  // sigma 1 and cutoff 0.01 the taps are about 0.399, 0.242, 0.054 and 0.004, so the radius
  // becomes 2; the second scaling then restores the sum to one.
  normalizeKernel(bothSides);
  // Taps shrink outwards, so trimming can stop at the first one above the cutoff. The centre tap
  // always stays.
  for (; radius > 0 && centre[radius] <= cutoff; --radius) centre[-radius] = centre[radius] = 0;
  normalizeKernel(bothSides);
  std::copy_n(centre, taps.size(), taps.begin());
}

LibraryStatus gaussianBlur(kvr_swp_Image* destination, const kvr_swp_Image* source, const GaussianKernel& kernel,
                           kvr_swp_Image* scratch) {
  const int32_t width = source->width;
  const int32_t height = source->height;
  KVR_TRY(initFloats(scratch, width, height));
  if (destination != source) KVR_TRY(initFloats(destination, width, height));
  const kvr_swp_Scratch<float> padded(scratch->env, width + 2 * kernel.radius);
  if (!padded) return kErrorMemory;

  for (int32_t y = 0; y < height; ++y) {
    const float* row = rowOf<float>(source, y);
    // With radius 2, a row of 5 7 9 becomes 5 5 5 7 9 9 9, and `first` points at the third 5, so
    // offsets from -2 to 2 stay inside the buffer.
    float* first = std::fill_n(padded.data(), kernel.radius, row[0]);
    std::fill_n(std::copy_n(row, width, first), kernel.radius, row[width - 1]);
    convolve(rowOf<float>(scratch, y), width, kernel, [first](int32_t i) { return first + i; });
  }
  for (int32_t y = 0; y < height; ++y) {
    // This pass reads only the scratch image, which is why the destination may be the source.
    convolve(rowOf<float>(destination, y), width, kernel,
             [&](int32_t i) { return rowOf<float>(scratch, std::clamp(y + i, 0, height - 1)); });
  }
  return kOk;
}

}  // namespace motion
