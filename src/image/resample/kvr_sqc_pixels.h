// The pixels that the resampling kernels read and write, as channels that are weighted one by one.
#pragma once

#include <array>

#include "image/colour.h"

namespace resample {

template <size_t count>
using Channels = std::array<uint32_t, count>;

// Bytes, whatever they mean.
template <int count>
struct BytePixel {
  static constexpr int kBytes = count, kChannels = count;

  static uint32_t channel(const uint8_t* pixel, int index) { return pixel[index]; }

  static void store(uint8_t* pixel, const Channels<count>& sums, int shift) {
    for (int index = 0; index < count; ++index) pixel[index] = static_cast<uint8_t>(sums[index] >> shift);
  }
};

// The three fields in their own widths.
struct Rgb565Pixel {
  static constexpr int kBytes = 2, kChannels = 3;
  static constexpr std::array<uint32_t, 3> kPosition{11, 5, 0}, kMask{0x1F, 0x3F, 0x1F};

  static uint32_t channel(const uint8_t* pixel, int index) {
    return loadUnaligned<uint16_t>(pixel) >> kPosition[index] & kMask[index];
  }

  static void store(uint8_t* pixel, const Channels<3>& sums, int shift) {
    uint32_t word = 0;
    for (int index = 0; index < kChannels; ++index) word |= sums[index] >> shift << kPosition[index];
    storeUnaligned(pixel, static_cast<uint16_t>(word));
  }
};

inline constexpr int kWeightShift = 22;  // Of bilinear weights, and of the dither's noise.

// Writes RGB888 values as RGB565 with up to one step of noise, and hands the generator's state back at its end.
class Ditherer {
 public:
  Ditherer(int32_t strength, uint32_t* state) : strength_((strength << 17) >> 8), state_(*state), owner_(state) {}
  ~Ditherer() { *owner_ = state_; }
  Ditherer(const Ditherer&) = delete;
  Ditherer& operator=(const Ditherer&) = delete;

  // The values are in Q22. Green has a bit more, so it gets half the noise.
  void store(uint8_t* pixel, const Channels<3>& rgb) {
    const uint32_t noise = (state_ >> 24) * strength_;
    state_ = state_ * kMultiplier + 1;
    const auto level = [](uint32_t value) { return std::min<int32_t>(value >> kWeightShift, UINT8_MAX); };
    storeUnaligned(pixel,
                   colour::packRgb565({level(rgb[0] + noise), level(rgb[1] + noise / 2), level(rgb[2] + noise)}));
  }

 private:
  static constexpr uint32_t kMultiplier = 69069;

  uint32_t strength_;  // Q22 levels per unit of the state's top byte.
  uint32_t state_;
  uint32_t* owner_;
};

}  // namespace resample
