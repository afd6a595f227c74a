#include "face/maps/integral_image.h"

#include "core/kvr_swp_allocation.h"
#include "face/maps/pixels.h"
#include "face/maps/summed_area.h"

using namespace face;

namespace {

using Image32 = kvr_swp_FaceFinderImage32;
using Pattern = std::array<PointInt32, 4>;  // The pixels of a block whose mean stands for it.

// `rowAt(y)` gives `lumaAt(x, column)` for the blocks that start on pixel row y: the sample whose block starts at (x,
// y).
template <class RowAt>
void accumulate(Image32* self, RowAt rowAt) {
  const int32_t width = self->width, left = self->left, ratio = self->ratio;
  uint32_t *sums = self->sums + 1, *squares = self->squares + 1;
  for (int32_t row = 0; row + 1 < self->height; ++row, sums += width, squares += width) {
    const auto lumaAt = rowAt(self->top + row * ratio);
    uint32_t rowSum = 0, rowSquares = 0;
    for (int32_t column = 0; column + 1 < width; ++column) {
      const uint32_t luma = lumaAt(left + column * ratio, column);
      rowSum += luma;
      rowSquares += square(luma) / 2;
      sums[width + column] = sums[column] + rowSum;
      squares[width + column] = squares[column] + rowSquares;
    }
  }
}

// accumulate for `lumaAt(x, y, column)`, which gives the sample whose block starts at that pixel.
template <class LumaAt>
void accumulatePixels(Image32* self, LumaAt lumaAt) {
  accumulate(self, [=](int32_t y) { return [=](int32_t x, int32_t column) { return lumaAt(x, y, column); }; });
}

// The mean of the pattern's pixels, as meanAround gives it. Where the luma is a plane of its own, as it mostly is, the
// pattern's rows are found once for each row of blocks.
void accumulatePattern(Image32* self, Component luma, Pattern pattern, int32_t shiftX = 0) {
  if (self->ratio == 1) return accumulatePixels(self, [=](int32_t x, int32_t y, int32_t) { return luma(x, y); });
  const SampleGrid& grid = luma.grid;
  if (grid.step != 1 || grid.skew != 0 || grid.shiftX != 0 || grid.shiftY != 0) {
    return accumulatePixels(self,
                            [=](int32_t x, int32_t y, int32_t) { return meanAround(luma, x + shiftX, y, pattern); });
  }
  accumulate(self, [=](int32_t y) {
    std::array<const uint8_t*, std::tuple_size_v<Pattern>> rows;
    std::array<int32_t, std::tuple_size_v<Pattern>> columns;
    for (size_t at = 0; at < rows.size(); ++at) {
      rows[at] = grid.row(std::min(y + pattern[at].y, luma.lastY));
      columns[at] = shiftX + pattern[at].x;
    }
    return [=](int32_t x, int32_t) {
      uint32_t sum = 0;
      for (size_t at = 0; at < rows.size(); ++at) sum += rows[at][std::min(x + columns[at], luma.lastX)];
      return sum / rows.size();
    };
  });
}

void fillFromRgb(Image32* self, const kvr_swp_Image* image) {
  accumulatePixels(self, [pixels = RgbPixels(image)](int32_t x, int32_t y, int32_t) {
    return roundShift(colour::weigh(colour::kToLuma, pixels(x, y)), kQ15Shift);
  });
}

void fillFromPlane(Image32* self, const kvr_swp_Image* image) {
  const int32_t ratio = self->ratio, half = ratio / 2, quarter = ratio / 4;
  const Pattern pattern = ratio < 4    ? Pattern{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}
                          : ratio == 4 ? Pattern{{{1, 0}, {3, 1}, {0, 2}, {2, 3}}}
                                       : Pattern{{{0, 0}, {quarter, 0}, {half, half}, {half + quarter, half}}};
  accumulatePattern(self, {image, {image->plane[0], image->pitch[0], 1}}, pattern);
}

void fillFromYuv422(Image32* self, const kvr_swp_Image* image) {
  const Component luma = YuvPixels(image).y;
  const int32_t half = self->ratio / 2, quarter = self->ratio / 4, toPair = -(self->left & 1);
  if (self->ratio == 1 || isOneOf(image->format, kFormatYuv422Yuyv, kFormatYuv422Yvyu))
    return accumulatePattern(self, luma, {{{0, 0}, {half, quarter}, {0, half}, {half, half + quarter}}}, toPair);
  accumulatePixels(self, [=](int32_t x, int32_t y, int32_t column) { return luma(x + toPair + (column & 1), y); });
}

void fillFromYuv444(Image32* self, const kvr_swp_Image* image) {
  const int32_t half = self->ratio / 2;
  accumulatePattern(self, YuvPixels(image).y, {{{0, 0}, {half, 0}, {0, half}, {half, half}}});
}

using Fill = void (*)(Image32* self, const kvr_swp_Image* image);

Fill fillFor(ImageFormat format) {
  if (isOneOf(format, kFormatRgb565, kFormatRgb888) || kvr_swp_Image_isUint8888(format)) return fillFromRgb;
  if (kvr_swp_Image_isYuv422Interleaved(format)) return fillFromYuv422;
  if (kvr_swp_Image_isYuv444Interleaved(format)) return fillFromYuv444;
  return kvr_swp_Image_isYuv(format) || format == kFormatUint8 ? fillFromPlane : nullptr;
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceFinderImage32(Image32* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderImage32_clear(Image32* self) {
  return kvr_swp_release(self->env, self->sums) | kvr_swp_construct_FaceFinderImage32(self, self->env);
}

LibraryStatus kvr_swp_FaceFinderImage32_init(Image32* self, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return kErrorArgument;
  const int64_t entries = (int64_t{width} + 1) * (int64_t{height} + 1);
  if (entries > self->capacity) {
    KVR_TRY(kvr_swp_FaceFinderImage32_clear(self));
    self->sums = kvr_swp_allocate<uint32_t>(self->env, int64_t{2} * saturateToInt32(entries));
    if (!self->sums) return kErrorMemory;
    self->capacity = entries;
  }
  self->width = width + 1;
  self->height = height + 1;
  self->squares = self->sums + entries;
  self->ratio = -1;
  for (uint32_t* table : {self->sums, self->squares}) zeroBorder(table, self->width, self->height);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderImage32_set(Image32* self, const kvr_swp_Image* image, int32_t left, int32_t top,
                                            int32_t ratio) {
  if (!self->sums) return kErrorState;
  const Fill fill = fillFor(image->format);
  if (!fill) return kErrorUnsupported;
  if (!startsInside(self, image, left, top, ratio)) return kErrorArgument;
  self->left = left;
  self->top = top;
  self->ratio = ratio;
  fill(self, image);
  return kOk;
}

uint32_t kvr_swp_FaceFinderImage32_getSum(const Image32* self, int32_t x, int32_t y, int32_t width, int32_t height) {
  return self->ratio < 1 ? 0 : sumOver(self->sums, self->width, cellsUnder(self, self->ratio, x, y, width, height));
}

uint32_t kvr_swp_FaceFinderImage32_getAvg(const Image32* self, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (self->ratio < 1) return 0;
  const RectInt32 samples = cellsUnder(self, self->ratio, x, y, width, height);
  return isEmpty(samples) ? 0 : sumOver(self->sums, self->width, samples) / (widthOf(samples) * heightOf(samples));
}

WindowStatistics face::statisticsOf(const Image32* image, int32_t column, int32_t row, int32_t side) {
  const RectInt32 samples = {column, row, column + side, row + side};
  const int64_t count = square(side), sum = sumOver(image->sums, image->width, samples),
                squares = int64_t{2} * sumOver(image->squares, image->width, samples);
  return {static_cast<int32_t>(sum / count), static_cast<int32_t>((squares * count - square(sum)) / square(count))};
}
