/*
 * Tests what can be read from a canvas: its bounding and clipping rectangles and the image of any
 * part of it. The rectangle tests set coveredCount by hand, so nothing needs to be rendered for
 * them. The image tests paint a frame at a known shift and compare the output with the frame's own
 * pixels, or with black where nothing was drawn.
 */
#include "canvas_fixture.h"

namespace {

LibraryStatus readOut(TestCanvas& canvas, TestImage& out, PointInt32 origin, int32_t scale = kQ15One) {
  return kvr_swp_Panorama4Image_getImage(&canvas, &out, nullptr, &origin, scale, nullptr, nullptr, nullptr);
}

TestImage brightNoise(int32_t side, ImageFormat format) {
  Random random;
  TestImage image(side, side, format);
  // Values start at 10, so a pixel of the frame is never mistaken for the black of an undrawn
  // place.
  image.fill([&](auto...) { return random.between(10, 255); });
  return image;
}

// With nothing covered the bounding rectangle is the cell at the origin, and only the covered cells tell it from one.
TEST(BoundingRect, SpansTheCellsWithACoveredPixel) {
  TestEnv env;
  TestCanvas canvas(&env, 32);
  const auto bounds = [&] {
    RectInt32 rect, cells;
    EXPECT_EQ(kvr_swp_Panorama4Image_getBoundingRect(&canvas, &rect), kOk);
    EXPECT_EQ(canvas::getCoveredCells(&canvas, &cells), kOk);
    return std::pair{rect, cells};
  };
  // A cell that exists without covered pixels must not stretch either rectangle.
  canvas.cellAt(9, 9);
  EXPECT_EQ(bounds(), std::pair(RectInt32{0, 0, 32, 32}, RectInt32{}));
  canvas.cellAt(0, 0)->coveredCount = 1;
  EXPECT_EQ(bounds(), std::pair(RectInt32{0, 0, 32, 32}, RectInt32{0, 0, 1, 1}));
  canvas.cellAt(-1, 2)->coveredCount = 1;
  // Column -1 starts at x -32, and row 2 ends at y 96.
  EXPECT_EQ(bounds(), std::pair(RectInt32{-32, 0, 32, 96}, RectInt32{-1, 0, 1, 3}));
  canvas.cellAt(2, -1)->coveredCount = 1024;
  EXPECT_EQ(bounds(), std::pair(RectInt32{-32, -32, 96, 96}, RectInt32{-1, -1, 3, 3}));
}

// Tries every rectangle, in the order in which ties are broken.
RectInt32 largestByBruteForce(const RectInt32& bounds, auto isFull) {
  // Starts empty at the top left corner, which is also the result when no cell is full.
  RectInt32 best{bounds.left, bounds.top, bounds.left, bounds.top};
  for (RectInt32 r = bounds; r.top < bounds.bottom; ++r.top) {
    for (r.left = bounds.left; r.left < bounds.right; ++r.left) {
      for (r.right = r.left + 1; r.right <= bounds.right; ++r.right) {
        for (r.bottom = r.top + 1; r.bottom <= bounds.bottom; ++r.bottom) {
          const int32_t area = widthOf(r) * heightOf(r);
          // Only a strictly larger area wins, so of equal rectangles the first one tried stays:
          // the topmost, then the leftmost, then the narrowest.
          bool better = area > widthOf(best) * heightOf(best);
          // Counts through the cells row by row and stops at the first that is not full. With
          // width 3, i = 4 is column 1 of row 1.
          for (int32_t i = 0; better && i < area; ++i) better = isFull(r.left + i % widthOf(r), r.top + i / widthOf(r));
          if (better) best = r;
        }
      }
    }
  }
  return best;
}

TEST(ClippingRect, EqualsBruteForce) {
  TestEnv env;
  Random random;
  for (int round = 0; round < 200; ++round) {
    TestCanvas canvas(&env, 8, kFormatRgb888, true);
    bool full[7][9]{};
    // Rounds 0 and 100 create no cell at all, which covers the empty canvas.
    for (int32_t i = 0; i < round % 100; ++i) {
      const int32_t x = random.between(0, 8), y = random.between(0, 6);
      full[y][x] = random.chance(round % 5 / 4.0);
      // 64 is a full cell of 8 by 8 pixels and 63 just misses it. A cell drawn again overwrites
      // both the array and the count, so the two stay in step.
      canvas.cellAt(x - 4, y - 2)->coveredCount = full[y][x] ? 64 : 63;
    }
    const RectInt32 best =
        largestByBruteForce(canvas.cellBounds, [&](int32_t x, int32_t y) { return full[y + 2][x + 4]; });
    RectInt32 rect;
    ASSERT_EQ(kvr_swp_Panorama4Image_getClippingRect(&canvas, &rect), kOk);
    ASSERT_EQ(rect, (RectInt32{best.left * 8, best.top * 8, best.right * 8, best.bottom * 8})) << round;
  }
}

TEST(GetImage, ShowsTheCanvasFromAnyOriginAtAnyStep) {
  TestEnv env;
  for (const ImageFormat format : {kFormatYuv420Planar, kFormatYuv422Semiplanar, kFormatYvu420Semiplanar}) {
    const TestImage frame = brightNoise(64, format);
    TestCanvas canvas(&env, 8, format);
    canvas.paint(frame, {-20, -20}, {-1, -1, 3, 2});
    // This cell exists but is never rendered, and its area has to read as black.
    canvas.cellAt(3, 0);
    for (int32_t round = 0; round < 48; ++round) {
      const int32_t step = 1 + round % 3;
      const PointInt32 origin{round - 30, round % 17 - 19};
      TestImage out(30, 22, format, 2);
      ASSERT_EQ(readOut(canvas, out, origin, step * kQ15One), kOk);
      for (int32_t i = 0; i < 30 * 22; ++i) {
        const PointInt32 at = origin + PointInt32{i % 30, i / 30} * step;
        // The painted cells cover x -8 to 23 and y -8 to 15, and canvas pixel (0, 0) shows the
        // frame's (20, 20).
        ASSERT_EQ(out.at(i % 30, i / 30), contains({-8, -8, 24, 16}, at.x, at.y) ? frame.at(at.x + 20, at.y + 20) : 0)
            << round;
      }
      EXPECT_TRUE(out.paddingIsUntouched());
    }
    TestImage out(32, 24, format);
    // 49152 is one and a half steps in Q15; whole steps are what the loop above reads with.
    EXPECT_EQ(readOut(canvas, out, {}, 49152), kErrorUnsupported);
    EXPECT_EQ(readOut(canvas, out, {}, 0), kErrorArgument);
    EXPECT_EQ(readOut(canvas, out, {INT32_MAX, 0}), kErrorArgument);

    // Without an origin the view starts at the first cell.
    ASSERT_EQ(kvr_swp_Panorama4Image_getImage(&canvas, &out, nullptr, nullptr, kQ15One, nullptr, nullptr, nullptr),
              kOk);
    kvr_swp_Image expected{};
    // The first cell starts at (-8, -8), which shows the frame's pixel (12, 12).
    ASSERT_EQ(kvr_swp_Image_initSubImage(&expected, &frame, 12, 12, 32, 24), kOk);
    EXPECT_EQ(pixelsOf(out), pixelsOf(expected));
  }
}

TEST(GetImage, LeavesAWindowsOwnImageAloneAndReadsNothingBeyondIt) {
  TestEnv env;
  const TestImage frame = brightNoise(80, kFormatYvu420Semiplanar);
  for (const PointInt32 origin : {PointInt32{2, 4}, {-3, 5}}) {
    TestCanvas canvas(&env, 8, frame.format, true);
    TestImage window(20, 14, frame.format);
    ASSERT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &window, origin.x, origin.y, true), kOk);
    canvas.paint(frame, {-30, -30}, {-2, -2, 4, 4});
    const std::vector<uint8_t> before = pixelsOf(window);
    // Source and target are the same pixels here, so reading at the window's own origin must
    // change nothing.
    ASSERT_EQ(readOut(canvas, window, origin), kOk);
    EXPECT_EQ(pixelsOf(window), before);

    TestImage wider(40, 34, frame.format);
    ASSERT_EQ(readOut(canvas, wider, origin - PointInt32{10, 10}), kOk);
    // The window fills columns 10 to 29 and rows 10 to 23 of the wider image. These three pixels
    // lie just left of, right of and below it, in cells that reach past the window, and must be
    // black.
    EXPECT_EQ(std::tuple(wider.at(9, 15), wider.at(30, 15), wider.at(15, 24)), std::tuple(0, 0, 0));
    EXPECT_EQ(std::pair(wider.at(11, 11), wider.at(29, 23)), std::pair(window.at(1, 1), window.at(19, 13)));
  }
}

TEST(GetImage, SkipsWhatTheMapsCallShownAndCountsFullCells) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  const TestImage frame = flatImage(200, {32, 32});
  canvas.render(canvas.cellAt(0, 0), {canvas.shiftOf(frame, {4, 4})});
  // Columns 26 to 33 of a frame 32 wide are asked for, so the cell's last two columns stay
  // uncovered.
  canvas.render(canvas.cellAt(1, 0), {canvas.shiftOf(frame, {26, 4})});
  Scoped<kvr_swp_Panorama4BinaryImage> skipCells(&env), skipRows(&env);
  ASSERT_EQ(kvr_swp_Panorama4BinaryImage_init(&skipCells, 3, 2, true), kOk);
  ASSERT_EQ(kvr_swp_Panorama4BinaryImage_init(&skipRows, 1, 2, true), kOk);
  TestImage counter = flatImage(0, {2, 2}, kFormatUint8);
  // A pixel of the full cell, the partly covered one, an absent cell and an absent row.
  const auto read = [&] {
    // The value 50 marks pixels that a read leaves untouched, apart from drawn 200 and black 0.
    TestImage out = flatImage(50, {24, 24});
    EXPECT_EQ(
        kvr_swp_Panorama4Image_getImage(&canvas, &out, nullptr, nullptr, kQ15One, &counter, &skipCells, &skipRows),
        kOk);
    return std::vector<int>{out.at(0, 0), out.at(8, 0), out.at(16, 0), out.at(23, 8)};
  };
  // Both maps start out true, yet the rendered cells are still drawn the first time; just the
  // absent places are skipped.
  EXPECT_EQ(read(), (std::vector{200, 200, 50, 50}));
  EXPECT_EQ(read(), (std::vector{50, 50, 50, 50}));
  kvr_swp_Panorama4BinaryImage_setAll(&skipCells, false);
  kvr_swp_Panorama4BinaryImage_setAll(&skipRows, false);
  // With the maps reset, absent places are written as black too, where they kept 50 before.
  EXPECT_EQ(read(), (std::vector{200, 200, 0, 0}));
  // The full cell counts once per read, including the second, which skipped drawing it. The partly
  // covered cell stays at 0.
  EXPECT_EQ(pixelsOf(counter), (std::vector<uint8_t>{3, 0, 0, 0}));
}

}  // namespace
