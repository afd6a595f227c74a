// Part of the luma routines (panorama/motion/luma_difference.h).
#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"
#include "core/point.h"
#include "panorama/motion/luma_difference.h"

using namespace motion;

namespace {

// Scores how far one image differs from another under a motion, block by block, with each block's
// mean difference removed so that an even change of brightness costs nothing. The motion is
// evaluated at block corners alone; a Block interpolates between its four corners to place each
// pixel in the current image, reads that image bilinearly there and sums the differences. The
// entry function keeps two rows of corners and swaps them, so block rows have to be walked from
// top to bottom.
constexpr int32_t kLargestBlockShift = 10;

using Position = Point<int64_t>;  // Q15 pixels of the current image.

// Reads the pixel at the position together with its right, lower and diagonal neighbours, so the
// position must be non-negative and leave one more column and row. Callers ensure this through
// isInside.
template <SampleWeights weights>
int32_t sample(const kvr_swp_Image* image, Position position) {
  constexpr int kBits = weights == SampleWeights::k8Bits ? 8 : kQ15Shift;
  // With 8-bit weights a row sum stays below 2^16 and can wait for the final shift of 16. With
  // 15-bit weights it reaches 255 << 15, and a second weight would overflow int32_t, so rows drop
  // back to 8 bits first.
  constexpr int kRowShift = weights == SampleWeights::k8Bits ? 0 : kQ15Shift;
  // Half a pixel, 16384, becomes 128 of 256 with 8-bit weights.
  const auto fractionOf = [](int64_t value) { return static_cast<int32_t>(value % kQ15One) >> (kQ15Shift - kBits); };
  const auto mix = [](int32_t a, int32_t b, int32_t fraction) { return ((1 << kBits) - fraction) * a + fraction * b; };
  const uint8_t* upper = rowOf(image, static_cast<int32_t>(position.y >> kQ15Shift)) + (position.x >> kQ15Shift);
  const uint8_t* lower = upper + image->pitch[0];
  const int32_t across = fractionOf(position.x);
  const int32_t top = mix(upper[0], upper[1], across) >> kRowShift;
  const int32_t bottom = mix(lower[0], lower[1], across) >> kRowShift;
  return mix(top, bottom, fractionOf(position.y)) >> (2 * kBits - kRowShift);
}

// Whether the position is inside the image without its last `margin` columns and rows.
bool isInside(const kvr_swp_Image* image, Position position, int32_t margin) {
  return position.x >= 0 && position.y >= 0 && position.x >> kQ15Shift < image->width - margin &&
         position.y >> kQ15Shift < image->height - margin;
}

struct DifferenceSums {
  int64_t differences, squares, pixels;

  void add(int32_t difference) { *this = {differences + difference, squares + square(difference), pixels + 1}; }
};

// A block of the base image, and where its corners lie in the current one.
struct Block {
  const kvr_swp_Image* base;
  const kvr_swp_Image* current;
  RectInt32 pixels;
  int32_t shift;
  Position topLeft, topRight, bottomLeft, bottomRight;

  // Multiplies before shifting, so rounding does not build up along a row. With shift 3 and
  // corners 8.25 pixels apart (270336), index 4 gives 1081344 >> 3 = 135168, or 4.125 pixels.
  Position between(Position from, Position to, int64_t index) const {
    const Position offset = (to - from) * index;
    return from + Position{offset.x >> shift, offset.y >> shift};
  }

  template <SampleWeights weights, bool checked>
  DifferenceSums compare() const {
    DifferenceSums sums = {};
    for (int32_t y = 0; y < heightOf(pixels); ++y) {
      const Position left = between(topLeft, bottomLeft, y), right = between(topRight, bottomRight, y);
      const uint8_t* row = rowOf(base, pixels.top + y) + pixels.left;
      for (int32_t x = 0; x < widthOf(pixels); ++x) {
        const Position partner = between(left, right, x);
        if (!checked || isInside(current, partner, 1)) sums.add(row[x] - sample<weights>(current, partner));
      }
    }
    return sums;
  }

  LumaDifference difference(SampleWeights weights) const {
    using enum SampleWeights;
    const auto isWellInside = [this](Position corner) { return isInside(current, corner, 2); };
    // Interpolated positions never leave the range the corners span, so four corner tests replace
    // a test per pixel.
    if (std::ranges::all_of(std::array{topLeft, topRight, bottomLeft, bottomRight}, isWellInside)) {
      // Dividing by the pixel count is a shift here: for shift 3 and a difference sum of 128, 128
      // * 128 >> 6 = 256 comes off the squares.
      const DifferenceSums sums = weights == k8Bits ? compare<k8Bits, false>() : compare<k15Bits, false>();
      // The block counts in full even where the base image's edge cuts it.
      return {sums.squares - (square(sums.differences) >> 2 * shift), int64_t{1} << 2 * shift};
    }
    // Here partners outside the image are left out, so the divisor is the count found; with none,
    // the divisor of 1 yields zeros.
    const DifferenceSums sums = compare<k15Bits, true>();
    return {sums.squares - square(sums.differences) / std::max<int64_t>(sums.pixels, 1), sums.pixels};
  }
};

}  // namespace

LibraryStatus motion::measureLumaDifference(LumaDifference* difference, const kvr_swp_Image* base,
                                            const kvr_swp_Image* current, const kvr_swp_Mvec8Real* baseToCurrent,
                                            int32_t blockShift, SampleWeights weights, kvr_swp_Env* env) {
  if (base->format != kFormatUint8 || current->format != kFormatUint8) return kErrorArgument;
  if (blockShift < 0 || blockShift > kLargestBlockShift) return kErrorArgument;
  const int32_t side = 1 << blockShift;
  // A remainder narrower than a block is not compared: a width of 100 at shift 4 gives 6 blocks,
  // or 96 columns.
  const int32_t columns = base->width >> blockShift;
  const auto cornerAt = [&](int32_t column, int32_t row) {
    const PointInt32 corner = solver::mappedQ15(*baseToCurrent, {column * side << kQ15Shift, row * side << kQ15Shift});
    return Position{corner.x, corner.y};
  };

  const kvr_swp_Scratch<Position> corners(env, 2 * (columns + 1));
  if (!corners) return kErrorMemory;
  std::span upper = corners.first(columns + 1), lower = corners.last(columns + 1);
  *difference = {};
  // Row 0 just fills corners. After the swap they are the upper corners for the next row, whose
  // lower ones overwrite the older set.
  for (int32_t row = 0; row <= base->height >> blockShift; ++row, std::swap(upper, lower)) {
    for (int32_t column = 0; column <= columns; ++column) lower[column] = cornerAt(column, row);
    for (int32_t column = 0; row > 0 && column < columns; ++column) {
      const RectInt32 whole = translated({0, 0, side, side}, column * side, (row - 1) * side);
      const RectInt32 pixels = intersection(whole, {0, 0, base->width - 1, base->height - 1});
      const Block block = {base,          current,           pixels,        blockShift,
                           upper[column], upper[column + 1], lower[column], lower[column + 1]};
      const LumaDifference part = block.difference(weights);
      *difference = {difference->squares + part.squares, difference->pixels + part.pixels};
    }
  }
  return kOk;
}
