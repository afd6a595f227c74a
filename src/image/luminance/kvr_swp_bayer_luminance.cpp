/*
 * Reduces a rectangle of a Bayer mosaic to 8-bit luminance from the green samples of square
 * blocks. The functions that take a source image run prepareLuminance first, since the loops rely
 * on the destination's size and buffer being set. reduceMosaic then turns the factor into an
 * averaging rule, and reduceBlocks builds a Block for a destination pixel, applies the rule and
 * stores the shifted, clamped result. The sample readers hide how pixels are stored, so one set of
 * rules serves bytes, 16-bit words and the packed layout.
 */
#include "image/luminance/kvr_swp_bayer_luminance.h"

#include "core/numeric.h"
#include "image/component_order.h"
#include "image/luminance/kvr_swp_block_sampling.h"

using namespace kvr_swp_image;

namespace {

using Bytes = ByteSamples<1>;

struct Words {
  // The load is unaligned because nothing here requires an even row address; x counts pixels,
  // hence two bytes apiece.
  static uint32_t at(const uint8_t* row, ptrdiff_t x) { return loadUnaligned<uint16_t>(row + 2 * x); }
};

// The high bytes of the packed mosaic; every fifth byte holds low bits.
struct HighBytes {
  // Pixel 5 is at byte 5 + 1 = 6, past the low bits in byte 4. x must count from the row's start
  // for this to hold.
  static uint32_t at(const uint8_t* row, ptrdiff_t x) { return row[x + (x >> 2)]; }
};

struct Mosaic {
  const uint8_t* plane;
  ptrdiff_t pitch;
  int32_t left, top;  // Of the first block.
  int32_t greenPhase;
  // Applied to the finished mean; stays 0 for readers that give 8-bit values already.
  int32_t shift = 0;
};

// A view of one block. It keeps the row and the absolute column apart instead of one advanced
// pointer, because HighBytes needs the column to find its byte.
template <class Samples>
struct Block {
  const uint8_t* row;
  ptrdiff_t pitch, x;
  int32_t firstGreen;  // The column, 0 or 1, of the first green in the block's top row.

  uint32_t at(ptrdiff_t i, ptrdiff_t j) const { return Samples::at(row + j * pitch, x + i); }

  uint32_t meanOf2() const { return (at(firstGreen, 0) + at(1 - firstGreen, 1)) >> 1; }
  // Steps of 2 keep the parity of i + j, so if the first sample is green all four are.
  uint32_t meanOfSquare(ptrdiff_t i, ptrdiff_t j) const {
    return (at(i, j) + at(i + 2, j) + at(i, j + 2) + at(i + 2, j + 2)) >> 2;
  }
  // With firstGreen 1 a 3x3 block has four greens, around its centre. With 0 it has five, and the
  // centre is left out so that the divisor stays 4.
  uint32_t meanOf3() const {
    return firstGreen ? (at(1, 0) + at(0, 1) + at(2, 1) + at(1, 2)) >> 2 : meanOfSquare(0, 0);
  }
  uint32_t meanOf4() const { return meanOfSquare(firstGreen, 0); }
  // Four greens near the middle of the block; the offsets have an odd sum when firstGreen is 1 and
  // an even one when it is 0.
  uint32_t meanOf5() const {
    return firstGreen ? (at(0, 1) + at(2, 1) + at(2, 3) + at(4, 3)) >> 2 : meanOfSquare(1, 1);
  }

  uint32_t meanOfAll(int32_t size) const {
    uint64_t sum = 0;
    for (int32_t j = 0; j < size; ++j) {
      for (int32_t i = (firstGreen + j) & 1; i < size; i += 2) sum += at(i, j);
    }
    // The number of greens visited: for size 5 that is 13 with firstGreen 0 and 12 with 1; for
    // size 6 it is 18 either way.
    return static_cast<uint32_t>(sum / ((square<uint64_t>(size) + 1 - firstGreen) / 2));
  }

  // For factor 1. Pixels share their green in pairs, or in the packed mosaic take the next one to the right; at the
  // image's right edge the last green stands in.
  uint32_t nearbyGreen(bool secondOfPair, int32_t imageWidth) const {
    if (!firstGreen) return at(0, 0);
    const bool toTheLeft = (secondOfPair && !std::is_same_v<Samples, HighBytes>) || x + 1 == imageWidth;
    // The min keeps a one-pixel-wide image from reading column -1: at x = 0 the pixel stands in
    // for itself.
    return at(toTheLeft ? -std::min<ptrdiff_t>(x, 1) : 1, 0);
  }
};

template <class Samples, class Rule>
void reduceBlocks(const kvr_swp_Image* destination, const Mosaic mosaic, int32_t factor, Rule rule) {
  const int32_t width = destination->width;
  for (int32_t y = 0; y < destination->height; ++y) {
    uint8_t* __restrict out = rowOf(destination, y);
    const int32_t top = mosaic.top + y * factor;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t left = mosaic.left + x * factor;
      const Block<Samples> block{mosaic.plane + top * mosaic.pitch, mosaic.pitch, left,
                                 (left ^ top ^ mosaic.greenPhase) & 1};
      // Shifting after the mean lets the low bits count in it. The clamp catches words above their
      // nominal range: 1200 >> 2 is 300 and becomes 255.
      out[x] = std::min<uint32_t>(rule(block) >> mosaic.shift, UINT8_MAX);
    }
  }
}

template <class Samples>
void reduceMosaic(const kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32& rect, int32_t factor,
                  int32_t greenPhase, int32_t shift = 0) {
  const Mosaic mosaic{source->plane[0], source->pitch[0], rect.left, rect.top, greenPhase, shift};
  const auto reduce = [&](auto rule) { reduceBlocks<Samples>(destination, mosaic, factor, rule); };
  // Pairs are counted from the rectangle's left edge, so the same source column can be first or
  // second depending on the rectangle.
  if (factor == 1)
    return reduce([&](const auto& block) { return block.nearbyGreen((block.x - mosaic.left) & 1, source->width); });
  if (factor == 2) return reduce([](const auto& block) { return block.meanOf2(); });
  if (factor == 3) return reduce([](const auto& block) { return block.meanOf3(); });
  if (factor == 4) return reduce([](const auto& block) { return block.meanOf4(); });
  // Words and packed mosaics skip this rule and average all 12 or 13 greens of a 5x5 block below.
  if (factor == 5 && std::is_same_v<Samples, Bytes>) return reduce([](const auto& block) { return block.meanOf5(); });
  reduce([factor](const auto& block) { return block.meanOfAll(factor); });
}

template <bool (*isOfFamily)(ImageFormat), int bits>
LibraryStatus reduceWords(kvr_swp_Image* destination, const kvr_swp_Image* source, const RectInt32* rect,
                          int32_t factor) {
  // The format is read before prepareLuminance has run, so null has to be caught here. A 10-bit
  // family then passes a shift of 2, a 16-bit one 8.
  if (!source || !isOfFamily(source->format)) return kErrorArgument;
  return kvr_swp_ImageBayerUnpacked_toYUint8Shrink(destination, source, rect, factor, greenPhaseOf(source->format),
                                                   bits - 8);
}

}  // namespace

LibraryStatus kvr_swp_ImageBayer8_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                 const RectInt32* rect, int32_t factor) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  if (!kvr_swp_Image_isBayer8(source->format)) return kErrorArgument;
  reduceMosaic<Bytes>(destination, source, *rect, factor, greenPhaseOf(source->format));
  return kOk;
}

LibraryStatus kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                            const RectInt32* rect, int32_t factor) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  if (!kvr_swp_Image_isBayer10M8L2Packed(source->format)) return kErrorArgument;
  const int32_t greenPhase = greenPhaseOf(source->format);
  if (factor == 2 || factor == 3) {
    const auto reduce =
        factor == 2 ? kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink2 : kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink3;
    reduce(destination, source->plane[0], source->pitch[0], rect->left, rect->top, greenPhase);
  } else {
    reduceMosaic<HighBytes>(destination, source, *rect, factor, greenPhase);
  }
  return kOk;
}

LibraryStatus kvr_swp_ImageBayer10Unpacked_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                          const RectInt32* rect, int32_t factor) {
  return reduceWords<kvr_swp_Image_isBayer10Unpacked, 10>(destination, source, rect, factor);
}

LibraryStatus kvr_swp_ImageBayer12Unpacked_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                          const RectInt32* rect, int32_t factor) {
  return reduceWords<kvr_swp_Image_isBayer12Unpacked, 12>(destination, source, rect, factor);
}

LibraryStatus kvr_swp_ImageBayer16_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                  const RectInt32* rect, int32_t factor) {
  return reduceWords<kvr_swp_Image_isBayer16, 16>(destination, source, rect, factor);
}

// Does not look at the source's format: the caller vouches for 16-bit samples and for the phase
// and shift.
LibraryStatus kvr_swp_ImageBayerUnpacked_toYUint8Shrink(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        const RectInt32* rect, int32_t factor, int32_t greenPhase,
                                                        int32_t shift) {
  KVR_TRY(prepareLuminance(destination, source, rect, factor));
  reduceMosaic<Words>(destination, source, *rect, factor, greenPhase, shift);
  return kOk;
}

// Checks nothing and sizes nothing. `left` and `top` count from the plane's origin, as both the
// byte packing and the green phase depend on absolute positions.
void kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink2(const kvr_swp_Image* destination, const uint8_t* plane,
                                                    int32_t pitch, int32_t left, int32_t top, int32_t greenPhase) {
  reduceBlocks<HighBytes>(destination, {plane, pitch, left, top, greenPhase}, 2,
                          [](const auto& block) { return block.meanOf2(); });
}

void kvr_swp_ImageBayer10M8L2Packed_toYUint8Shrink3(const kvr_swp_Image* destination, const uint8_t* plane,
                                                    int32_t pitch, int32_t left, int32_t top, int32_t greenPhase) {
  reduceBlocks<HighBytes>(destination, {plane, pitch, left, top, greenPhase}, 3,
                          [](const auto& block) { return block.meanOf3(); });
}
