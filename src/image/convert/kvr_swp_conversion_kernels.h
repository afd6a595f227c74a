// Every conversion is a reader, a writer and, between RGB and YUV, a set of formulas.
//
// A reader has `holds(rect)`, and `row(y)`, which gives a function from a column to its colour.
#pragma once

#include "image/colour.h"
#include "image/convert/kvr_swp_conversion.h"
#include "image/sample_grid.h"

namespace kvr_swp_image {

// Whether the image's memory, read as `format`, has the pixels of a rectangle that is not empty.
bool holds(const kvr_swp_Image* image, ImageFormat format, const RectInt32& rect);

void roundToChromaGroups(RectInt32& rect, const kvr_swp_Image* destination, ImageFormat format);

kvr_swp_BayerOffsets bayerOffsets(ImageFormat pattern, const RgbOrder& order);

// Repeats a group of bytes over the rows of one plane of the image, read as `format`.
template <size_t size>
LibraryStatus fillPlane(const kvr_swp_Image* image, ImageFormat format, int plane,
                        const std::array<uint8_t, size> group) {
  const PlaneLayout& layout = layoutOf(format).plane[plane];
  const int64_t bytes = layout.rowBytes(image->width);
  for (int32_t y = 0; bytes > 0 && y < layout.rows(image->height); ++y) {
    uint8_t* row = rowOf(image, y, plane);
    for (int64_t x = 0; x < bytes; x += size) storeUnaligned(row + x, group);
  }
  return kOk;
}

// Kinds of packed RGB pixel, for reading and for writing.

struct Rgb565Pixels {
  static constexpr ImageFormat kLayout = kFormatRgb565;

  colour::Rgb load(const uint8_t* row, ptrdiff_t x) const {
    return colour::expandRgb565(loadUnaligned<uint16_t>(row + 2 * x));
  }
  void store(uint8_t* row, ptrdiff_t x, const colour::Rgb& rgb) const {
    storeUnaligned(row + 2 * x, colour::packRgb565(rgb));
  }
};

template <ImageFormat layout>
struct OrderedPixels {
  static constexpr ImageFormat kLayout = layout;
  static constexpr int kBytes = layoutOf(layout).plane[0].groupBytes;

  colour::Rgb load(const uint8_t* row, ptrdiff_t x) const {
    return {row[kBytes * x + order.r], row[kBytes * x + order.g], row[kBytes * x + order.b]};
  }
  void store(uint8_t* row, ptrdiff_t x, const colour::Rgb& rgb) const {
    row[kBytes * x + order.r] = rgb.r;
    row[kBytes * x + order.g] = rgb.g;
    row[kBytes * x + order.b] = rgb.b;
    if constexpr (kBytes == 4) row[kBytes * x + order.a] = colour::kOpaque;
  }

  RgbOrder order;
};

using Uint8888Pixels = OrderedPixels<kFormatBgra8888>;

// Red, green and blue in that order, whatever the image's format says.
struct Rgb888Pixels {
  static constexpr ImageFormat kLayout = kFormatRgb888;
  static constexpr OrderedPixels<kLayout> kOrdered{rgbOrderOf(kLayout)};

  colour::Rgb load(const uint8_t* row, ptrdiff_t x) const { return kOrdered.load(row, x); }
  void store(uint8_t* row, ptrdiff_t x, const colour::Rgb& rgb) const { kOrdered.store(row, x, rgb); }
};

// Readers.

template <class Pixels>
struct RgbReader {
  bool holds(const RectInt32& rect) const { return kvr_swp_image::holds(image, Pixels::kLayout, rect); }
  auto row(int32_t y) const {
    return [bytes = rowOf(image, y), kind = pixels](ptrdiff_t x) { return kind.load(bytes, x); };
  }

  const kvr_swp_Image* image;
  Pixels pixels{};
};

// Reads the image as `layout`, or in its own order when that is an interleaved one.
template <class Formulas, ImageFormat layout>
struct YuvReader {
  static constexpr FormatLayout kLayout = layoutOf(layout);

  bool holds(const RectInt32& rect) const { return kvr_swp_image::holds(image, layout, rect); }
  auto row(int32_t y) const {
    return [grids = yuvGridsOf(image, kLayout.planeCount == 1 ? image->format : layout), y](ptrdiff_t x) {
      const ptrdiff_t column = x >> kLayout.granuleShiftX, line = y >> kLayout.granuleShiftY;
      return Formulas::rgb(*grids.y.at(x, y), {*grids.u.at(column, line), *grids.v.at(column, line)});
    };
  }

  const kvr_swp_Image* image;
};

// Writers.

template <class Pixels, class Reader>
LibraryStatus writeRgb(kvr_swp_Image* destination, const Reader& source, const RectInt32 rect,
                       const Pixels pixels = {}) {
  if (isEmpty(rect)) return kOk;
  if (!source.holds(rect) || !holds(destination, Pixels::kLayout, rect)) return kErrorArgument;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    uint8_t* out = rowOf(destination, y);
    const auto colourAt = source.row(y);
    for (ptrdiff_t x = rect.left; x < rect.right; ++x) pixels.store(out, x, colourAt(x));
  }
  return kOk;
}

template <class Reader>
LibraryStatus writeUint8888(kvr_swp_Image* destination, const Reader& source, const RectInt32& rect) {
  if (!kvr_swp_Image_isUint8888(destination->format)) return kErrorUnsupported;
  return writeRgb(destination, source, rect, Uint8888Pixels{rgbOrderOf(destination->format)});
}

// Writes `layout`, or the destination's own order when that is an interleaved one. The rectangle starts on a chroma
// group. The byte formulas take 4:2:0 chroma from both rows of a block, and the Q15 formulas from the upper row.
template <ImageFormat layout, class Formulas = colour::Q15Formulas, class Reader>
LibraryStatus writeYuv(kvr_swp_Image* destination, const Reader& source, const RectInt32 rect) {
  constexpr FormatLayout kLayout = layoutOf(layout);
  constexpr int kShiftX = kLayout.granuleShiftX, kShiftY = kLayout.granuleShiftY;
  constexpr bool kBothRows = kShiftY && std::is_same_v<Formulas, colour::ByteFormulas>;
  if (isEmpty(rect)) return kOk;
  if (!source.holds(rect) || !holds(destination, layout, rect)) return kErrorArgument;

  const YuvGrids out = yuvGridsOf(destination, kLayout.planeCount == 1 ? destination->format : layout);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    const auto upper = source.row(y);
    for (ptrdiff_t x = rect.left; x < rect.right; ++x) *out.y.at(x, y) = Formulas::luma(upper(x));
    if (y & kShiftY) continue;

    // A group that is cut by an edge counts the pixels it has twice, which leaves their mean as it is.
    const auto lower = source.row(std::min(y + kBothRows, rect.bottom - 1));
    const auto writeChroma = [&](ptrdiff_t column, ptrdiff_t left, ptrdiff_t right) {
      colour::Rgb sum = upper(left) + upper(right);
      if constexpr (kBothRows) sum = sum + lower(left) + lower(right);
      const colour::Chroma chroma = Formulas::chroma(sum, 1 + kBothRows);
      *out.u.at(column, y >> kShiftY) = chroma.u;
      *out.v.at(column, y >> kShiftY) = chroma.v;
    };
    const ptrdiff_t end = rect.right >> kShiftX;
    for (ptrdiff_t column = rect.left >> kShiftX; column < end; ++column)
      writeChroma(column, column * (1 + kShiftX), column * (1 + kShiftX) + kShiftX);
    if (rect.right & kShiftX) writeChroma(end, rect.right - 1, rect.right - 1);
  }
  return kOk;
}

template <class Reader>
LibraryStatus writeYuv444Interleaved(kvr_swp_Image* destination, const Reader& source) {
  if (!kvr_swp_Image_isYuv444Interleaved(destination->format)) return kErrorUnsupported;
  return writeYuv<kFormatYuv444Yuv>(destination, source, boundsOf(source.image));
}

// A reader whose pixel (x, y) is another reader's (sourceColumn(x), sourceRow(y)). Its maker checks what it reads.
template <class Reader, class ColumnMap, class RowMap>
auto remapped(const Reader& source, ColumnMap sourceColumn, RowMap sourceRow) {
  struct Remapped {
    bool holds(const RectInt32&) const { return true; }
    auto row(int32_t y) const {
      return [colourAt = reader.row(mapRow(y)), map = mapColumn](ptrdiff_t x) { return colourAt(map(x)); };
    }

    Reader reader;
    ColumnMap mapColumn;
    RowMap mapRow;
  };
  return Remapped{source, sourceColumn, sourceRow};
}

// Writes `rect` of the source at the destination's origin, in whole groups; `sourceColumn` says which pixel each
// written column shows. The rows of a part of the source follow each other without a gap, unless the destination's are
// padded.
template <class Reader, class ColumnMap>
LibraryStatus writeYuv422Interleaved(kvr_swp_Image* destination, const Reader& source, const RectInt32& rect,
                                     int32_t extraGroups, ColumnMap sourceColumn) {
  if (!kvr_swp_Image_isYuv422Interleaved(destination->format)) return kErrorUnsupported;
  if (isEmpty(rect)) return kOk;
  if (!source.holds(rect)) return kErrorArgument;

  const FormatLayout& layout = layoutOf(destination->format);
  const RectInt32 written{0, 0, 2 * (divideUp(widthOf(rect), 2) + extraGroups), heightOf(rect)};
  kvr_swp_Image target = *destination;
  target.width += target.width % 2;
  if (rect != boundsOf(source.image) && target.pitch[0] == layout.minimalPitch(0, target.width)) {
    target.height = saturateToInt32(int64_t{target.width} * target.height / written.right);
    target.width = written.right;
    target.pitch[0] = static_cast<int32_t>(layout.minimalPitch(0, target.width));
  }
  const auto sourceRow = [top = rect.top](int32_t y) { return top + y; };
  return writeYuv<kFormatYuv422Yuyv>(&target, remapped(source, sourceColumn, sourceRow), written);
}

// Each sample is a source byte shifted left by `shift`.
template <class Sample, int shift = 0>
LibraryStatus writeMosaic(kvr_swp_Image* destination, const kvr_swp_Image* source,
                          const kvr_swp_BayerOffsets& offsets) {
  const RectInt32 cells{0, 0, source->width & ~1, source->height & ~1};
  if (destination == source || layoutOf(destination->format) != packedLayout(sizeof(Sample))) return kErrorArgument;
  if (!isEmpty(cells) && !holds(source, kFormatRgb888, cells)) return kErrorArgument;
  KVR_TRY(kvr_swp_Image_init(destination, cells.right, cells.bottom, nullptr, destination->format));
  for (int32_t y = 0; y < cells.bottom && cells.right > 0; ++y) {
    const uint8_t* in = rowOf(source, y);
    Sample* out = rowOf<Sample>(destination, y);
    for (ptrdiff_t x = 0; x < cells.right; ++x) out[x] = in[3 * (x & ~1) + offsets[y % 2 * 2 + x % 2]] << shift;
  }
  return kOk;
}

}  // namespace kvr_swp_image
