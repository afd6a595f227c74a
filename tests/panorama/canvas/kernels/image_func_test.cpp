/*
 * Checks the function table that gives each pixel format its routines for filling, copying,
 * reducing, scrolling, drawing lines and correcting colour. Most tests ask tableFor() for a
 * format's table, run one slot on a small image and work out the expected value of each sample
 * anew through componentOf(), which hides how the format lays out its planes. Coordinates count
 * full pixels, also for subsampled chroma. Where a routine averages or interpolates, the
 * expectation is a plain calculation or the result of another format's routine.
 */
#include <cmath>
#include <set>

#include "core/numeric.h"
#include "kernel_fixture.h"

namespace {

TEST(FuncTable, ChoosesSlotsByFormatSamplingAndRotation) {
  Table table;
  // One table serves all codes, so code 31 has to clear the slots that code 30 filled. The unknown
  // sampling mode -5 becomes bilinear even when the format is refused.
  for (uint32_t code = 0; code < 70; ++code) {
    const bool known = code >= 2 && code <= 30, packed = known && (code <= 15 || code == 30);
    ASSERT_EQ(kvr_swp_Panorama4ImageFunc_getFuncTable(&table, ImageFormat{code}, Panorama4SamplingMode{-5}, 0),
              known ? kOk : kErrorUnsupported);
    EXPECT_EQ(table.samplingMode, kSamplingBilinear);
    EXPECT_EQ(table.renderBlend && table.reduceToYuv444, known);
    EXPECT_EQ(table.scroll != nullptr, packed);
    EXPECT_EQ(table.addColorOffset != nullptr, packed || code == 27 || code == 29);
    EXPECT_EQ(table.applyColorCorrectMap != nullptr, std::set<uint32_t>({2, 3, 27, 29, 30}).count(code));
  }
  // Mode 2 is refused for this format, yet the table is not left empty: only some slots, such as
  // renderOpaque and renderBlendMasked, are null.
  EXPECT_EQ(kvr_swp_Panorama4ImageFunc_getFuncTable(&table, kFormatYuv420Planar, Panorama4SamplingMode{2}, 0),
            kErrorArgument);
  EXPECT_TRUE(!table.renderOpaque && !table.renderBlendMasked && table.renderOpaqueOffset && table.reduce);
  EXPECT_TRUE(tableFor(kFormatArgb8888, Panorama4SamplingMode{7}).renderOpaque);

  const auto opaqueOffset = [](int32_t rotation) {
    return tableFor(kFormatYuv420Semiplanar, kSamplingNearest, rotation).renderOpaqueOffset;
  };
  // An angle of 45 degrees gets the same routine as -1, while 90 has one of its own.
  EXPECT_EQ(opaqueOffset(45), opaqueOffset(-1));
  EXPECT_NE(opaqueOffset(90), opaqueOffset(-1));
}

TEST(FuncTable, LaysOutCells) {
  using Triple = std::array<int32_t, 3>;
  // A cell has 32 by 32 = 1024 pixels. In planar 4:2:0 each chroma plane is 16 by 16, so 256 bytes
  // with a pitch of 16; semiplanar keeps both in one plane of 512 bytes with a pitch of 32. Planes
  // that a format lacks count as zero.
  const std::tuple<ImageFormat, Triple, Triple, Triple> cases[] = {
      {kFormatBgra8888, {4}, {4096}, {128}},
      {kFormatBgr888, {3}, {3072}, {96}},
      {kFormatYuv422Uyvy, {3}, {2048}, {64}},
      {kFormatYuv422Planar, {1, 1, 1}, {1024, 512, 512}, {32, 16, 16}},
      {kFormatYuv422Semiplanar, {1, 2}, {1024, 1024}, {32, 32}},
      {kFormatYuv420Planar, {1, 1, 1}, {1024, 256, 256}, {32, 16, 16}},
      {kFormatYuv420Semiplanar, {1, 2}, {1024, 512}, {32, 32}},
  };
  for (const auto& [format, components, bytes, pitches] : cases) {
    int32_t first, total;
    Triple gotComponents{}, gotBytes, gotPitches;
    tableFor(format).getSampleLayout(&first, gotComponents.data());
    tableFor(format).getCellLayout(&total, gotBytes.data(), gotPitches.data(), 32);
    EXPECT_EQ(std::tie(gotComponents, gotBytes, gotPitches), std::tie(components, bytes, pitches)) << format;
    EXPECT_EQ(std::pair(first, total), std::pair(1, bytes[0] + bytes[1] + bytes[2]));
  }
}

TEST(Fill, BlackensExactlyTheValidRectangle) {
  for (const ImageFormat format : kFormats) {
    // The rectangles are an aligned one, one with odd edges and one without width, from 5 to 5,
    // which must leave the image untouched.
    for (const RectInt32 rect : {RectInt32{8, 0, 16, 4}, {3, 1, 9, 7}, {5, 5, 5, 9}}) {
      const TestImage image(16, 16, format);
      kvr_swp_Panorama4ImageCell cell = cellOver(image);
      cell.validRect = rect;
      ASSERT_EQ(tableFor(format).fillBlack(&cell, format), kOk);
      forEachSample(image, [&](int c, int32_t x, int32_t y) {
        const int32_t black = c > 0 && kvr_swp_Image_isYuv(format) ? 128 : 0;
        ASSERT_EQ(componentOf(image, c, x, y), contains(rect, x, y) ? black : TestImage::kBlank) << format;
        // Alpha has to become 255 inside the rectangle and nowhere else.
        ASSERT_TRUE(!kvr_swp_Image_isUint8888(format) || (componentOf(image, 3, x, y) == 255) == contains(rect, x, y));
      });
    }
  }
}

// The source column that a copy with the given step shows at `x`. Interleaved groups are copied whole.
int32_t copiedColumn(ImageFormat format, int32_t x, int32_t step) {
  // With step 3, column 5 of an interleaved format is the second pixel of its pair and comes from
  // column 4 * 3 + 1 = 13. In the other formats it comes from 15.
  return kvr_swp_Image_isYuv422Interleaved(format) ? x / 2 * 2 * step + x % 2 : x * step;
}

TEST(Copy, TakesEveryStepthPixelIntoTheRectangleAlone) {
  Random random;
  for (const ImageFormat format : kFormats) {
    const TestImage source(32, 32, format, random);
    const kvr_swp_Panorama4ImageCell cell = cellOver(source);
    const RectInt32 rect{4, 2, 12, 8};
    const Table table = tableFor(format);
    for (const int32_t step : {1, 2, 3}) {
      TestImage plain(16, 10, format, 3), scaled(16, 10, format, 3);
      ASSERT_EQ(table.copyToImage(&plain, &rect, &cell, step), kOk);
      ASSERT_EQ(table.copyToImageScaled(&scaled, &rect, &cell, {6, 4}, step * kQ15One), kOk);
      // This scale is 1.5 in Q15. A scale that is no whole step is refused, and the checks below
      // also show that the refused call wrote nothing.
      ASSERT_EQ(table.copyToImageScaled(&scaled, &rect, &cell, {0, 0}, 49152), kErrorUnsupported);
      forEachSample(plain, [&](int c, int32_t x, int32_t y) {
        const auto from = [&](PointInt32 start) {
          if (!contains(rect, x, y)) return TestImage::kBlank;
          // The furthest column read is 6 + 7 * 3 = 27, still inside the source of 32.
          return componentOf(source, c, start.x + copiedColumn(format, x - 4, step), start.y + (y - 2) * step);
        };
        ASSERT_EQ(componentOf(plain, c, x, y), from({0, 0})) << format;
        ASSERT_EQ(componentOf(scaled, c, x, y), from({6, 4})) << format;
      });
    }
  }
}

TEST(Copy, PlacesAWholeCellOnAnOddPixelWithoutReadingBeyondIt) {
  Random random;
  for (const ImageFormat format : kFormats) {
    const TestImage source(8, 8, format, random);
    const kvr_swp_Panorama4ImageCell cell = cellOver(source);
    TestImage out(10, 10, format);
    const RectInt32 rect{1, 1, 9, 9};
    ASSERT_EQ(tableFor(format).copyToImageScaled(&out, &rect, &cell, {0, 0}, kQ15One), kOk);
    for (int32_t i = 0; i < 64; ++i) {
      // Only the first component is compared, because at an odd position pixels that shared chroma
      // in the cell fall into different groups of the image.
      ASSERT_EQ(componentOf(out, 0, 1 + i % 8, 1 + i / 8), componentOf(source, 0, i % 8, i / 8)) << format;
    }
  }
}

TEST(Reduce, PicksPixelsAndSmoothsSemiplanarLuma) {
  Random random;
  for (const ImageFormat format : kFormats) {
    const TestImage source(40, 24, format, random);
    TestImage reduced(10, 6, format);
    ASSERT_EQ(tableFor(format).reduce(&reduced, &source, 4), kOk);
    forEachSample(reduced, [&](int c, int32_t x, int32_t y) {
      const auto at = [&](int32_t dx, int32_t dy) {
        return componentOf(source, c, copiedColumn(format, x, 4) + dx, 4 * y + dy);
      };
      // Planar chroma is picked four pixel rows, that is two chroma rows, below the first row of
      // its block.
      int32_t expected = at(0, c > 0 && format == kFormatYuv420Planar ? 4 : 0);
      // Semiplanar luma is the rounded mean of four pixels that lie two apart: 10, 11, 11 and 11
      // give (43 + 2) / 4 = 11.
      if (c == 0 && format == kFormatYvu420Semiplanar) expected = (at(0, 0) + at(2, 0) + at(0, 2) + at(2, 2) + 2) / 4;
      ASSERT_EQ(componentOf(reduced, c, x, y), expected) << format;
    });
  }
}

TEST(Scroll, MovesWhatStaysInsideAndKeepsTheRest) {
  Random random;
  for (const ImageFormat format : {kFormatRgb888, kFormatRgba8888}) {
    const TestImage before(12, 9, format, random);
    // The move is made in place, so shifts of opposite sign need opposite orders, or pixels would
    // be read after they were overwritten. The last two shifts push everything out of the 12 by 9
    // image, which must then stay as it was.
    for (const PointInt32 shift : {PointInt32{-5, 0}, {3, -2}, {-1, 4}, {0, 9}, {-12, 1}}) {
      TestImage image = converted(before, format);
      ASSERT_EQ(tableFor(format).scroll(&image, shift.x, shift.y), kOk);
      forEachSample(image, [&](int c, int32_t x, int32_t y) {
        const PointInt32 moved = contains(boundsOf(&image), x + shift.x, y + shift.y) ? shift : PointInt32{};
        ASSERT_EQ(componentOf(image, c, x, y), componentOf(before, c, x + moved.x, y + moved.y));
      });
    }
  }
}

TEST(DrawLine, PlotsUpToTheEndPointAndClips) {
  using Plotted = std::set<std::pair<int32_t, int32_t>>;
  // The end point is left out, so a line without length plots nothing. Positions are cut to whole
  // pixels: from (7, 1) to (3, 3), x = 4 gives y = 1 + 3 * 2 / 4 = 2, while x = 7 and 6 are
  // clipped. The extent of the last line does not fit a signed 32-bit integer, and still its six
  // points inside the image must come out.
  const std::tuple<PointInt32, PointInt32, Plotted> cases[] = {
      {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{0, 0}, {0, 0}, {}},
      {{2, 5}, {2, 2}, {{2, 5}, {2, 4}, {2, 3}}},
      {{0, 0}, {1, 3}, {{0, 0}, {0, 1}, {0, 2}}},
      {{7, 1}, {3, 3}, {{5, 2}, {4, 2}}},
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
  };
  for (const ImageFormat format : kFormats) {
    for (const auto& [from, to, expected] : cases) {
      TestImage image(6, 6, format);
      ASSERT_EQ(tableFor(format).drawLine(&image, from, to, {1, 2, 3}), kOk);
      Plotted plotted;
      for (int32_t i = 0; i < 36; ++i) {
        const auto at = [&](int c) { return componentOf(image, c, i % 6, i / 6); };
        // Pixels that share chroma with a plotted one show the 2 and 3 as well, but not the luma
        // of 1, so all three are needed.
        if (at(0) == 1 && at(1) == 2 && at(2) == 3) plotted.emplace(i % 6, i / 6);
      }
      EXPECT_EQ(plotted, expected) << format;
    }
  }
}

TEST(ReduceToYuv444, AveragesBoxes) {
  Random random;
  for (const ImageFormat format : kFormats) {
    TestImage source(20, 20, format, random);
    TestImage reduced(4, 4, kFormatYuv444Yuv);
    ASSERT_EQ(tableFor(format).reduceToYuv444(&reduced, &source, 5), kOk);
    forEachSample(reduced, [&](int c, int32_t x, int32_t y) {
      const auto mean = [&](int component) {
        double sum = 0;
        // Shared chroma is counted once for each pixel it covers, so a box of five columns takes
        // two pairs in full and half of a third.
        for (int32_t i = 0; i < 25; ++i) sum += componentOf(source, component, 5 * x + i % 5, 5 * y + i / 5);
        return sum / 25;
      };
      const double luma = 0.114 * mean(0) + 0.587 * mean(1) + 0.299 * mean(2);
      const double yuv[] = {luma, 128 + 0.564 * (mean(0) - luma), 128 + 0.713 * (mean(2) - luma)};
      const bool rgb = kvr_swp_Image_isUint8888(format);
      // Converted RGB is expected half a step below the exact value and gets a wider tolerance;
      // YUV has to be the mean to the nearest integer.
      ASSERT_NEAR(componentOf(reduced, c, x, y), rgb ? yuv[c] - 0.5 : mean(c), rgb ? 1.1 : 0.5) << format;
    });
    EXPECT_EQ(tableFor(format).reduceToYuv444(&source, &source, 1),
              format == kFormatYuv444Yuv ? kOk : kErrorUnsupported);
  }
}

TEST(ReduceToYuv444, TheVectorFormGivesThePlainFormsBytes) {
  Random random;
  for (const int32_t side : {1, 2, 3, 7, 12, 17, 33, 256, 257}) {
    // Small sides get the widest multiple up to 2201, such as 314 * 7 = 2198, so that a row has
    // many boxes. Large sides get two boxes.
    const int32_t width = side > 200 ? 2 * side : 2201 / side * side;
    TestImage source(width, 2 * side, kFormatYvu420Semiplanar, random);
    // Values near the top make the sums as large as they can get: 257 * 257 * 255 = 16842495 no
    // longer fits 24 bits, while a side of 256 still does.
    if (side > 200) source.fill([&](auto...) { return random.between(254, 255); });
    const TestImage planar = converted(source, kFormatYuv420Planar);
    TestImage vector(width / side, 2, kFormatYuv444Yuv), plain(width / side, 2, kFormatYuv444Yuv);
    ASSERT_EQ(tableFor(source.format).reduceToYuv444(&vector, &source, side), kOk);
    ASSERT_EQ(tableFor(planar.format).reduceToYuv444(&plain, &planar, side), kOk);
    EXPECT_EQ(pixelsOf(vector), pixelsOf(plain)) << side;
  }
}

TEST(ColorOffset, ShiftsEachSampleOnceAndKeepsTheLumaFloor) {
  Random random;
  const int32_t offsets[] = {-20, 30, INT32_MIN};
  for (const ImageFormat format : {kFormatYuv444Yuv, kFormatYvu420Semiplanar}) {
    const TestImage before(21, 11, format, random);
    TestImage image = converted(before, format);
    ASSERT_EQ(tableFor(format).addColorOffset(&image, offsets), kOk);
    forEachSample(image, [&](int c, int32_t x, int32_t y) {
      // Luma stops at 7, so 10 - 20 gives 7, and chroma stops at 0. Samples are never negative, so
      // adding INT32_MIN to one cannot overflow.
      ASSERT_EQ(componentOf(image, c, x, y), std::clamp(componentOf(before, c, x, y) + offsets[c], c ? 0 : 7, 255));
    });
  }

  TestImage grey(1, 1, kFormatArgb8888);
  grey.fillWith(100);
  ASSERT_EQ(tableFor(grey.format).addColorOffset(&grey, std::array{20, 0, 10}.data()), kOk);
  // Alpha comes first and is kept. Red is 100 + 20 + 1.402 * 10 = 134, green is 120 - 0.714 * 10 =
  // 113, and blue stays at 120 because the first chroma offset is zero.
  EXPECT_EQ(pixelsOf(grey), (std::vector<uint8_t>{100, 134, 113, 120}));
}

TEST(ColorCorrectMap, InterpolatesUpToTheLastTwoEntries) {
  std::vector<TestImage> storage;
  kvr_swp_Image maps[3];
  for (int c = 0; c < 3; ++c) {
    maps[c] = storage.emplace_back(5, 4, kFormatInt32);
    for (int32_t i = 0; i < 20; ++i)
      rowOf<int32_t>(&maps[c], i / 5)[i % 5] = (c - 1) * (i % 5 * 8 + i / 5 * 40) * kQ15One;
  }
  TestImage image(20, 16, kFormatYuv444Yuv);
  ASSERT_EQ(tableFor(image.format).applyColorCorrectMap(&image, maps), kOk);
  forEachSample(image, [&](int c, int32_t x, int32_t y) {
    // The map has one entry for every four pixels. For the third component, column 11 is
    // interpolated to 22, but from the last two entries on the value is held, so column 13 gets 24
    // and not 26. Rows do the same from 8 on.
    const int32_t offset = (c - 1) * (2 * (x < 12 ? x : x / 4 * 4) + 10 * (y < 8 ? y : y / 4 * 4));
    ASSERT_EQ(componentOf(image, c, x, y), clampToByte(TestImage::kBlank + offset));
  });
}

// Each sample as the maps give it on its own: across both rows about it, then down between them, in 1/1024 steps.
TEST(ColorCorrectMap, GivesEachSampleAsItsOwnInterpolationWouldOverSeveralChunksOfColumns) {
  Random random;
  for (const std::array<int32_t, 4> sizes : {std::array{600, 70, 150, 17}, {257, 9, 257, 9}, {3, 40, 7, 2}}) {
    const int32_t width = sizes[0], height = sizes[1], mapWidth = sizes[2], mapHeight = sizes[3];
    std::vector<TestImage> storage;
    kvr_swp_Image maps[3];
    for (int c = 0; c < 3; ++c) {
      maps[c] = storage.emplace_back(mapWidth, mapHeight, kFormatInt32);
      for (int32_t y = 0; y < mapHeight; ++y) {
        for (int32_t& value : std::span(rowOf<int32_t>(&maps[c], y), mapWidth))
          value = random.between(-200 * kQ15One, 200 * kQ15One);
      }
    }
    const TestImage before(width, height, kFormatYuv444Yuv, random);
    TestImage image = converted(before, kFormatYuv444Yuv);
    ASSERT_EQ(tableFor(image.format).applyColorCorrectMap(&image, maps), kOk);
    // The step comes from the widths and serves for the rows too. With 3 by 40 pixels and a 7 by 2
    // map it is 7/3, so row 1 is already past the last map row and is held there.
    const int64_t step = (int64_t{mapWidth} << kQ15Shift) / width;
    const auto taps = [&](int64_t position, int32_t size) {
      const int32_t first = static_cast<int32_t>(std::min<int64_t>(position >> kQ15Shift, size - 1));
      // From the last but one entry on, both taps are the same entry, and the weight no longer
      // matters.
      return std::array{first, first < size - 2 ? first + 1 : first, static_cast<int32_t>(position % kQ15One)};
    };
    const auto weigh = [](int64_t a, int64_t b, int64_t weight) { return a * (kQ15One - weight) + b * weight; };
    forEachSample(image, [&](int c, int32_t x, int32_t y) {
      const std::array<int32_t, 3> across = taps(x * step, mapWidth), down = taps(y * step, mapHeight);
      const auto acrossRow = [&](int32_t row) {
        const int32_t* values = rowOf<int32_t>(&maps[c], row);
        return weigh(values[across[0]] >> 10, values[across[1]] >> 10, across[2]) >> kQ15Shift;
      };
      // Dropping 10 of the 15 fraction bits left 5, and the second weighting adds 15, so 20 are
      // shifted out. An entry of 3 * 32768 becomes 96, then 3145728, and ends as 3.
      const auto offset = static_cast<int32_t>(weigh(acrossRow(down[0]), acrossRow(down[1]), down[2]) >> 20);
      ASSERT_EQ(componentOf(image, c, x, y), clampToByte(componentOf(before, c, x, y) + offset)) << x << ", " << y;
    });
  }
}

}  // namespace
