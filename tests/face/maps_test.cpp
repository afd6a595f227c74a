// The integral image, the colour map and the lookup tables, against sums taken pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "face/maps/colour_map.h"
#include "face/maps/integral_image.h"
#include "face/maps/tables.h"
#include "image/colour.h"
#include "support/pixels.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using Cmap = kvr_swp_FaceFinderCmap;
using Image32 = kvr_swp_FaceFinderImage32;
using Offsets = std::vector<std::array<int32_t, 2>>;

// At left 3 and top 1 these sizes leave 31 by 25 pixels, which no ratio above 1 divides, so the
// last blocks are cut off by the edges. Cells of 4 leave two columns and two rows over.
constexpr int32_t kWidth = 34, kHeight = 26, kPadding = 6;

std::vector<ImageFormat> readableFormats() {
  std::vector<ImageFormat> formats = {kFormatRgb565, kFormatRgb888, kFormatUint8};
  // Walks the enum by value, so a format whose code lies between these two is tested without being
  // named here. The three formats above are listed because the walk does not reach them.
  for (uint32_t code = kFormatBgra8888; code <= kFormatYuv444Planar; ++code)
    formats.push_back(static_cast<ImageFormat>(code));
  return formats;
}

// Past the image's end, its last column or row.
Components pixelAt(const TestImage& image, int32_t x, int32_t y) {
  // Only the far edges are clamped, so callers must pass coordinates of zero or more.
  return componentsAt(image, std::min(x, image.width - 1), std::min(y, image.height - 1));
}

// Averages each channel by itself and drops the fraction, as integer division does. The offsets
// must not be empty, because their number is the divisor.
Components meanAt(const TestImage& image, int32_t x, int32_t y, const Offsets& offsets) {
  Components mean{};
  for (size_t channel = 0; channel < mean.size(); ++channel) {
    for (const auto& [dx, dy] : offsets) mean[channel] += pixelAt(image, x + dx, y + dy)[channel];
    mean[channel] /= static_cast<int32_t>(offsets.size());
  }
  return mean;
}

// The luma expected for the block of r by r pixels whose top left corner is (x, y). Only a few
// pixels of a block are read, and which ones depends on the layout, so a change to the sampling
// pattern must be made here too. `column` is the block's index in its row, which one family of
// formats needs.
int32_t lumaSample(const TestImage& image, int32_t x, int32_t y, int32_t r, int32_t column) {
  const auto mean = [&](const Offsets& offsets) { return meanAt(image, x, y, offsets)[0]; };
  const auto [red, green, blue] = pixelAt(image, x, y);
  // RGB blocks are represented by their corner pixel at every ratio. The weights add up to 32768,
  // so a grey pixel keeps its value, and 16384 rounds to nearest.
  if (isRgb(image.format)) return (9798 * red + 19235 * green + 3735 * blue + 16384) >> 15;
  if (r == 1) return mean({{0, 0}});
  if (kvr_swp_Image_isYuv444Interleaved(image.format)) return mean({{0, 0}, {r / 2, 0}, {0, r / 2}, {r / 2, r / 2}});
  if (kvr_swp_Image_isYuv422Interleaved(image.format)) {
    // Moves to the even column of the pixel pair. `mean` holds x by reference, so the calls below
    // see the new value.
    x &= ~1;
    // One pixel stands for the block here, and odd blocks take the second of the pair: block 1 at
    // ratio 2 starts at x = 5, goes back to 4 and reads 5.
    if (image.format > kFormatYuv422Yvyu) return mean({{column % 2, 0}});
    // With r = 8 this reads (0, 0), (4, 2), (0, 4) and (4, 6); with r = 2 it reads all four
    // pixels.
    return mean({{0, 0}, {r / 2, r / 4}, {0, r / 2}, {r / 2, 3 * r / 4}});
  }
  if (r == 2) return mean({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  // One pixel from each row and each column of the block.
  if (r == 4) return mean({{1, 0}, {3, 1}, {0, 2}, {2, 3}});
  return mean({{0, 0}, {r / 4, 0}, {r / 2, r / 2}, {3 * r / 4, r / 2}});
}

// The colour by which a cell is judged. The offsets do not grow with the cell, so with cells of 1
// they reach into neighbouring cells, and past the last ones they repeat the edge pixels.
Components cellColour(const TestImage& image, int32_t x, int32_t y) {
  if (isRgb(image.format)) return meanAt(image, x, y, {{0, 0}, {0, 1}});
  Components yuv = meanAt(image, x, y, {{0, 0}, {1, 1}, {0, 2}, {1, 3}});
  if (kvr_swp_Image_isYuv422Interleaved(image.format)) {
    yuv = meanAt(image, x & ~1, y, {{0, 0}, {3, 1}, {1, 2}, {2, 3}});
  } else if (!kvr_swp_Image_isYuv444Interleaved(image.format)) {
    // The second pixel lies far enough away to have chroma of its own: with a vertical shift of 1
    // it is (2, 2). Luma is then replaced by the mean of two pixels on a diagonal.
    yuv = meanAt(image, x, y, {{0, 0}, {2, layoutOf(image.format).granuleShiftY + 1}});
    yuv[0] = meanAt(image, x, y, {{0, 0}, {1, 1}})[0];
  }
  const auto [luma, u, v] = yuv;
  // The constants take out the chroma bias of 128: there the red sum is luma * 32768 + 34, and the
  // shift drops the 34. Nothing is clamped, so luma and v of 255 give a red of 433, and isSkin
  // receives that as it is.
  return {(luma * 32768 + 45941 * v - 5880414) >> 15, (luma * 32768 - 11272 * u - 23396 * v + 4437574) >> 15,
          (luma * 32768 + 58065 * u - 7432307) >> 15};
}

bool isSkin(const Components& rgb) {
  const auto [least, most] = std::ranges::minmax(rgb);
  // Where red is not the greatest, only near black and near white pass.
  if (rgb[0] < most) return most < 10 || least > 250;
  // About a tenth: for a greatest channel of 200 the limit is 20. Equal channels of zero or more
  // return here, which keeps the divisor below from being zero.
  if (most - least <= most * 3277 >> 15) return true;
  // This is the hue formula for a greatest red, so the result stays between -60 and 60 and only
  // the lower limit can reject. (200, 100, 150) gives exactly -30 and passes.
  const double hue = 60.0 * (rgb[1] - rgb[2]) / (most - least);
  return hue >= -30 && hue <= 60;
}

template <class CellAt>
std::vector<uint32_t> summedArea(int32_t columns, int32_t rows, CellAt cellAt) {
  // The extra row and column stay zero, so the recurrence needs no special case at the left and
  // top edges.
  std::vector<uint32_t> table((columns + 1) * (rows + 1));
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < columns; ++x) {
      uint32_t *above = &table[y * (columns + 1) + x], *here = above + columns + 1;
      // For the cells 1 2 over 3 4, the last entry is 4 + 3 - 1 + 4 = 10. Unsigned sums wrap,
      // which leaves differences between entries correct.
      here[1] = here[0] + above[1] - above[0] + cellAt(x, y);
    }
  }
  return table;
}

template <class Map>
std::vector<uint32_t> entriesOf(const Map& map, const uint32_t* table) {
  // The map's width and height already count the zero column and row, so they are one more than
  // the numbers of cells given to summedArea.
  return {table, table + map.width * map.height};
}

class Maps : public testing::Test {
 protected:
  // Sizes the integral for what is left of the image, rounded up, and then fills it. Both steps
  // must use the same left, top and ratio, since filling fails when the sizes differ.
  LibraryStatus integrate(const TestImage& image, int32_t left, int32_t top, int32_t ratio) {
    KVR_TRY(kvr_swp_FaceFinderImage32_init(&integral, divideUp(image.width - left, ratio),
                                           divideUp(image.height - top, ratio)));
    return kvr_swp_FaceFinderImage32_set(&integral, &image, left, top, ratio);
  }

  LibraryStatus mapColours(const TestImage& image, int32_t cell) {
    // Rounds down, unlike the integral: a width of 34 in cells of 4 gives 8 cells.
    KVR_TRY(kvr_swp_FaceFinderCmap_init(&skin, image.width / cell, image.height / cell));
    return kvr_swp_FaceFinderCmap_set(&skin, &image, 0, 0, cell);
  }

  // Declared before the objects that hold its address, so that it is destroyed after them.
  TestEnv env{1 << 20};
  Scoped<Image32> integral{&env};
  Scoped<Cmap> skin{&env};
  Random random;
};

// The last blocks hang over the image's edges.
TEST_F(Maps, IntegralImageSumsTheSamplesOfEveryFormat) {
  for (const ImageFormat format : readableFormats()) {
    const TestImage image(kWidth, kHeight, format, random, kPadding);
    for (const int32_t ratio : {1, 2, 4, 8}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", ratio " << ratio);
      ASSERT_EQ(integrate(image, 3, 1, ratio), kOk);
      const auto luma = [&](int32_t x, int32_t y) { return lumaSample(image, 3 + x * ratio, 1 + y * ratio, ratio, x); };
      // Each square is halved before it is added, so the fraction is lost in each sample: a luma
      // of 5 adds 12.
      const auto halfSquare = [&](int32_t x, int32_t y) { return square(luma(x, y)) / 2; };
      EXPECT_EQ(entriesOf(integral, integral.sums), summedArea(integral.width - 1, integral.height - 1, luma));
      EXPECT_EQ(entriesOf(integral, integral.squares), summedArea(integral.width - 1, integral.height - 1, halfSquare));
    }
  }
}

TEST_F(Maps, SumsAndAveragesTakeFramePixels) {
  // An integral that was never set up has a sum of zero, not an error.
  EXPECT_EQ(kvr_swp_FaceFinderImage32_getSum(&integral, 0, 0, 4, 4), 0u);
  TestImage image(kWidth, kHeight, kFormatUint8);
  // Pairs of columns share a value, so each block of 2 by 2 is uniform and its sample is known
  // whichever pixels are read.
  image.fill([](int32_t x, int32_t, int) { return x / 2 * 10; });
  ASSERT_EQ(integrate(image, 4, 2, 2), kOk);
  // Arguments are in frame pixels but the sum counts blocks: x from 6 to 12 covers blocks 1 to 3,
  // and two rows of blocks give 240 over 6 blocks.
  EXPECT_EQ(kvr_swp_FaceFinderImage32_getSum(&integral, 6, 2, 6, 4), 2u * (30 + 40 + 50));
  EXPECT_EQ(kvr_swp_FaceFinderImage32_getAvg(&integral, 6, 2, 6, 4), 40u);
  // A rectangle smaller than a block covers none, and its average is zero.
  EXPECT_EQ(kvr_swp_FaceFinderImage32_getAvg(&integral, 6, 2, 1, 1), 0u);
  // The rectangle is cut to the integral, whose 15 columns run from 20 to 160.
  EXPECT_EQ(kvr_swp_FaceFinderImage32_getAvg(&integral, -99, -99, 999, 999), (20u + 160) / 2);
}

TEST_F(Maps, VarianceDoesNotDependOnBrightness) {
  TestImage image(40, 40, kFormatUint8);
  for (const int32_t mean : {20, 128, 234}) {
    for (const int32_t swing : {0, 20}) {
      // Every value is even and fits a byte, from 0 to 254, so halving the squares loses nothing.
      image.fill([&](int32_t x, int32_t, int) { return x % 2 ? mean + swing : mean - swing; });
      ASSERT_EQ(integrate(image, 0, 0, 1), kOk);
      // An even side takes as many bright columns as dark ones, which makes the mean and the
      // variance exact.
      for (int32_t side = 20; side <= 38; side += 2) {
        const face::WindowStatistics statistics = face::statisticsOf(&integral, 1, 1, side);
        EXPECT_EQ(statistics.mean, mean);
        EXPECT_EQ(statistics.variance, square(swing));
        EXPECT_EQ(statistics.suitsFace(), swing > 0);
      }
    }
  }
}

TEST_F(Maps, ColourMapCountsTheSkinOfEveryFormat) {
  for (const ImageFormat format : readableFormats()) {
    if (format == kFormatYuv444Planar) continue;
    const TestImage image(kWidth, kHeight, format, random, kPadding);
    for (const int32_t cell : {1, 4}) {
      ASSERT_EQ(mapColours(image, cell), kOk);
      const auto flag = [&](int32_t x, int32_t y) {
        // An image without colour counts every cell as skin.
        return format == kFormatUint8 || isSkin(cellColour(image, x * cell, y * cell));
      };
      EXPECT_EQ(entriesOf(skin, skin.sums), summedArea(kWidth / cell, kHeight / cell, flag))
          << "format " << format << ", cell " << cell;
    }
  }
}

TEST_F(Maps, SkinIsReddishOrHasNoHue) {
  // Most of these stand in pairs on either side of a limit in isSkin, one step apart in a single
  // channel.
  const std::pair<Components, uint32_t> colours[] = {{{255, 0, 0}, 1},     {{200, 200, 0}, 1},   {{199, 200, 0}, 0},
                                                     {{200, 100, 150}, 1}, {{200, 100, 151}, 0}, {{200, 180, 200}, 1},
                                                     {{90, 90, 90}, 1},    {{0, 9, 0}, 1},       {{0, 10, 0}, 0},
                                                     {{251, 252, 255}, 1}, {{250, 252, 255}, 0}};
  // With a single pixel, the row below is clamped to the same one, so the cell has exactly the
  // colour written.
  TestImage image(1, 1, kFormatRgb888);
  for (const auto& [rgb, expected] : colours) {
    std::ranges::copy(rgb, image.plane[0]);
    ASSERT_EQ(mapColours(image, 1), kOk);
    EXPECT_EQ(kvr_swp_FaceFinderCmap_getSum(&skin, 0, 0, 1, 1), expected) << testing::PrintToString(rgb);
  }
}

TEST_F(Maps, ClearingARectangleTakesOnlyItsOwnCells) {
  const TestImage image(kWidth, kHeight, kFormatRgb888, random);
  // Inside the map, over its top left corner, over its bottom right corner, and wholly to the
  // right of it. All edges are even, so no cell of 2 is cut in half.
  for (const RectInt32& rect : {RectInt32{6, 4, 20, 12}, {-8, -8, 10, 6}, {20, 16, 90, 90}, {40, 0, 50, 10}}) {
    // Built anew for each rectangle, because clearing changes the stored sums.
    ASSERT_EQ(mapColours(image, 2), kOk);
    ASSERT_EQ(kvr_swp_FaceFinderCmap_clearRect(&skin, rect.left, rect.top, widthOf(rect), heightOf(rect)), kOk);
    const auto flag = [&](int32_t x, int32_t y) {
      return !contains(rect, 2 * x, 2 * y) && isSkin(cellColour(image, 2 * x, 2 * y));
    };
    EXPECT_EQ(entriesOf(skin, skin.sums), summedArea(kWidth / 2, kHeight / 2, flag));
  }
}

TEST_F(Maps, RefuseWhatTheyCannotRead) {
  const TestImage image(kWidth, kHeight, kFormatRgb888), reversed(kWidth, kHeight, kFormatBgr888);
  EXPECT_EQ(kvr_swp_FaceFinderImage32_set(&integral, &image, 0, 0, 1), kErrorState);
  EXPECT_EQ(integrate(reversed, 0, 0, 1), kErrorUnsupported);
  // The refused call above still set the size to 34 by 26, and starting at column 1 leaves only
  // 33.
  EXPECT_EQ(kvr_swp_FaceFinderImage32_set(&integral, &image, 1, 0, 1), kErrorArgument);

  EXPECT_EQ(kvr_swp_FaceFinderCmap_set(&skin, &image, 0, 0, 1), kErrorState);
  EXPECT_EQ(mapColours(reversed, 1), kErrorUnsupported);
  EXPECT_EQ(kvr_swp_FaceFinderCmap_set(&skin, &image, 2, 0, 1), kErrorUnsupported);
  // Cells of 2 would need a map of 17 by 13, but it was set up for 34 by 26.
  EXPECT_EQ(kvr_swp_FaceFinderCmap_set(&skin, &image, 0, 0, 2), kErrorArgument);
  // No colours have been mapped yet, and the sum itself carries the error code.
  EXPECT_EQ(kvr_swp_FaceFinderCmap_getSum(&skin, 0, 0, 4, 4), kErrorState);
}

TEST_F(Maps, LookupTablesHoldRootsAndReciprocals) {
  Scoped<kvr_swp_FaceFinderTbl> tables(&env);
  ASSERT_EQ(kvr_swp_FaceFinderTbl_init(&tables, 6401, 40), kOk);
  for (int32_t index = 1; index < 6401; ++index) ASSERT_EQ(tables.norm[index], std::floor(64 * std::sqrt(index)));
  // 1599 is the last index below 40 * 40, and the value equals 2^30 / 1599 rounded down. The
  // reciprocal below equals 32768 / 2024, also rounded down.
  EXPECT_EQ(tables.inverseSquare[1599], 671508);
  EXPECT_EQ(tables.reciprocal[2024], 16);
}

TEST_F(Maps, ScaleTableHasFourLayouts) {
  Scoped<kvr_swp_FaceFinderScTbl> scale(&env);
  EXPECT_EQ(kvr_swp_FaceFinderScTbl_setScale(&scale, 100, kQ15One, kScalePlain), kErrorState);
  ASSERT_EQ(kvr_swp_FaceFinderScTbl_init(&scale, 3), kOk);
  // At a scale of 3/2 the points 0, 1 and 2 land on 0, 1.5 and 3, rounded to 0, 2 and 3. An offset
  // is row * 100 + column. The half turns are the first two lists read backwards.
  const std::pair<FaceScaleMode, std::vector<int32_t>> layouts[] = {
      {kScalePlain, {0, 2, 3, 200, 202, 203, 300, 302, 303}},
      {kScaleTransposed, {0, 200, 300, 2, 202, 302, 3, 203, 303}},
      {kScaleHalfTurn, {303, 302, 300, 203, 202, 200, 3, 2, 0}},
      {kScaleTransposedHalfTurn, {303, 203, 3, 302, 202, 2, 300, 200, 0}}};
  for (const auto& [mode, offsets] : layouts) {
    ASSERT_EQ(kvr_swp_FaceFinderScTbl_setScale(&scale, 100, kQ15One * 3 / 2, mode), kOk);
    EXPECT_EQ(std::vector(scale.offsets, scale.offsets + 9), offsets);
  }
  // The named modes are not numbered 0 to 3, so 3 is refused.
  EXPECT_EQ(kvr_swp_FaceFinderScTbl_setScale(&scale, 100, kQ15One, FaceScaleMode{3}), kErrorUnsupported);
}

}  // namespace
