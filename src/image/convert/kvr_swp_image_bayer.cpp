/*
 * Turns Bayer mosaics into RGB888 and writes RGB888 back as 16-bit mosaics. A Demosaic reader
 * estimates each pixel and writeRgb stores it, directly for 8-bit samples or through
 * CorrectedPixels for 16-bit words. The 16-bit path sets up the destination first, because its
 * heap lends the tables, and fills the tables before writeRgb runs. The way back only picks byte
 * offsets and leaves the work to writeMosaic.
 */
#include "image/convert/kvr_swp_image_bayer.h"

#include <bit>

#include "core/kvr_swp_allocation.h"
#include "image/convert/kvr_swp_conversion_kernels.h"

using namespace kvr_swp_image;

namespace {

// A reader that estimates the two colours that each site lacks, on the samples' own scale.
template <class Sample>
struct Demosaic {
  bool holds(const RectInt32& rect) const { return kvr_swp_image::holds(image, image->format, rect); }

  // The pattern repeats every two rows, so an odd row takes the last two of the four letters: in
  // RGGB, row 5 is "GB". The three row pointers are found once per row, and the lambda reuses them
  // for each pixel.
  auto row(int32_t y) const {
    const std::string_view letters = componentLetters(image->format).substr(y % 2 * 2, 2);
    const auto rowAt = [this](int32_t index) { return rowOf(image, mirrored(index, image->height)); };
    return [up = rowAt(y - 1), mid = rowAt(y), down = rowAt(y + 1), width = image->width, letters](ptrdiff_t x) {
      const ptrdiff_t left = mirrored(x - 1, width), right = mirrored(x + 1, width);
      const int32_t own = at(mid, x), beside = at(mid, left) + at(mid, right), above = at(up, x) + at(down, x);
      const int32_t diagonal = at(up, left) + at(up, right) + at(down, left) + at(down, right);

      // As in a row of red and green.
      colour::Rgb rgb{own, roundShift(beside + above, 2), roundShift(diagonal, 2)};
      // At a green site the side neighbours share one colour, and those above and below share the
      // other. With smoothing, an own value of 100 and diagonals totalling 480 give (400 + 480) /
      // 8 = 110, half from the site and half from the mean of its diagonal greens.
      if (letters[x % 2] == 'G') {
        rgb = {roundShift(beside, 1), kSmoothsGreen ? roundShift(4 * own + diagonal, 3) : own, roundShift(above, 1)};
      }
      // In a row of blue the same sums belong to the opposite colours, so one swap corrects blue
      // and green sites alike.
      if (letters[0] == 'B' || letters[1] == 'B') std::swap(rgb.r, rgb.b);
      return rgb;
    };
  }

  static constexpr bool kSmoothsGreen = sizeof(Sample) > 1;

  static int32_t at(const uint8_t* row, ptrdiff_t x) { return loadUnaligned<Sample>(row + x * sizeof(Sample)); }
  // Reflects about the edge sample without repeating it, which keeps the parity and so the colour:
  // -1 becomes 1, and with a size of 8, index 8 becomes 6. A size of 1 has no neighbour and uses
  // itself.
  static int32_t mirrored(ptrdiff_t index, int32_t size) {
    return static_cast<int32_t>(size == 1 ? 0 : index < 0 ? 1 : index == size ? size - 2 : index);
  }

  const kvr_swp_Image* image;
};

constexpr int kTableBits = 10;              // The scale of the tables' values.
constexpr int64_t kLargestEntry = 1 << 30;  // Keeps the matrix's sums within 64 bits.

// RGB888 pixels that take estimates through the tables of black level and gain, and then through the colour matrix.
struct CorrectedPixels {
  static constexpr ImageFormat kLayout = kFormatRgb888;

  void store(uint8_t* row, ptrdiff_t x, const colour::Rgb& rgb) const {
    // A word can hold more than its format's nominal bits, so a value past the table's end takes
    // the last entry.
    const auto lookUp = [this](int channel, int32_t value) -> int64_t {
      return tables[channel * entries + std::min(value, entries - 1)];
    };
    const int64_t r = lookUp(0, rgb.r), g = lookUp(1, rgb.g), b = lookUp(2, rgb.b);
    for (int channel = 0; channel < 3; ++channel) {
      const int32_t* factors = param.matrix[channel];
      const int64_t sum = factors[0] * r + factors[1] * g + factors[2] * b;
      // Removes the matrix's Q15 and brings the scale from 1024 to 256: entry 512 with a factor of
      // 1.0 gives 512 * 32768 >> 17 = 128.
      row[3 * x + channel] = clampToByte(saturateToInt32(sum >> (kQ15Shift + kTableBits - 8)));
    }
  }

  kvr_swp_ImageBayer16ConvParam param;
  const int32_t* tables;
  int32_t entries;
};

void fillTable(std::span<int32_t> table, int32_t black, int32_t gain) {
  for (int64_t sample = 0; sample < std::ssize(table); ++sample) {
    const int64_t level = std::max<int64_t>((sample - (black >> kQ15Shift)) * gain >> kQ15Shift, 0);
    table[sample] = static_cast<int32_t>(std::min((level << kTableBits) / std::ssize(table), kLargestEntry));
  }
}

int sampleBitsOf(ImageFormat format) {
  return kvr_swp_Image_isBayer10Unpacked(format) ? 10 : kvr_swp_Image_isBayer12Unpacked(format) ? 12 : 16;
}

}  // namespace

LibraryStatus kvr_swp_ImageBayer16ConvParam_init(kvr_swp_ImageBayer16ConvParam* param) {
  *param = {};
  for (int channel = 0; channel < 3; ++channel) {
    param->gain[channel] = param->extra_gain[channel] = param->matrix[channel][channel] = kQ15One;
  }
  return kOk;
}

LibraryStatus kvr_swp_ImageBayerUnpacked_clear(kvr_swp_Image* image, uint16_t value) {
  return fillPlane(image, kFormatBayer16Rggb, 0, std::bit_cast<std::array<uint8_t, 2>>(value));
}

LibraryStatus kvr_swp_ImageBayer16_toRgb888WithParam(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                     const kvr_swp_ImageBayer16ConvParam* param) {
  // Setting up the destination would overwrite a source that is the same image, so this is refused
  // before anything changes.
  if (!kvr_swp_Image_isBayerUnpacked(source->format) || destination == source) return kErrorArgument;
  KVR_TRY(kvr_swp_Image_init(destination, source->width, source->height, nullptr, kFormatRgb888));
  if (isEmpty(boundsOf(source))) return kOk;

  const int32_t entries = 1 << sampleBitsOf(source->format);
  const kvr_swp_Scratch<int32_t> tables(destination->env, 3 * entries);
  if (!tables) return kErrorMemory;
  CorrectedPixels pixels{{}, tables.data(), entries};
  kvr_swp_ImageBayer16ConvParam_init(&pixels.param);
  if (param) pixels.param = *param;
  for (int channel = 0; channel < 3; ++channel) {
    fillTable(tables.subspan(channel * entries, entries), pixels.param.black[channel], pixels.param.gain[channel]);
  }
  return writeRgb(destination, Demosaic<uint16_t>{source}, boundsOf(source), pixels);
}

LibraryStatus kvr_swp_ImageBayer16_toRgb888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  return kvr_swp_ImageBayer16_toRgb888WithParam(destination, source, nullptr);
}

LibraryStatus kvr_swp_ImageBayer8_toRgb888(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isBayer8(source->format)) return kErrorArgument;
  if (boundsOf(destination) != boundsOf(source)) {
    KVR_TRY(kvr_swp_Image_init(destination, source->width, source->height, nullptr, kFormatRgb888));
  }
  return writeRgb<Rgb888Pixels>(destination, Demosaic<uint8_t>{source}, boundsOf(source));
}

LibraryStatus kvr_swp_Image_conv_Rgb888ToBayer16(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  if (!kvr_swp_Image_isBayer16(destination->format)) return kErrorArgument;
  return kvr_swp_Image_conv_Rgb888ToBayer16Pattern(destination, source,
                                                   bayerOffsets(destination->format, rgbOrderOf(kFormatRgb888)));
}

LibraryStatus kvr_swp_Image_conv_Rgb888ToBayer16Pattern(kvr_swp_Image* destination, const kvr_swp_Image* source,
                                                        const kvr_swp_BayerOffsets& offsets) {
  // The shift of 8 takes byte 200 to sample 51200.
  return writeMosaic<uint16_t, 8>(destination, source, offsets);
}
