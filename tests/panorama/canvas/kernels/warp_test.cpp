/*
 * Checks the kernels that draw a frame into a cell from positions, alphas and colour offsets given
 * at four corners. A test builds a frame and a RenderInfo, takes the table for a format, sampling
 * mode and rotation, picks a kernel from it by Slot and lets a Target run it; then it compares
 * pixels, mask and covered count. Expected values come from interpolation in doubles, from another
 * kernel with the same arithmetic, or from a plain integer form of the block kernels. Positions
 * and offsets are Q15, so 32768 is one pixel or one level, and an alpha of 64 is opaque.
 */
#include <cmath>

#include "core/numeric.h"
#include "kernel_fixture.h"
#include "support/failing_allocation.h"
#include "support/test_env.h"

namespace {

using RenderInfo = kvr_swp_Panorama4ImageCellRenderInfo;

struct Slot {
  // A pointer to a table member, not to a function, since the function behind it depends on the
  // table that tableFor returns.
  Panorama4ImageFunc_render* Table::*kernel;
  // The tests work out their expectations from these flags, so they have to agree with the member
  // that the slot names.
  bool masked, blend, offset;
};

// The index is made of the flags: 1 for masked, 2 for blend, 4 for offset. Slot 5 is therefore the
// masked offset kernel without blending. Failure messages print this index, and the loops over
// rounds pick a slot by round % 8.
constexpr Slot kSlots[] = {
    {&Table::renderOpaque, false, false, false},      {&Table::renderOpaqueMasked, true, false, false},
    {&Table::renderBlend, false, true, false},        {&Table::renderBlendMasked, true, true, false},
    {&Table::renderOpaqueOffset, false, false, true}, {&Table::renderOpaqueOffsetMasked, true, false, true},
    {&Table::renderBlendOffset, false, true, true},   {&Table::renderBlendOffsetMasked, true, true, true},
};

// A cell over an image of its own, with nothing covered.
struct Target {
  // The picture has to be square, because the canvas is given its width alone and the mask holds
  // width times width bytes. The mask starts as zeros, which means that no pixel has been drawn
  // yet.
  Target(kvr_swp_Env* env, TestImage pixels) : image(std::move(pixels)), canvas(env), mask(square(image.width)) {
    EXPECT_EQ(kvr_swp_Panorama4Image_init(&canvas, image.width, image.format, true, -1), kOk);
    // The cell borrows the vector's buffer, so the mask must not be resized while the cell is in
    // use.
    cell.mask = mask.data();
  }

  // The info is taken by value, so a caller can draw twice with the same one.
  LibraryStatus draw(Panorama4ImageFunc_render* kernel, const TestImage& frame, RenderInfo info) {
    // A source rectangle chosen by the caller is kept across initImage and put back; an empty one
    // leaves whatever that call has set.
    const RectInt32 sourceRect = info.sourceRect;
    kvr_swp_Panorama4ImageCellRenderInfo_initImage(&info, &frame);
    if (!isEmpty(sourceRect)) info.sourceRect = sourceRect;
    return kernel(&cell, &canvas, &info);
  }

  // The order of the members matters: canvas, mask and cell are all initialised from the image, so
  // it has to come first.
  TestImage image;
  Scoped<kvr_swp_Panorama4Image> canvas;
  std::vector<uint8_t> mask;
  kvr_swp_Panorama4ImageCell cell = cellOver(image);
};

// A square of the given side around `centre`, turned by `degrees`.
RenderInfo turnedSquare(PointReal centre, double side, double degrees) {
  // Corners run left to right, then top to bottom: 0 and 1 are the upper pair, 2 and 3 the lower.
  // Colour offsets stay zero.
  RenderInfo info{.alpha = {64, 64, 64, 64}};
  const double cosine = std::cos(degrees * kPi / 180), sine = std::sin(degrees * kPi / 180);
  for (int corner = 0; corner < 4; ++corner) {
    // At 0 degrees corner 0 is half a side left of and above the centre: a centre of (13, 11) and
    // a side of 16 give (5, 3). At 90 degrees it lands below and to the left instead, so moving
    // right in the cell moves up in the frame.
    const double x = (corner % 2 - 0.5) * side, y = (corner / 2 - 0.5) * side;
    info.position[corner] = {roundToInt32((centre.x + x * cosine + y * sine) * kQ15One),
                             roundToInt32((centre.y - x * sine + y * cosine) * kQ15One)};
  }
  return info;
}

// Moves each corner by up to a pixel either way, so that the shape is no longer a square and the
// cross term of the interpolation counts. Alphas from -60 to 128 go past both ends of the useful
// range of 0 to 64. The largest maxOffset in use, 50000, gives 1638400000 in Q15, which still fits
// 32 bits; 65536 would not.
void roughen(RenderInfo& info, Random& random, int32_t maxOffset) {
  for (int corner = 0; corner < 4; ++corner) {
    info.position[corner].x += random.between(-kQ15One, kQ15One);
    info.position[corner].y += random.between(-kQ15One, kQ15One);
    info.alpha[corner] = random.between(-60, 128);
    for (int32_t& offset : info.colourOffset[corner])
      offset = random.between(-maxOffset * kQ15One, maxOffset * kQ15One);
  }
}

double mix(double from, double to, double share) { return from + (to - from) * share; }

// Interpolates `valueAt(corner)` in doubles.
double between(auto valueAt, double x, double y) {
  // Corners 0 and 1 are mixed by x, then 2 and 3, and the two results by y.
  return mix(mix(valueAt(0), valueAt(1), x), mix(valueAt(2), valueAt(3), x), y);
}

PointReal positionAt(const RenderInfo& info, double x, double y) {
  return PointReal{between([&](int corner) { return info.position[corner].x; }, x, y),
                   between([&](int corner) { return info.position[corner].y; }, x, y)} /
         kQ15One;
}

double sampleAt(const TestImage& frame, int component, PointReal at) {
  // Rounds down rather than towards zero, so the shares below stay from 0 up to 1. A position of
  // 7.25 takes three quarters of pixel 7 and one quarter of pixel 8.
  const int32_t x = std::floor(at.x), y = std::floor(at.y);
  // Interleaved chroma is taken between one group and the next, whichever pixel the position is in.
  const int32_t reach = component > 0 && kvr_swp_Image_isYuv422Interleaved(frame.format) ? 2 : 1;
  return between([&](int corner) { return componentOf(frame, component, x + corner % 2 * reach, y + corner / 2); },
                 at.x - x, at.y - y);
}

// The lowest value a kernel writes for a component. Luma stops at 7, except in interleaved 4:2:2
// without an offset; chroma and the four-byte formats go down to 0.
int32_t floorOf(ImageFormat format, const Slot& slot, int component) {
  const bool none = kvr_swp_Image_isUint8888(format) || (kvr_swp_Image_isYuv422Interleaved(format) && !slot.offset);
  return component == 0 && !none ? 7 : 0;
}

TestImage smoothTexture(int32_t side, ImageFormat format) {
  TestImage image(side, side, format);
  forEachSample(image, [&](int c, int32_t x, int32_t y) {
    // Values stay within 28 and 228, clear of the clamps. Components after the first change ten
    // times more slowly, by less than one level per pixel along each axis, so chroma shared by
    // several pixels stays close to the reference.
    const double pace = c == 0 ? 0.15 : 0.015;
    componentOf(image, c, x, y) = std::lround(128 + 50 * std::sin(x * pace + c) + 50 * std::cos(y * pace * 0.8));
  });
  return image;
}

double offsetAt(const RenderInfo& info, ImageFormat format, int component, double x, double y) {
  const auto at = [&](int c) {
    return between([&](int corner) { return info.colourOffset[corner][c]; }, x, y) / kQ15One;
  };
  if (!kvr_swp_Image_isUint8888(format)) return at(component);
  // The offsets are in Y, U, V, while the components of a four-byte format are compared as B, G,
  // R. A U offset of 10 thus adds 17.72 to blue and takes 3.44 from green.
  return at(0) + std::array{1.772 * at(1), -0.344 * at(1) - 0.714 * at(2), 1.402 * at(2)}[component];
}

TEST(Warp, EveryKernelFollowsADoublePrecisionReference) {
  TestEnv env;
  Random random;
  for (const ImageFormat format : kFormats) {
    const TestImage frame = smoothTexture(64, format);
    for (const Slot& slot : kSlots) {
      const TestImage under(16, 16, format, random);
      Target target(&env, converted(under, format));
      // With the mask already set, masked kernels treat the cell as drawn before. They then blend
      // like the unmasked ones and have nothing new to count.
      std::fill(target.mask.begin(), target.mask.end(), 1);
      // Half the diagonal is 17 pixels and roughen adds one, so positions stay between 12 and 48
      // in a frame of 64. The unmasked kernels need that.
      RenderInfo info = turnedSquare({30, 30}, 24, random.uniform(0, 360));
      roughen(info, random, 120);
      ASSERT_EQ(target.draw(tableFor(format).*slot.kernel, frame, info), kOk);
      EXPECT_EQ(target.cell.coveredCount, 0);

      forEachSample(under, [&](int c, int32_t x, int32_t y) {
        // The shares stop at 15/16: corners 1 to 3 belong to the column and row just past the
        // cell.
        const double u = x / 16.0, v = y / 16.0;
        double expected = sampleAt(frame, c, positionAt(info, u, v));
        // The order counts: the offset is added and clamped before the blend, and the floor is
        // applied last, to the blended value.
        if (slot.offset) expected = std::clamp(expected + offsetAt(info, format, c, u, v), 0.0, 255.0);
        const double alpha = std::floor(between([&](int corner) { return info.alpha[corner]; }, u, v));
        if (slot.blend) expected = mix(componentOf(under, c, x, y), expected, std::clamp(alpha / 64, 0.0, 1.0));
        const double error = componentOf(target.image, c, x, y) - std::max<double>(expected, floorOf(format, slot, c));
        // Each stage truncates: two of sampling, and those of the offset and the blend.
        ASSERT_TRUE(error < 0.1 && error > -2.1 - slot.offset - slot.blend)
            << error << " in format " << format << ", slot " << &slot - kSlots << ", component " << c;
      });
      if (kvr_swp_Image_isUint8888(format)) {
        // The alpha byte ends up opaque even where the colours were blended in part.
        EXPECT_EQ(componentOf(target.image, 3, 5, 5), 255);
      }
    }
  }
}

TEST(Warp, WholeShiftsAndNearestSamplesAreExactButForTheFloor) {
  TestEnv env;
  Random random;
  for (const ImageFormat format : kFormats) {
    const TestImage frame(40, 40, format, random);
    for (const Slot& slot : kSlots) {
      for (const Panorama4SamplingMode sampling : {kSamplingBilinear, kSamplingNearest}) {
        const bool nearest = sampling == kSamplingNearest && !slot.offset && !kvr_swp_Image_isUint8888(format);
        // Nearest sampling rounds down: from 5.9 it takes pixel 5, where rounding to the closest
        // would take 6. Elsewhere the shift is whole, so bilinear weights fall on a single pixel.
        const double fraction = nearest ? 0.9 : 0;
        Target target(&env, TestImage(16, 16, format));
        const RenderInfo info = turnedSquare({13 + fraction, 11 + fraction}, 16, 0);
        ASSERT_EQ(target.draw(tableFor(format, sampling).*slot.kernel, frame, info), kOk);
        EXPECT_EQ(target.cell.coveredCount, slot.masked ? 256 : 0);
        forEachSample(target.image, [&](int c, int32_t x, int32_t y) {
          ASSERT_EQ(componentOf(target.image, c, x, y),
                    std::max<int32_t>(componentOf(frame, c, x + 5, y + 3), floorOf(format, slot, c)))
              << "format " << format << ", slot " << &slot - kSlots;
        });
      }
    }
  }
}

// Planar 4:2:0 has the same arithmetic as semi-planar, one pixel at a time.
TEST(Warp, VectorKernelsGiveThePlainKernelsBytes) {
  TestEnv env;
  Random random;
  const TestImage frame(122, 118, kFormatYvu420Semiplanar, random, 5);
  const TestImage planarFrame = converted(frame, kFormatYuv420Planar);
  // Slot and sampling repeat after 16 rounds, the side after 3 and the offset range after 5, so
  // 240 rounds meet each combination once and 960 meet it four times.
  for (int round = 0; round < 960; ++round) {
    const Slot& slot = kSlots[round % 8];
    const auto sampling = static_cast<Panorama4SamplingMode>(round / 8 % 2);
    const int32_t side = 8 << round % 3;
    Target vector(&env, TestImage(side, side, frame.format, random));
    Target plain(&env, converted(vector.image, planarFrame.format));
    // Unmasked kernels must stay inside the frame. The centre lies between 50 and 70 and a corner
    // is at most 42.5 + 1 pixels away, so positions run from about 6 to 114, below the height of
    // 118. Masked ones may miss the frame altogether.
    const double reach = slot.masked ? 70 : 10;
    RenderInfo info = turnedSquare({random.uniform(60 - reach, 60 + reach), random.uniform(60 - reach, 60 + reach)},
                                   random.uniform(6, 60), random.chance(0.5) ? random.uniform(0, 360) : 0);
    roughen(info, random, round % 5 ? 40 : 50000);
    if (slot.masked) {
      // The share of pixels already drawn goes from none to all in steps of a sixth, and both
      // targets get the same mask.
      for (size_t i = 0; i < plain.mask.size(); ++i) plain.mask[i] = vector.mask[i] = random.chance(round % 7 / 6.0);
      if (random.chance(0.3)) info.sourceRect = {21, 10, 99, 101};
      if (random.chance(0.3)) {
        plain.cell.validRect = vector.cell.validRect = {random.between(0, 3), random.between(0, 3),
                                                        random.between(4, side), random.between(4, side)};
      }
    }
    ASSERT_EQ(vector.draw(tableFor(frame.format, sampling).*slot.kernel, frame, info), kOk);
    ASSERT_EQ(plain.draw(tableFor(planarFrame.format, sampling).*slot.kernel, planarFrame, info), kOk);
    ASSERT_EQ(pixelsOf(vector.image), pixelsOf(converted(plain.image, frame.format))) << round;
    ASSERT_EQ(vector.mask, plain.mask) << round;
    ASSERT_EQ(vector.cell.coveredCount, plain.cell.coveredCount) << round;
  }
}

TEST(Warp, MaskedKernelsCoverWhatIsInsideAndDrawItOpaqueTheFirstTime) {
  TestEnv env;
  for (const ImageFormat format : kFormats) {
    SCOPED_TRACE(format);
    // The frame lies over columns 11 to 22 and rows 3 to 14. Its last column and row are never sampled.
    TestImage frame(12, 12, format);
    frame.fillWith(200);
    // Corner 0 is at (-11, -3), so cell pixel (x, y) samples frame pixel (x - 11, y - 3).
    RenderInfo info = turnedSquare({5, 13}, 32, 0);
    // An alpha of 16 would blend by a quarter, so finding the full 200 below proves that the first
    // drawing ignores it.
    std::fill_n(info.alpha, 4, 16);
    Target target(&env, TestImage(32, 32, format));
    Panorama4ImageFunc_render* kernel = tableFor(format).renderBlendMasked;
    ASSERT_EQ(target.draw(kernel, frame, info), kOk);
    EXPECT_EQ(target.cell.coveredCount, 11 * 11);
    for (int32_t i = 0; i < 32 * 32; ++i) {
      const bool inside = contains({11, 3, 22, 14}, i % 32, i / 32);
      ASSERT_EQ(target.mask[i], inside);
      ASSERT_EQ(componentOf(target.image, 0, i % 32, i / 32), inside ? 200 : TestImage::kBlank);
      // An odd pixel at the edge stands in for the even one that is outside.
      ASSERT_TRUE(!inside || componentOf(target.image, 1, i % 32, i / 32) == 200) << i;
    }

    frame.fillWith(40);
    ASSERT_EQ(target.draw(kernel, frame, info), kOk);
    EXPECT_EQ(target.cell.coveredCount, 11 * 11);
    // The second drawing does blend: 200 + (40 - 200) * 16 / 64 = 160. The count stays at 121, as
    // these pixels were covered already.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(componentOf(target.image, c, 14, 8), 160);
  }
}

// The frames are exact allocations, so AddressSanitizer sees any read beyond them.
TEST(Warp, NoKernelReadsOutsideItsFrame) {
  TestEnv env;
  Random random;
  for (const ImageFormat format : kFormats) {
    TestImage frame(20, 20, format);
    frame.fillWith(90);
    for (int round = 0; round < 160; ++round) {
      const Slot& slot = kSlots[round % 8];
      // One unit below column 19 still samples between columns 18 and 19, the last one. Unmasked
      // kernels keep two pixels further in, which leaves room for interleaved chroma, whose right
      // neighbour is two pixels on.
      const int32_t last = (slot.masked ? 19 : 17) * kQ15One - 1;
      const int32_t wild = static_cast<int32_t>(random.uniform(INT32_MIN, INT32_MAX));
      // The huge alpha tests for overflow. No interpolated alpha is below 64, so the blank target
      // never shows through a blend.
      RenderInfo info{.alpha = {64, INT32_MAX, 64, 64}};
      for (PointInt32& corner : info.position) {
        const auto pick = [&] { return std::array{1, 2, last, wild}[random.between(0, slot.masked ? 3 : 2)]; };
        corner = {pick(), pick()};
      }
      Target target(&env, TestImage(16, 16, format));
      ASSERT_EQ(target.draw(tableFor(format, kSamplingBilinear, 90).*slot.kernel, frame, info), kOk);
      forEachSample(target.image, [&](int c, int32_t x, int32_t y) {
        const int32_t value = componentOf(target.image, c, x, y);
        // Truncation may turn 90 into 89. Any other value is a wrong blend or a byte from outside
        // the frame, and blank is allowed just where a masked kernel may skip a pixel.
        ASSERT_TRUE(value == 90 || value == 89 || (slot.masked && value == TestImage::kBlank))
            << format << " " << round;
      });
    }
  }
}

TEST(Warp, AMaskedKernelWithoutMemoryChangesNothing) {
  TestEnv env;
  const TestImage frame = smoothTexture(32, kFormatYuv420Planar);
  Target target(&env, TestImage(8, 8, frame.format));
  // Declared after the frame and the target, so that setting them up is not refused memory.
  const FailingAllocation failure(0);
  EXPECT_EQ(target.draw(tableFor(frame.format).renderOpaqueMasked, frame, turnedSquare({9, 9}, 8, 0)), kErrorMemory);
  EXPECT_EQ(target.cell.coveredCount, 0);
  EXPECT_EQ(pixelsOf(target.image), pixelsOf(TestImage(8, 8, frame.format)));
}

// The plain form of the block kernels, one block at a time.
void drawBlock(TestImage& out, const TestImage& frame, const RenderInfo& info, int32_t rotation, int32_t bx,
               int32_t by) {
  // Interpolates a corner value at a quarter of a block, which is half a pixel, into block (bx,
  // by): the middle of its four pixel positions. The quarters are the shifts by 2. Steps are
  // rounded to integers once and then multiplied, so their rounding error grows across the cell
  // exactly as the tested bytes require; interpolating each block afresh would give other bytes.
  const auto valueOf = [&](auto at, int32_t lowered = 0) {
    const auto scaled = [](int32_t value, double divisor) {
      return static_cast<int32_t>(std::nearbyint(value / divisor));
    };
    const double blocks = out.width / 2;
    const int32_t a = scaled(at(1) - at(0), blocks), b = scaled(at(2) - at(0), blocks);
    const int32_t d = scaled(at(0) - at(1) - at(2) + at(3), blocks * blocks);
    const int32_t step = a + by * d + (d >> 2);
    return at(0) + by * b + (b >> 2) - lowered + (step >> 2) + bx * step;
  };
  // Lowering by half a pixel leads from the block's middle to the upper left of its four frame
  // pixels, whatever the rotation. At 0 degrees and unit scale a step is 65536, a quarter of it is
  // 16384, and the two cancel: block 0 starts on corner 0.
  const int32_t x = valueOf([&](int corner) { return info.position[corner].x; }, 16384);
  const int32_t y = valueOf([&](int corner) { return info.position[corner].y; }, 16384);
  const auto offset = [&](int c) { return valueOf([&](int corner) { return info.colourOffset[corner][c]; }) >> 15; };
  // The top four bits of the fraction, in sixteenths: half a pixel gives 8. All four pixels share
  // these weights.
  const int32_t wx = x >> 11 & 15, wy = y >> 11 & 15;
  for (const int32_t i : {0, 1}) {
    for (const int32_t j : {0, 1}) {
      // The frame pixel for each pixel of the block, one entry per quarter turn. At 90 degrees the
      // frame row is 1 - j, so moving right in the cell moves up in the frame.
      const PointInt32 turned[] = {{j, i}, {i, 1 - j}, {1 - j, 1 - i}, {1 - i, j}};
      const PointInt32 at = PointInt32{x >> 15, y >> 15} + turned[rotation / 90];
      const auto row = [&](int32_t r) { return (16 - wx) * frame.at(at.x, r) + wx * frame.at(at.x + 1, r); };
      // The weights add up to 256, so 128 rounds to nearest.
      const int32_t luma = ((16 - wy) * row(at.y) + wy * row(at.y + 1) + 128) >> 8;
      out.at(2 * bx + j, 2 * by + i) = std::clamp(luma + offset(0), 7, 255);
    }
  }
  for (const int c : {1, 2}) {
    componentOf(out, c, 2 * bx, 2 * by) =
        clampToByte(componentOf(frame, c, (x + 49152) >> 15, (y + 49152) >> 15) + offset(c));
  }
}

TEST(BlockKernels, GiveThePlainFormsBytes) {
  TestEnv env;
  Random random;
  const TestImage frame(220, 220, kFormatYuv420Semiplanar, random, 7);
  for (int round = 0; round < 80; ++round) {
    const int32_t rotation = round % 4 * 90, side = 8 << round % 5;
    // The largest square has a side of 153.6 and leans 8 degrees at most, so it reaches some 88
    // pixels from the centre and stays inside the frame of 220.
    RenderInfo info = turnedSquare({110, 110}, side * random.uniform(0.9, 1.2), rotation + random.uniform(-8, 8));
    roughen(info, random, round % 3 ? 30 : 600);
    Target target(&env, TestImage(side, side, frame.format));
    ASSERT_EQ(target.draw(tableFor(frame.format, kSamplingBilinear, rotation).renderOpaqueOffset, frame, info), kOk);
    TestImage expected(side, side, frame.format);
    for (int32_t block = 0; block < square(side / 2); ++block) {
      drawBlock(expected, frame, info, rotation, block % (side / 2), block / (side / 2));
    }
    ASSERT_EQ(pixelsOf(target.image), pixelsOf(expected)) << round;
  }
}

TEST(BlockKernels, StayCloseToBilinearInAllFourRotations) {
  TestEnv env;
  const TestImage frame = smoothTexture(128, kFormatYvu420Semiplanar);
  for (const int32_t rotation : {0, 90, 180, 270}) {
    const RenderInfo info = turnedSquare({60.3, 61.7}, 66, rotation + 2);
    Target target(&env, TestImage(64, 64, frame.format));
    ASSERT_EQ(target.draw(tableFor(frame.format, kSamplingBilinear, rotation).renderOpaqueOffset, frame, info), kOk);
    double squares = 0;
    forEachSample(target.image, [&](int c, int32_t x, int32_t y) {
      squares += square(componentOf(target.image, c, x, y) - sampleAt(frame, c, positionAt(info, x / 64.0, y / 64.0)));
    });
    // The signal-to-noise ratio in decibels over 64 * 96 samples: 4096 of luma and 2 * 1024 of
    // chroma. Above 45 the mean squared error is below about 2.06.
    EXPECT_GT(10 * std::log10(255.0 * 255 * 64 * 96 / squares), 45) << rotation;
  }
}

// Such a picture shows the level that the offsets give, whichever kernel draws it.
TEST(BlockKernels, KeepTheLevelOfAFlatPictureAsThePerPixelKernelDoes) {
  TestEnv env;
  constexpr std::array<int32_t, 3> kFlat = {100, 150, 90};
  TestImage frame(64, 64, kFormatYvu420Semiplanar);
  forEachSample(frame, [&](int c, int32_t x, int32_t y) { componentOf(frame, c, x, y) = kFlat[c]; });
  const struct {
    std::array<int32_t, 3> offset, expected;
  } cases[] = {
      {{0, 0, 0}, kFlat},
      {{kQ15Half, kQ15One - 1, kQ15Half}, kFlat},
      {{-1, -1, -kQ15One}, {99, 149, 89}},
      {{3 * kQ15One + kQ15Half, -2 * kQ15One, 200 * kQ15One}, {103, 148, 255}},
      {{-100 * kQ15One, -160 * kQ15One, 0}, {7, 0, 90}},
  };
  // Rotation -1 selects the per-pixel kernel, which must give the same levels as the block
  // kernels.
  for (const int32_t rotation : {-1, 0, 90, 180, 270}) {
    for (const auto& test : cases) {
      RenderInfo info = turnedSquare({32.5, 31.25}, 16, std::max(rotation, 0));
      for (auto& offsets : info.colourOffset) std::ranges::copy(test.offset, offsets);
      Target target(&env, TestImage(16, 16, frame.format));
      const Table table = tableFor(frame.format, kSamplingBilinear, rotation);
      ASSERT_EQ(target.draw(table.renderOpaqueOffset, frame, info), kOk);
      forEachSample(target.image, [&](int c, int32_t x, int32_t y) {
        ASSERT_EQ(componentOf(target.image, c, x, y), test.expected[c])
            << rotation << " " << test.offset[0] << " " << c;
      });
    }
  }
}

}  // namespace
