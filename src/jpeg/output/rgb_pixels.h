// The kinds of RGB pixel that the decoder writes, one at a time or eight in a row.
#pragma once

#include "core/numeric.h"
#include "core/simd.h"
#include "image/colour.h"
#include "jpeg/order_tables.h"
#include "jpeg/output/writer.h"

namespace jpeg {

using colour::kCbToBlue, colour::kCbToGreen, colour::kCrToGreen, colour::kCrToRed;

// Steps a generator, or four of them, and returns the Q15 noise drawn before the step: up to 8 levels.
template <class Lanes>
Lanes drawNoise(Lanes& state, uint32_t ditherAmount) {
  constexpr uint32_t kMultiplier = 69069;
  const Lanes noise = (state >> 24) * (4 * ditherAmount);
  state = state * kMultiplier + 1;
  return noise;
}

// Eight pixels, not yet clamped.
struct RgbRow {
  simd::I16x8 red, green, blue;
};

template <bool dithers>
struct Rgb565Pixel {
  static constexpr int32_t kBytes = 2;
  static constexpr bool kDithers = dithers;

  explicit Rgb565Pixel(ImageFormat) {}

  template <class Lanes>
  static auto pack(Lanes red, Lanes green, Lanes blue) {
    return (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3;
  }

  void store(uint8_t* pixel, uint8_t red, uint8_t green, uint8_t blue) const {
    storeUnaligned(pixel, static_cast<uint16_t>(pack(red, green, blue)));
  }

  void storeRow(uint8_t* pixels, const RgbRow& row) const {
    const auto clamped = [](simd::I16x8 lanes) {
      return simd::as<simd::U16x8>(simd::widenLow(simd::narrow(lanes, lanes)));
    };
    simd::store(pixels, pack(clamped(row.red), clamped(row.green), clamped(row.blue)));
  }
};

// Where a format keeps its channels, and the shuffle that puts four pixels of red, blue, green and alpha that way.
struct ChannelPlaces {
  RgbOrder order;
  std::array<uint8_t, 16> shuffle;
};

constexpr ChannelPlaces channelPlacesOf(ImageFormat format) {
  ChannelPlaces places{rgbOrderOf(format), {}};
  const std::array offsets{places.order.r, places.order.b, places.order.g, places.order.a};
  const int bytes = layoutOf(format).plane[0].groupBytes;
  for (uint8_t lane = 0; lane < 16; ++lane) {
    if (lane % 4 < bytes) places.shuffle[lane / 4 * bytes + offsets[lane % 4]] = lane;
  }
  return places;
}

inline constexpr OrderTable<kFormatRgb888, kFormatArgb8888, channelPlacesOf> kChannelPlaces;

// Three or four bytes in any order.
template <int32_t bytes>
struct BytePixel {
  static constexpr int32_t kBytes = bytes;
  static constexpr bool kDithers = false;

  ChannelPlaces places;

  explicit BytePixel(ImageFormat format) : places(kChannelPlaces[format]) {}

  void store(uint8_t* pixel, uint8_t red, uint8_t green, uint8_t blue) const {
    pixel[places.order.r] = red;
    pixel[places.order.g] = green;
    pixel[places.order.b] = blue;
    if (bytes == 4) pixel[places.order.a] = colour::kOpaque;
  }

  void storeRow(uint8_t* pixels, const RgbRow& row) const {
    const simd::U8x16 redGreen = simd::narrow(row.red, row.green);
    const simd::U8x16 blueAlpha = simd::narrow(row.blue, simd::I16x8{} + colour::kOpaque);
    const auto redBlue = simd::as<simd::U16x8>(simd::zipLow(redGreen, blueAlpha));
    const auto greenAlpha = simd::as<simd::U16x8>(simd::zipHigh(redGreen, blueAlpha));
    for (const simd::U16x8 four : {simd::zipLow(redBlue, greenAlpha), simd::zipHigh(redBlue, greenAlpha)}) {
      const simd::U8x16 ordered = simd::lookup(simd::as<simd::U8x16>(four), simd::load(places.shuffle.data()));
      std::memcpy(pixels, &ordered, 4 * bytes);
      pixels += 4 * bytes;
    }
  }
};

using PlainRgb565 = Rgb565Pixel<false>;
using DitheredRgb565 = Rgb565Pixel<true>;
using Rgb888 = BytePixel<3>;
using Uint8888 = BytePixel<4>;

}  // namespace jpeg
