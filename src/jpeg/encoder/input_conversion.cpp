// One gatherer over a small source type for each family of formats.
#include "jpeg/encoder/input_conversion.h"

#include "core/simd.h"
#include "image/colour.h"
#include "jpeg/order_tables.h"

using namespace jpeg;
using colour::Chroma;
using colour::Q15Formulas;
using colour::Rgb;

namespace {

// A source gives luma(x, y) and chroma(x, y). One with a chroma for every pixel also gives groupChroma(x, y), the mean
// of the 2x2 pixels from there.

template <class Fetch>
struct RgbSource {
  Fetch rgb;

  int32_t luma(int32_t x, int32_t y) const { return Q15Formulas::luma(rgb(x, y)); }
  Chroma chroma(int32_t x, int32_t y) const { return Q15Formulas::chroma(rgb(x, y)); }
  Chroma groupChroma(int32_t x, int32_t y) const {
    const Rgb sum = rgb(x, y) + rgb(x + 1, y) + rgb(x, y + 1) + rgb(x + 1, y + 1);
    return Q15Formulas::chroma({roundShift(sum.r, 2), roundShift(sum.g, 2), roundShift(sum.b, 2)});
  }
};

// A copy of a plane's address and pitch, which the compiler can keep in registers while samples are stored.
struct Plane {
  const uint8_t* bytes;
  ptrdiff_t pitch;

  explicit Plane(const kvr_sqc_Image* image, int plane = 0, int offset = 0)
      : bytes(image->plane[plane] + offset), pitch(image->pitch[plane]) {}
  const uint8_t* at(ptrdiff_t byte, int32_t row) const { return bytes + row * pitch + byte; }
};

template <int pixelBytes>
struct FetchBytes {
  Plane plane;
  RgbOrder order;

  Rgb operator()(int32_t x, int32_t y) const {
    const uint8_t* pixel = plane.at(pixelBytes * x, y);
    return {pixel[order.r], pixel[order.g], pixel[order.b]};
  }
};

// A field stands for the middle of the values that pack to it.
struct FetchRgb565 {
  Plane plane;

  Rgb operator()(int32_t x, int32_t y) const {
    return colour::expandRgb565(loadUnaligned<uint16_t>(plane.at(2 * x, y))) + Rgb{4, 2, 4};
  }
};

struct Yuv444Source {
  Plane plane;

  int32_t luma(int32_t x, int32_t y) const { return *plane.at(3 * x, y); }
  Chroma chroma(int32_t x, int32_t y) const { return {*plane.at(3 * x + 1, y), *plane.at(3 * x + 2, y)}; }
  Chroma groupChroma(int32_t x, int32_t y) const {
    const Chroma a = chroma(x, y), b = chroma(x + 1, y), c = chroma(x, y + 1), d = chroma(x + 1, y + 1);
    return {(a.u + b.u + c.u + d.u) >> 2, (a.v + b.v + c.v + d.v) >> 2};
  }
};

struct Yuv422InterleavedSource {
  Plane plane;
  Yuv422Order order;

  int32_t luma(int32_t x, int32_t y) const { return plane.at(x / 2 * 4, y)[x % 2 ? order.secondY : order.firstY]; }
  Chroma chroma(int32_t x, int32_t y) const {
    return {plane.at(x / 2 * 4, y)[order.u], plane.at(x / 2 * 4, y)[order.v]};
  }
};

struct GreySource {
  Plane lumaPlane;

  int32_t luma(int32_t x, int32_t y) const { return *lumaPlane.at(x, y); }
  Chroma chroma(int32_t, int32_t) const { return {colour::kNeutralChroma, colour::kNeutralChroma}; }
};

// Planar with a `chromaStep` of 1, semi-planar with 2.
template <int chromaStep, int shiftY>
struct PlanarSource : GreySource {
  Plane u, v;

  explicit PlanarSource(const kvr_sqc_Image* image)
      : GreySource{Plane(image)},
        u(image, 1, kvr_sqc_Image_isYvuSemiplanar(image->format)),
        v(image, chromaStep == 1 ? 2 : 1, kvr_sqc_Image_isYuvSemiplanar(image->format)) {}

  Chroma chroma(int32_t x, int32_t y) const {
    return {*u.at((x >> 1) * chromaStep, y >> shiftY), *v.at((x >> 1) * chromaStep, y >> shiftY)};
  }
};

// One luma block's part of the window.
class Block {
 public:
  Block(SampleBlocks* samples, const McuWindow& window, int32_t column, int32_t row)
      : samples_(samples),
        luma_(samples->luma[2 * row + column].data()),
        left_(window.pixels.left + kBlockSide * column),
        top_(window.pixels.top + kBlockSide * row),
        width_(std::min(window.pixels.right - left_, kBlockSide)),
        height_(std::min(window.pixels.bottom - top_, kBlockSide)),
        stepX_(window.blocksAcross),
        stepY_(window.blocksDown),
        firstChroma_((kBlockSide * row + column) * kBlockSide / 2) {}

  bool isWhole() const { return width_ == kBlockSide && height_ == kBlockSide; }
  bool isWholeGroups() const { return (width_ | height_) % 2 == 0; }

  template <class Source>
  void gatherLuma(Source source) const {
    const auto gather = [source, luma = luma_, left = left_, top = top_](auto width, auto height) {
      for (int32_t y = 0; y < height; ++y) {
        // A row is read before it is written, so that the compiler need not fear an overlap.
        std::array<uint8_t, kBlockSide> row;
        for (int32_t x = 0; x < width; ++x) row[x] = source.luma(left + x, top + y);
        std::copy_n(row.begin(), +width, luma + kBlockSide * y);
      }
    };
    constexpr std::integral_constant<int32_t, kBlockSide> kWhole;
    isWhole() ? gather(kWhole, kWhole) : gather(width_, height_);
  }

  // Of the pixels that share a sample, the last one gives it.
  template <class Source>
  void gatherChromaByPixel(Source source) const {
    const Block block = *this;
    for (int32_t y = 0; y < block.height_; y += block.stepY_) {
      const int32_t sourceY = block.top_ + std::min(y + block.stepY_, block.height_) - 1;
      for (int32_t x = 0; x < block.width_; x += block.stepX_) {
        block.storeChroma(x, y, source.chroma(block.left_ + std::min(x + block.stepX_, block.width_) - 1, sourceY));
      }
    }
  }

  // For a whole block that is not subsampled across: eight pixels at a time, from every `rowStep`th row.
  template <int rowStep, class Source>
  void gatherChromaByRow(Source source) const {
    for (int32_t row = 0; row < kBlockSide / rowStep; ++row) {
      std::array<uint8_t, kBlockSide> u, v;
      for (int32_t x = 0; x < kBlockSide; ++x) {
        const Chroma chroma = source.chroma(left_ + x, top_ + row * rowStep);
        u[x] = chroma.u;
        v[x] = chroma.v;
      }
      storeUnaligned(&samples_->cb[firstChroma_ + kBlockSide * row], u);
      storeUnaligned(&samples_->cr[firstChroma_ + kBlockSide * row], v);
    }
  }

  template <class Source>
  void gatherChromaByGroup(Source source) const {
    const Block block = *this;
    for (int32_t y = 0; y < block.height_; y += 2) {
      for (int32_t x = 0; x < block.width_; x += 2) {
        const Chroma chroma = source.groupChroma(block.left_ + x, block.top_ + y);
        for (int32_t corner = 0; corner < 4; ++corner) block.storeChroma(x + corner % 2, y + corner / 2, chroma);
      }
    }
  }

  template <class Source>
  void gather(const Source& source) const {
    gatherLuma(source);
    if constexpr (requires { source.groupChroma(0, 0); }) {
      if (isWholeGroups()) return gatherChromaByGroup(source);
    }
    gatherChromaByPixel(source);
  }

 private:
  void storeChroma(int32_t x, int32_t y, Chroma chroma) const {
    const int32_t index = firstChroma_ + (y >> (stepY_ - 1)) * kBlockSide + (x >> (stepX_ - 1));
    samples_->cb[index] = chroma.u;
    samples_->cr[index] = chroma.v;
  }

  SampleBlocks* samples_;
  uint8_t* luma_;
  int32_t left_, top_, width_, height_;
  int32_t stepX_, stepY_;  // Pixels for each chroma sample.
  int32_t firstChroma_;
};

template <class Action>
void forEachBlock(SampleBlocks* samples, const McuWindow& window, Action action) {
  for (int32_t row = 0; row * kBlockSide < heightOf(window.pixels); ++row) {
    for (int32_t column = 0; column * kBlockSide < widthOf(window.pixels); ++column)
      action(Block(samples, window, column, row));
  }
}

template <class Source>
void gatherMcu(SampleBlocks* samples, const McuWindow& window, const Source& source) {
  forEachBlock(samples, window, [&source](const Block& block) { block.gather(source); });
}

// Whole RGB565 blocks whose chroma is not subsampled across keep each pixel's own, in place of a group's mean.
using Rgb565Source = RgbSource<FetchRgb565>;

void kvr_sqc_JpegEncFunc_Rgb565toImageYuv444_NEON(const Block& block, const Rgb565Source& source) {
  block.gatherLuma(source);
  block.gatherChromaByRow<1>(source);
}

void kvr_sqc_JpegEncFunc_Rgb565toImageYuv422_NEON(const Block& block, const Rgb565Source& source) {
  block.gatherLuma(source);
  block.gatherChromaByRow<2>(source);
}

constexpr int32_t kCacheLine = 64;
constexpr int32_t kPrefetchDistance = 2 * kCacheLine;

// A camera frame as 4:2:0, where the samples only change places.
void copyWholeSemiplanarMcu(SampleBlocks* samples, const kvr_sqc_Image* image, int32_t left, int32_t top) {
  const Plane luma(image), chroma(image, 1);
  // These are more rows than the processor follows by itself.
  if (left % kCacheLine == 0 && left + kPrefetchDistance < image->width) {
    for (int32_t y = 0; y < 2 * kBlockSide; ++y) __builtin_prefetch(luma.at(left + kPrefetchDistance, top + y));
    for (int32_t y = 0; y < kBlockSide; ++y) __builtin_prefetch(chroma.at(left + kPrefetchDistance, top / 2 + y));
  }

  for (int32_t y = 0; y < 2 * kBlockSide; y += 2) {
    const auto upper = simd::load<simd::U64x2>(luma.at(left, top + y)),
               lower = simd::load<simd::U64x2>(luma.at(left, top + y + 1));
    SampleBlock* blocks = &samples->luma[y / kBlockSide * 2];
    simd::store(&blocks[0][y % kBlockSide * kBlockSide], simd::zipLow(upper, lower));
    simd::store(&blocks[1][y % kBlockSide * kBlockSide], simd::zipHigh(upper, lower));
  }

  const bool isCrFirst = kvr_sqc_Image_isYvuSemiplanar(image->format);
  uint8_t* first = (isCrFirst ? samples->cr : samples->cb).data();
  uint8_t* second = (isCrFirst ? samples->cb : samples->cr).data();
  for (int32_t y = 0; y < kBlockSide; ++y) {
    const simd::U8x16 split = simd::lookup(simd::load(chroma.at(left, top / 2 + y)),
                                           simd::U8x16{0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15});
    simd::storeLow(first + kBlockSide * y, split);
    simd::storeHigh(second + kBlockSide * y, split);
  }
}

template <int pixelBytes>
RgbSource<FetchBytes<pixelBytes>> rgbBytesOf(const kvr_sqc_Image* image) {
  return {{Plane(image), kRgbOrders[image->format]}};
}

// A whole MCU of packed RGB, a pair of rows at a time, gives the same samples as gatherMcu: each pixel's luma, and the
// chroma of each 2x2 group's rounded means, at every chroma position that the group covers.

// For each byte of a pixel and each 16 bytes of a row of 16 pixels: lane i takes that byte of pixel i where the 16
// bytes hold it, and is zero elsewhere.
template <int pixelBytes>
constexpr auto kChannelIndices = [] {
  std::array<std::array<std::array<uint8_t, 16>, pixelBytes>, pixelBytes> indices{};
  for (int channel = 0; channel < pixelBytes; ++channel) {
    for (int chunk = 0; chunk < pixelBytes; ++chunk) {
      for (int pixel = 0; pixel < 16; ++pixel) {
        const int byte = pixelBytes * pixel + channel - 16 * chunk;
        indices[channel][chunk][pixel] = byte >= 0 && byte < 16 ? static_cast<uint8_t>(byte) : simd::kZeroIndex;
      }
    }
  }
  return indices;
}();

// Byte i of each pixel, one pixel to a lane. Alpha is among them where the pixel has it.
template <int pixelBytes>
struct RgbLanes {
  std::array<simd::U8x16, pixelBytes> channels;
};

// The first `pixels` pixels of a row: 8 or 16. The other lanes are zero, and nothing past the pixels is read.
template <int pixelBytes, int pixels>
RgbLanes<pixelBytes> loadRgbRow(const uint8_t* row) {
  constexpr int kBytes = pixelBytes * pixels, kChunks = (kBytes + 15) / 16;
  std::array<simd::U8x16, kChunks> chunks;
  for (int chunk = 0; chunk < kChunks; ++chunk) {
    // Three-byte pixels end an eight-pixel row with half a chunk.
    chunks[chunk] = 16 * chunk + 16 <= kBytes ? simd::load(row + 16 * chunk) : simd::loadLow(row + 16 * chunk);
  }
  RgbLanes<pixelBytes> lanes{};
  for (int channel = 0; channel < pixelBytes; ++channel) {
    for (int chunk = 0; chunk < kChunks; ++chunk)
      lanes.channels[channel] |=
          simd::lookup(chunks[chunk], std::bit_cast<simd::U8x16>(kChannelIndices<pixelBytes>[channel][chunk]));
  }
  return lanes;
}

// Q15 weights as the 16-bit lanes of multiplyAddPairs take them: red and green in pairs, blue beside a zero.
struct PairWeights {
  simd::I16x8 redGreen, blueZero;

  explicit PairWeights(const Rgb& weights) : redGreen(pairOf(weights.r, weights.g)), blueZero(pairOf(weights.b, 0)) {}

  static simd::I16x8 pairOf(int32_t first, int32_t second) {
    const auto a = static_cast<int16_t>(first), b = static_cast<int16_t>(second);
    return simd::I16x8{a, b, a, b, a, b, a, b};
  }

  // Eight values of 0 to 255 in each, weighed and rounded down as Q15Formulas does; each fits a byte.
  simd::I16x8 weigh(simd::I16x8 r, simd::I16x8 g, simd::I16x8 b) const {
    const auto half = [this](simd::I16x8 pairs, simd::I16x8 blues) {
      return (simd::multiplyAddPairs(pairs, redGreen) + simd::multiplyAddPairs(blues, blueZero)) >> kQ15Shift;
    };
    return simd::narrow(half(simd::zipLow(r, g), simd::zipLow(b, simd::I16x8{})),
                        half(simd::zipHigh(r, g), simd::zipHigh(b, simd::I16x8{})));
  }
};

struct RgbWeights {
  PairWeights luma{colour::kToLuma}, cb{colour::kToCb}, cr{colour::kToCr};
};

// The 2x2 groups of a row pair: lane i of a channel is (sum + 2) >> 2 of pixels 2i and 2i + 1 of both rows.
simd::I16x8 groupMeans(simd::U8x16 upper, simd::U8x16 lower) {
  const simd::I16x8 ones = simd::I16x8{} + 1;
  const auto pairs = [&ones](simd::I16x8 columns) { return (simd::multiplyAddPairs(columns, ones) + 2) >> 2; };
  return simd::narrow(pairs(simd::widenLow(upper) + simd::widenLow(lower)),
                      pairs(simd::widenHigh(upper) + simd::widenHigh(lower)));
}

// 8 x 8, 16 x 8, 8 x 16 or 16 x 16 pixels from (left, top), which lie in the image.
template <int pixelBytes, int mcuWidth>
void convertWholeRgbMcu(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  const RgbOrder order = kRgbOrders[image->format];
  const Plane plane(image, 0, pixelBytes * window.pixels.left);
  const RgbWeights weights;
  const int32_t rowPairs = kBlockSide * window.blocksDown / 2;
  const simd::I16x8 neutral = simd::I16x8{} + static_cast<int16_t>(colour::kNeutralChroma);
  for (int32_t pair = 0; pair < rowPairs; ++pair) {
    const int32_t y = 2 * pair;
    const RgbLanes<pixelBytes> upper = loadRgbRow<pixelBytes, mcuWidth>(plane.at(0, window.pixels.top + y)),
                               lower = loadRgbRow<pixelBytes, mcuWidth>(plane.at(0, window.pixels.top + y + 1));

    // Luma, eight pixels to a block row.
    for (const auto& [lanes, row] : {std::pair{&upper, y}, std::pair{&lower, y + 1}}) {
      const auto& c = lanes->channels;
      const auto lumaOf = [&](auto widen) {
        return weights.luma.weigh(widen(c[order.r]), widen(c[order.g]), widen(c[order.b]));
      };
      const simd::U8x16 luma = simd::narrow(lumaOf(simd::widenLow), lumaOf(simd::widenHigh));
      SampleBlock* blocks = &samples->luma[row / kBlockSide * 2];
      simd::storeLow(&blocks[0][row % kBlockSide * kBlockSide], luma);
      if constexpr (mcuWidth == 2 * kBlockSide) simd::storeHigh(&blocks[1][row % kBlockSide * kBlockSide], luma);
    }

    // Chroma: eight samples to a row, a group's twice over when the MCU is one block wide.
    const auto meanOf = [&](int32_t channel) { return groupMeans(upper.channels[channel], lower.channels[channel]); };
    const simd::I16x8 r = meanOf(order.r), g = meanOf(order.g), b = meanOf(order.b);
    const auto spread = [](simd::I16x8 groups) {
      return mcuWidth == kBlockSide ? simd::zipLow(groups, groups) : groups;
    };
    const simd::U8x16 chroma =
        simd::narrow(spread(weights.cb.weigh(r, g, b) + neutral), spread(weights.cr.weigh(r, g, b) + neutral));
    // A row pair shares one chroma row where the MCU is two blocks tall, and has two otherwise.
    const int32_t chromaRows = 3 - window.blocksDown;
    for (int32_t row = chromaRows * pair; row < chromaRows * (pair + 1); ++row) {
      simd::storeLow(&samples->cb[kBlockSide * row], chroma);
      simd::storeHigh(&samples->cr[kBlockSide * row], chroma);
    }
  }
}

template <int pixelBytes>
void convertRgbMcu(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  const bool isWhole = widthOf(window.pixels) == kBlockSide * window.blocksAcross &&
                       heightOf(window.pixels) == kBlockSide * window.blocksDown;
  if (!isWhole) return gatherMcu(samples, window, rgbBytesOf<pixelBytes>(image));
  window.blocksAcross == 2 ? convertWholeRgbMcu<pixelBytes, 2 * kBlockSide>(samples, image, window)
                           : convertWholeRgbMcu<pixelBytes, kBlockSide>(samples, image, window);
}

}  // namespace

void kvr_sqc_JpegEncFunc_fromImageRgb565(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  const Rgb565Source source{{Plane(image)}};
  const auto convertWhole = window.blocksDown == 1 ? kvr_sqc_JpegEncFunc_Rgb565toImageYuv444_NEON
                                                   : kvr_sqc_JpegEncFunc_Rgb565toImageYuv422_NEON;
  forEachBlock(samples, window, [&](const Block& block) {
    if (window.blocksAcross == 1 && block.isWhole()) return convertWhole(block, source);
    block.gather(source);
  });
}

void kvr_sqc_JpegEncFunc_fromImageRgb888(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  convertRgbMcu<3>(samples, image, window);
}

void kvr_sqc_JpegEncFunc_fromImageUint8888(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  convertRgbMcu<4>(samples, image, window);
}

void kvr_sqc_JpegEncFunc_fromImageYuv422Interleaved(SampleBlocks* samples, const kvr_sqc_Image* image,
                                                    const McuWindow& window) {
  gatherMcu(samples, window, Yuv422InterleavedSource{Plane(image), kYuv422Orders[image->format]});
}

void kvr_sqc_JpegEncFunc_fromImageYuv422Planar(SampleBlocks* samples, const kvr_sqc_Image* image,
                                               const McuWindow& window) {
  gatherMcu(samples, window, PlanarSource<1, 0>(image));
}

void kvr_sqc_JpegEncFunc_fromImageYuv422Semiplanar(SampleBlocks* samples, const kvr_sqc_Image* image,
                                                   const McuWindow& window) {
  gatherMcu(samples, window, PlanarSource<2, 0>(image));
}

void kvr_sqc_JpegEncFunc_fromImageYuv420Planar(SampleBlocks* samples, const kvr_sqc_Image* image,
                                               const McuWindow& window) {
  gatherMcu(samples, window, PlanarSource<1, 1>(image));
}

void kvr_sqc_JpegEncFunc_fromImageYuv420Semiplanar(SampleBlocks* samples, const kvr_sqc_Image* image,
                                                   const McuWindow& window) {
  const RectInt32& pixels = window.pixels;
  if (std::min(widthOf(pixels), heightOf(pixels)) == 2 * kBlockSide && (pixels.left | pixels.top) % 2 == 0) {
    return copyWholeSemiplanarMcu(samples, image, pixels.left, pixels.top);
  }
  gatherMcu(samples, window, PlanarSource<2, 1>(image));
}

void kvr_sqc_JpegEncFunc_fromImageYuv444Yuv(SampleBlocks* samples, const kvr_sqc_Image* image,
                                            const McuWindow& window) {
  gatherMcu(samples, window, Yuv444Source{Plane(image)});
}

void kvr_sqc_JpegEncFunc_fromImageUint8(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window) {
  gatherMcu(samples, window, GreySource{Plane(image)});
}

InputConversion* jpeg::inputConversionFor(ImageFormat format) {
  if (kvr_sqc_Image_isUint8888(format)) return kvr_sqc_JpegEncFunc_fromImageUint8888;
  if (kvr_sqc_Image_isYuv422Interleaved(format)) return kvr_sqc_JpegEncFunc_fromImageYuv422Interleaved;
  switch (format) {
    case kFormatRgb565: return kvr_sqc_JpegEncFunc_fromImageRgb565;
    case kFormatRgb888:
    case kFormatBgr888: return kvr_sqc_JpegEncFunc_fromImageRgb888;
    case kFormatYuv422Planar: return kvr_sqc_JpegEncFunc_fromImageYuv422Planar;
    case kFormatYuv422Semiplanar:
    case kFormatYvu422Semiplanar: return kvr_sqc_JpegEncFunc_fromImageYuv422Semiplanar;
    case kFormatYuv420Planar: return kvr_sqc_JpegEncFunc_fromImageYuv420Planar;
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar: return kvr_sqc_JpegEncFunc_fromImageYuv420Semiplanar;
    case kFormatYuv444Yuv: return kvr_sqc_JpegEncFunc_fromImageYuv444Yuv;
    case kFormatUint8: return kvr_sqc_JpegEncFunc_fromImageUint8;
    default: return nullptr;
  }
}
