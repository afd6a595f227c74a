// The writers that keep the picture in YCbCr, and the grey one.
#include <algorithm>
#include <cstring>

#include "core/simd.h"
#include "image/colour.h"
#include "jpeg/order_tables.h"
#include "jpeg/output/writer.h"

using namespace jpeg;

namespace {

// Where one component's samples lie in an image: sample i of a row is `step` bytes after sample i - 1.
struct Channel {
  int plane;
  // Where Cb and Cr alternate with Cb first, both steps are 2 and the offsets 0 and 1, so Cr
  // sample 3 is byte 7 of its row.
  int32_t offset, step;

  // Here x and y count samples of the component, not pixels, so callers shift pixel coordinates
  // down first.
  uint8_t& at(const kvr_sqc_Image* image, int32_t x, int32_t y) const {
    return rowOf(image, y, plane)[offset + x * step];
  }
};

// A layout tells where the luma of a pixel goes, and where its chroma. Chroma belongs to the first of the
// 2^kShiftX by 2^kShiftY pixels that share it.
template <int shiftX, int shiftY, bool appliesContrast>
struct YuvLayout {
  static constexpr int kShiftX = shiftX, kShiftY = shiftY;
  static constexpr bool kAppliesContrast = appliesContrast;
  // A derived layout hides these constants, and luma(), with its own. Nothing is virtual, so the
  // templates below must be given the concrete layout and not this base.
  static constexpr bool kHasChroma = true, kHasLumaPlane = true;

  Channel cb, cr;

  uint8_t& luma(const kvr_sqc_Image* image, int32_t x, int32_t y) const { return rowOf(image, y)[x]; }
};

// The two channels stay zeroed. They are not used, because kHasChroma ends the chroma loops before
// their first round.
struct Grey : YuvLayout<0, 0, true> {
  static constexpr bool kHasChroma = false;
  explicit Grey(ImageFormat) : YuvLayout{} {}
};

// Cb is in plane 1 and Cr in plane 2, whatever the format says. Luma goes into this layout without
// the contrast table.
template <int shiftY>
struct Planar : YuvLayout<1, shiftY, false> {
  explicit Planar(ImageFormat) : YuvLayout<1, shiftY, false>{{1, 0, 1}, {2, 0, 1}} {}
};

constexpr bool isCrFirst(ImageFormat format) { return kvr_sqc_Image_isYvuSemiplanar(format); }

template <int shiftY>
struct Semiplanar : YuvLayout<1, shiftY, true> {
  // Both channels share plane 1, and the flag itself serves as the offset: with Cr first, Cb is
  // byte 1 of each pair and Cr byte 0.
  explicit Semiplanar(ImageFormat format)
      : YuvLayout<1, shiftY, true>{{1, isCrFirst(format), 2}, {1, !isCrFirst(format), 2}} {}
};

struct Interleaved422 : YuvLayout<1, 0, false> {
  // Keeps toImageFast from copying luma with one memcpy per row, as chroma bytes lie between the
  // groups' luma.
  static constexpr bool kHasLumaPlane = false;
  static constexpr int32_t kGroupBytes = 4;

  Yuv422Order order;

  // The order is looked up once, and then gives both the chroma offsets and the luma places.
  explicit Interleaved422(ImageFormat format) : Interleaved422(kYuv422Orders[format]) {}
  explicit Interleaved422(Yuv422Order group)
      : YuvLayout{{0, group.u, kGroupBytes}, {0, group.v, kGroupBytes}}, order(group) {}

  uint8_t& luma(const kvr_sqc_Image* image, int32_t x, int32_t y) const {
    // Pixel 5 is the second of group 2, so its luma is at byte 8 + order.secondY.
    return rowOf(image, y)[x / 2 * kGroupBytes + (x % 2 ? order.secondY : order.firstY)];
  }
};

struct Interleaved444 : YuvLayout<0, 0, true> {
  static constexpr bool kHasLumaPlane = false;
  static constexpr int32_t kPixelBytes = 3;

  // Pixel 2 has its Y, Cb and Cr in bytes 6, 7 and 8.
  explicit Interleaved444(ImageFormat) : YuvLayout{{0, 1, kPixelBytes}, {0, 2, kPixelBytes}} {}

  uint8_t& luma(const kvr_sqc_Image* image, int32_t x, int32_t y) const { return rowOf(image, y)[x * kPixelBytes]; }
};

// The planes hold whole groups of pixels that share their chroma.
template <class Layout>
RectInt32 writablePart(const kvr_sqc_Image* image, const RectInt32& rect) {
  // With 4:2:0, a picture of 13 by 7 pixels may be written up to 14 by 8. Without chroma sharing
  // the limits are the picture's own.
  return intersection(
      rect, {0, 0, roundUp(image->width, 1 << Layout::kShiftX), roundUp(image->height, 1 << Layout::kShiftY)});
}

// Calls `chromaOf(x, y)` for each pixel of `area` that owns a chroma position, and stores the (Cb, Cr) it returns.
template <class Layout, class Source>
void storeChroma(const Layout layout, const kvr_sqc_Image image, const RectInt32 area, Source chromaOf) {
  constexpr int kShiftX = Layout::kShiftX, kShiftY = Layout::kShiftY;
  // An area that starts inside a group leaves that group's chroma to whoever writes its first
  // pixel. With half width and a left edge of 5 the loop starts at 6, and an area of column 5
  // alone stores nothing.
  for (int32_t y = roundUp(area.top, 1 << kShiftY); Layout::kHasChroma && y < area.bottom; y += 1 << kShiftY) {
    for (int32_t x = roundUp(area.left, 1 << kShiftX); x < area.right; x += 1 << kShiftX) {
      const auto [cb, cr] = chromaOf(x, y);
      layout.cb.at(&image, x >> kShiftX, y >> kShiftY) = cb;
      layout.cr.at(&image, x >> kShiftX, y >> kShiftY) = cr;
    }
  }
}

// The image comes by value here and above, so that the compiler knows that no store changes it.
template <class Layout, class Source>
void storeLuma(const Layout layout, const kvr_sqc_Image image, const RectInt32 area, Source lumaOf) {
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) layout.luma(&image, x, y) = lumaOf(x, y);
  }
}

// Black is luma 0 with neutral chroma. The rectangle is used as it is, without writablePart, so it
// must already lie inside the image.
template <class Layout>
void clearImage(kvr_sqc_Image* image, const RectInt32& rect) {
  const Layout layout(image->format);
  storeLuma(layout, *image, rect, [](int32_t, int32_t) { return uint8_t{0}; });
  storeChroma(layout, *image, rect, [](int32_t, int32_t) {
    return colour::Chroma{colour::kNeutralChroma, colour::kNeutralChroma};
  });
}

template <class Layout>
void writeLuma(const Layout& layout, kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32 rect) {
  storeLuma(layout, *image, writablePart<Layout>(image, rect), [&](int32_t x, int32_t y) {
    // Counted from the corner of the unclipped `rect`, so that an MCU that begins outside the
    // image still gives each pixel its own sample.
    const uint8_t luma = mcu.at(0, x - rect.left, y - rect.top);
    return Layout::kAppliesContrast ? static_cast<uint8_t>(mcu.contrastTable[luma]) : luma;
  });
}

// Chroma is the sample under the pixel that owns the position. When the MCU has chroma of full
// width and the layout half, the samples between are dropped; toImageFast averages them instead.
template <class Layout>
void toImageAll(kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  const Layout layout(image->format);
  writeLuma(layout, image, mcu, rect);
  storeChroma(layout, *image, writablePart<Layout>(image, rect), [&mcu, rect](int32_t x, int32_t y) {
    return std::pair(mcu.at(1, x - rect.left, y - rect.top), mcu.at(2, x - rect.left, y - rect.top));
  });
}

// Chroma of full width into a plane of half width.
template <class Layout>
void writeAveragedChroma(const Layout& layout, kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32 rect) {
  const auto mean = [&mcu, rect](int component, int32_t x, int32_t y) {
    // Rows are not averaged: where the layout has half height, the row under the first of the two
    // pixel rows counts alone.
    const uint8_t* row = mcu.row(component, y - rect.top);
    const int32_t u = x - rect.left;
    // The sum is an int, so it cannot overflow, and the mean rounds down: 100 and 103 give 101.
    // The last column has no right neighbour and is paired with itself, so an MCU one pixel wide
    // keeps its sample unchanged.
    return static_cast<uint8_t>((row[u] + row[std::min(u + 1, mcu.blockSide - 1)]) / 2);
  };
  storeChroma(layout, *image, writablePart<Layout>(image, rect),
              [mean](int32_t x, int32_t y) { return std::pair(mean(1, x, y), mean(2, x, y)); });
}

// An MCU one pixel wide at an odd column gives its pair the second of the two chroma samples.
template <class Layout>
void writeSecondChroma(const Layout& layout, kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  // The MCU at the even column before it has stored both samples of the pair through
  // writeAveragedChroma, and this one replaces the second. The left one must therefore be written
  // first, or it would overwrite this sample.
  const RectInt32 area = writablePart<Layout>(image, rect);
  const bool crFirst = isCrFirst(image->format);
  // The loop tests rows alone, so an area without columns needs the isEmpty test, or a byte
  // outside the writable part would be set.
  for (int32_t y = roundUp(area.top, 1 << Layout::kShiftY); !isEmpty(area) && y < area.bottom;
       y += 1 << Layout::kShiftY) {
    (crFirst ? layout.cb : layout.cr).at(image, area.left / 2, y >> Layout::kShiftY) = mcu.at(crFirst ? 1 : 2, 0, 0);
  }
}

// The common case: an unscaled MCU of `width` luma columns that lies wholly in the image, copied row by row.
template <class Layout, int width>
void copyWholeMcu(const Layout layout, const kvr_sqc_Image image, const McuSamples& mcu, const RectInt32 rect) {
  // Relies on what canCopyWholeMcu has checked: an even corner, nothing to clip, no contrast to
  // apply and one chroma block across the width.
  const int32_t height = heightOf(rect);
  for (int32_t v = 0; v < height; ++v) {
    std::memcpy(&layout.luma(&image, rect.left, rect.top + v), &mcu.planes[0][v * kSamplePitch], width);
  }
  const auto chromaRow = [&mcu](int component, int32_t v) {
    const simd::U8x16 samples = simd::loadLow(mcu.row(component, v));
    // An MCU of 16 columns has 8 chroma samples to a row, which is already the half width that the
    // layout wants.
    if (width > kBlockSide) return samples;
    const auto pairs = simd::as<simd::U16x8>(samples);
    // Each 16-bit lane holds two neighbouring samples. Their sum is at most 510 and fits, and the
    // half rounds down as in writeAveragedChroma, so both paths store the same values. Eight
    // samples become four.
    return simd::narrow(simd::as<simd::I16x8>(((pairs & 0xFF) + (pairs >> 8)) >> 1), simd::I16x8{});
  };
  // With half height the step is 2, so chroma of full height gives its even rows.
  for (int32_t v = 0; Layout::kHasChroma && v < height; v += 1 << Layout::kShiftY) {
    const int32_t x = rect.left / 2, y = (rect.top + v) >> Layout::kShiftY;
    const simd::U8x16 cb = chromaRow(1, v), cr = chromaRow(2, v);
    uint8_t *cbBytes = &layout.cb.at(&image, x, y), *crBytes = &layout.cr.at(&image, x, y);
    // A step of 1 means a plane for each component; otherwise the two alternate in one plane.
    if (layout.cb.step == 1) {
      std::memcpy(cbBytes, &cb, width / 2);
      std::memcpy(crBytes, &cr, width / 2);
    } else {
      const simd::U8x16 pairs = layout.cb.offset == 0 ? simd::zipLow(cb, cr) : simd::zipLow(cr, cb);
      // With Cr first, Cb's address is the second byte of the pair, so its offset is taken off to
      // reach the start. The `width` / 2 pairs fill `width` bytes.
      std::memcpy(cbBytes - layout.cb.offset, &pairs, width);
    }
  }
}

template <class Layout>
bool canCopyWholeMcu(const kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  // The lowest bit of the OR is set when either coordinate is odd; such a corner would split a
  // chroma pair. The last test wants one full chroma block across the MCU: 8 columns with chroma
  // of full width, 16 with half. A scaled MCU of 8 columns with half-width chroma thus fails, as 8
  // is not 16.
  return !(Layout::kAppliesContrast && mcu.hasContrast) && (rect.left | rect.top) % 2 == 0 &&
         writablePart<Layout>(image, rect) == rect &&
         (!Layout::kHasChroma || widthOf(rect) == kBlockSide << mcu.subsampling[1].x);
}

template <class Layout>
void toImageFast(kvr_sqc_Image* image, const McuSamples& mcu, const RectInt32& rect) {
  const Layout layout(image->format);
  // Tested at compile time, so copyWholeMcu is not even instantiated for the interleaved layouts.
  if constexpr (Layout::kHasLumaPlane) {
    if (canCopyWholeMcu<Layout>(image, mcu, rect)) {
      // The width becomes a template argument, which gives each memcpy a constant size. Other
      // widths go on to the general code below.
      if (widthOf(rect) == 2 * kBlockSide) return copyWholeMcu<Layout, 2 * kBlockSide>(layout, *image, mcu, rect);
      if (widthOf(rect) == kBlockSide) return copyWholeMcu<Layout, kBlockSide>(layout, *image, mcu, rect);
    }
  }
  // No averaging is needed when the layout keeps chroma at full width or the MCU's is already
  // halved. Past this line, full-width chroma goes into half.
  if (Layout::kShiftX == 0 || mcu.subsampling[1].x != 0) return toImageAll<Layout>(image, mcu, rect);
  writeLuma(layout, image, mcu, rect);
  // storeChroma would skip an odd column, and this MCU's chroma would be lost entirely.
  if (mcu.blockSide == 1 && rect.left % 2 != 0) return writeSecondChroma(layout, image, mcu, rect);
  writeAveragedChroma(layout, image, mcu, rect);
}

constexpr auto kvr_sqc_JpegDecImageFuncUint8_clearImage = clearImage<Grey>;
constexpr auto kvr_sqc_JpegDecImageFuncUint8_toImageAll = toImageAll<Grey>;
constexpr auto kvr_sqc_JpegDecImageFuncUint8_toImageFast = toImageFast<Grey>;

constexpr auto kvr_sqc_JpegDecImageFuncYuv422Interleaved_clearImage = clearImage<Interleaved422>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Interleaved_toImageAll = toImageAll<Interleaved422>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Interleaved_toImageFast = toImageFast<Interleaved422>;

// The argument is the vertical shift: 0 keeps a chroma row for each pixel row, and 1, as in the
// 4:2:0 formats below, one for every two.
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Planar_clearImage = clearImage<Planar<0>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Planar_toImageAll = toImageAll<Planar<0>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Planar_toImageFast = toImageFast<Planar<0>>;

constexpr auto kvr_sqc_JpegDecImageFuncYuv422Semiplanar_clearImage = clearImage<Semiplanar<0>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Semiplanar_toImageAll = toImageAll<Semiplanar<0>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv422Semiplanar_toImageFast = toImageFast<Semiplanar<0>>;

constexpr auto kvr_sqc_JpegDecImageFuncYuv420Planar_clearImage = clearImage<Planar<1>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv420Planar_toImageAll = toImageAll<Planar<1>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv420Planar_toImageFast = toImageFast<Planar<1>>;

constexpr auto kvr_sqc_JpegDecImageFuncYuv420Semiplanar_clearImage = clearImage<Semiplanar<1>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv420Semiplanar_toImageAll = toImageAll<Semiplanar<1>>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv420Semiplanar_toImageFast = toImageFast<Semiplanar<1>>;

constexpr auto kvr_sqc_JpegDecImageFuncYuv444Yuv_clearImage = clearImage<Interleaved444>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv444Yuv_toImageAll = toImageAll<Interleaved444>;
constexpr auto kvr_sqc_JpegDecImageFuncYuv444Yuv_toImageFast = toImageFast<Interleaved444>;

}  // namespace

// A const object is local to its source file by default. The extern declaration in writer.h is
// what lets others link to this one and those below.
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncUint8{kvr_sqc_JpegDecImageFuncUint8_clearImage,
                                                             kvr_sqc_JpegDecImageFuncUint8_toImageAll,
                                                             kvr_sqc_JpegDecImageFuncUint8_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Interleaved{
    kvr_sqc_JpegDecImageFuncYuv422Interleaved_clearImage, kvr_sqc_JpegDecImageFuncYuv422Interleaved_toImageAll,
    kvr_sqc_JpegDecImageFuncYuv422Interleaved_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Planar{kvr_sqc_JpegDecImageFuncYuv422Planar_clearImage,
                                                                    kvr_sqc_JpegDecImageFuncYuv422Planar_toImageAll,
                                                                    kvr_sqc_JpegDecImageFuncYuv422Planar_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv422Semiplanar{
    kvr_sqc_JpegDecImageFuncYuv422Semiplanar_clearImage, kvr_sqc_JpegDecImageFuncYuv422Semiplanar_toImageAll,
    kvr_sqc_JpegDecImageFuncYuv422Semiplanar_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv420Planar{kvr_sqc_JpegDecImageFuncYuv420Planar_clearImage,
                                                                    kvr_sqc_JpegDecImageFuncYuv420Planar_toImageAll,
                                                                    kvr_sqc_JpegDecImageFuncYuv420Planar_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv420Semiplanar{
    kvr_sqc_JpegDecImageFuncYuv420Semiplanar_clearImage, kvr_sqc_JpegDecImageFuncYuv420Semiplanar_toImageAll,
    kvr_sqc_JpegDecImageFuncYuv420Semiplanar_toImageFast};
const kvr_sqc_JpegDecImageFunc kvr_sqc_JpegDecImageFuncYuv444Yuv{kvr_sqc_JpegDecImageFuncYuv444Yuv_clearImage,
                                                                 kvr_sqc_JpegDecImageFuncYuv444Yuv_toImageAll,
                                                                 kvr_sqc_JpegDecImageFuncYuv444Yuv_toImageFast};
