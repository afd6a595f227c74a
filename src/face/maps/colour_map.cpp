/*
 * Judges for each cell of an image whether its colour could be skin, and keeps the answers as a
 * summed-area table, so that the count under a rectangle takes a few reads whatever its size. Init
 * sizes the table, set picks a sampler for the pixel format and fills it, and then getSum and
 * clearRect can be used. A cellSize below 1 marks a table without valid contents.
 */
#include "face/maps/colour_map.h"

#include "core/kvr_swp_allocation.h"
#include "face/maps/pixels.h"
#include "face/maps/summed_area.h"

using namespace face;
using colour::Rgb;

namespace {

using Cmap = kvr_swp_FaceFinderCmap;

// About a tenth: with a red of 200, channels that differ by up to 20 count as grey.
constexpr int32_t kGreySaturation = 3277;  // Q15.
constexpr int32_t kNearBlack = 10, kNearWhite = 250;

// Reds and yellows, with a hue from -30 to 60 degrees; also greys, shadows and highlights, whose hue says nothing.
bool isSkin(const Rgb& rgb) {
  // Given a list, minmax returns copies, so nothing here refers to a temporary.
  const auto [least, most] = std::minmax({rgb.r, rgb.g, rgb.b});
  if (rgb.r != most) return most < kNearBlack || least > kNearWhite;
  const int32_t range = most - least;
  // With red largest, the hue is 60 * (g - b) / range and cannot exceed 60, so only the lower end
  // needs a test. For 200, 100, 140 it is 80 <= 100, skin; a blue of 160 gives 120 and fails.
  return range <= (rgb.r * kGreySaturation) >> kQ15Shift || 2 * (rgb.b - rgb.g) <= range;
}

// Not clamped.
Rgb rgbOf(int32_t y, int32_t u, int32_t v) {
  // Values below 0 or above 255 may result; isSkin only compares channels and their differences.
  const int32_t grey = y * kQ15One;
  return {(grey + colour::kCrToRed * v + colour::kChromaBias.r) >> kQ15Shift,
          (grey - colour::kCbToGreen * u - colour::kCrToGreen * v + colour::kChromaBias.g) >> kQ15Shift,
          (grey + colour::kCbToBlue * u + colour::kChromaBias.b) >> kQ15Shift};
}

// `colourAt(x, y)` gives the colour of the cell that starts at that pixel.
template <class ColourAt>
void accumulate(Cmap* self, ColourAt colourAt) {
  // Width and height count entries, one more than the cells. Each entry is the one above it plus
  // its own row so far: 2 by 2 skin cells give 1, 2 and then 2, 4.
  uint32_t* above = self->sums + 1;
  for (int32_t row = 0; row + 1 < self->height; ++row, above += self->width) {
    uint32_t rowSum = 0;
    for (int32_t column = 0; column + 1 < self->width; ++column) {
      rowSum += isSkin(colourAt(column * self->cellSize, row * self->cellSize));
      above[self->width + column] = above[column] + rowSum;
    }
  }
}

template <size_t count>
void accumulateYuv(Cmap* self, const kvr_swp_Image* image, std::array<PointInt32, count> luma,
                   std::array<PointInt32, count> chroma, int32_t columnMask = ~0) {
  accumulate(self, [=, pixels = YuvPixels(image)](int32_t x, int32_t y) {
    x &= columnMask;
    return rgbOf(meanAround(pixels.y, x, y, luma), meanAround(pixels.u, x, y, chroma),
                 meanAround(pixels.v, x, y, chroma));
  });
}

void fillFromRgb(Cmap* self, const kvr_swp_Image* image) {
  accumulate(self, [pixels = RgbPixels(image)](int32_t x, int32_t y) {
    const Rgb sum = pixels(x, y) + pixels(x, y + 1);
    return Rgb{sum.r / 2, sum.g / 2, sum.b / 2};
  });
}

// The second chroma point is the next stored sample: two rows down where rows share chroma, else
// one. The count is spelled out because it cannot be deduced from nested braces.
void fillFromPlanes(Cmap* self, const kvr_swp_Image* image) {
  accumulateYuv<2>(self, image, {{{0, 0}, {1, 1}}}, {{{0, 0}, {2, 1 << layoutOf(image->format).granuleShiftY}}});
}

// Two pixels share their chroma, so x is made even, 5 becoming 4. The points then read each of two
// pairs twice.
void fillFromYuv422(Cmap* self, const kvr_swp_Image* image) {
  constexpr std::array<PointInt32, 4> kFromPair = {{{0, 0}, {3, 1}, {1, 2}, {2, 3}}};
  accumulateYuv(self, image, kFromPair, kFromPair, ~1);
}

void fillFromYuv444(Cmap* self, const kvr_swp_Image* image) {
  constexpr std::array<PointInt32, 4> kZigzag = {{{0, 0}, {1, 1}, {0, 2}, {1, 3}}};
  accumulateYuv(self, image, kZigzag, kZigzag);
}

// Black passes isSkin, so a grey image rules no window out by colour.
void fillFromGrey(Cmap* self, const kvr_swp_Image*) {
  accumulate(self, [](int32_t, int32_t) { return Rgb{}; });
}

using Fill = void (*)(Cmap* self, const kvr_swp_Image* image);

// The range test relies on the order of the format constants.
Fill fillFor(ImageFormat format) {
  if (isOneOf(format, kFormatRgb565, kFormatRgb888) || kvr_swp_Image_isUint8888(format)) return fillFromRgb;
  if (isBetween(format, kFormatYuv422Planar, kFormatYvu420Semiplanar)) return fillFromPlanes;
  if (kvr_swp_Image_isYuv422Interleaved(format)) return fillFromYuv422;
  if (kvr_swp_Image_isYuv444Interleaved(format)) return fillFromYuv444;
  return format == kFormatUint8 ? fillFromGrey : nullptr;
}

}  // namespace

LibraryStatus kvr_swp_construct_FaceFinderCmap(Cmap* self, kvr_swp_Env* env) {
  *self = {.env = env};
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCmap_clear(Cmap* self) {
  return kvr_swp_release(self->env, self->sums) | kvr_swp_construct_FaceFinderCmap(self, self->env);
}

LibraryStatus kvr_swp_FaceFinderCmap_init(Cmap* self, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return kErrorArgument;
  // The old sums and cell size stay in place until the next set.
  if (width == self->width - 1 && height == self->height - 1) return kOk;
  const int64_t entries = (int64_t{width} + 1) * (int64_t{height} + 1);
  if (entries > self->capacity) {
    // If the allocation then fails, the map is empty and set refuses it.
    KVR_TRY(kvr_swp_FaceFinderCmap_clear(self));
    self->sums = kvr_swp_allocate<uint32_t>(self->env, entries);
    if (!self->sums) return kErrorMemory;
    self->capacity = entries;
  }
  self->width = width + 1;
  self->height = height + 1;
  self->cellSize = -1;
  // Filling reads the top row but never writes the border, so it is zeroed once per layout.
  zeroBorder(self->sums, self->width, self->height);
  return kOk;
}

LibraryStatus kvr_swp_FaceFinderCmap_set(Cmap* self, const kvr_swp_Image* image, int32_t left, int32_t top,
                                         int32_t cellSize) {
  if (!self->sums) return kErrorState;
  // A set that is refused must not leave the previous image's sums readable.
  self->cellSize = -1;
  const Fill fill = fillFor(image->format);
  if (!fill || left != 0 || top != 0) return kErrorUnsupported;
  if (!startsInside(self, image, left, top, cellSize)) return kErrorArgument;
  // Must precede the fill, which turns cells into pixel positions with it.
  self->cellSize = cellSize;
  fill(self, image);
  return kOk;
}

uint32_t kvr_swp_FaceFinderCmap_getSum(const Cmap* self, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (self->cellSize < 1) return kErrorState;
  return sumOver(self->sums, self->width, cellsUnder(self, self->cellSize, x, y, width, height));
}

// Takes from each entry the cleared cells above and to the left of it, so entries beyond the
// rectangle change too. With 3 by 3 skin cells and the middle one cleared, the last entry falls
// from 9 to 8. Clearing again subtracts 0.
LibraryStatus kvr_swp_FaceFinderCmap_clearRect(Cmap* self, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (self->cellSize < 1) return kErrorState;
  const RectInt32 cleared = cellsUnder(self, self->cellSize, x, y, width, height);
  // Backwards, so that an entry reads only those that have not changed yet.
  for (int32_t row = self->height - 1; row > cleared.top; --row) {
    for (int32_t column = self->width - 1; column > cleared.left; --column) {
      self->sums[ptrdiff_t{row} * self->width + column] -=
          sumOver(self->sums, self->width, intersection(cleared, {0, 0, column, row}));
    }
  }
  return kOk;
}
