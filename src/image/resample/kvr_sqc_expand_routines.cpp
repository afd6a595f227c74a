/*
 * Draws a rectangle of a scaled and possibly rotated frame, taking samples from the source by
 * nearest neighbour or bilinear mixing. An entry point pairs a sampler with a write function;
 * drawPacked or drawYuv goes through the frame rows, and the sampler maps a row and its pixels
 * back to Q15 source positions. Rotation is handed to Line alone, so samplers work in unrotated
 * frame coordinates. YUV images get their luma first and then both chroma planes, whose lines are
 * chosen by a row function.
 */
#include "image/resample/kvr_sqc_expand_routines.h"

#include "image/component_order.h"
#include "image/resample/kvr_sqc_frame.h"
#include "image/resample/kvr_sqc_pixels.h"

using namespace resample;

namespace {

// Widened to 64 bits before scaling, as frame pixel 70000 in Q15 no longer fits 32. The result can
// be negative or past the source, so samplers clamp it.
int64_t sourcePositionOf(int32_t framePixel, const kvr_sqc_ResampleAxis& axis) {
  return kvr_sqc_sourcePosition(int64_t{framePixel} * kQ15One - axis.offset, axis.scale);
}

// The Q15 positions in a source plane's row that the samples of a line are taken at. A chroma walk takes the luma's
// fraction and step: two frame pixels cross a chroma sample as one crosses a luma sample.
struct Walk {
  // With shiftX 1, luma position 5.25 becomes chroma position 2.25: the whole part is halved and
  // the fraction kept. The step is the reciprocal of the scale, so scale 2.0 moves half a sample
  // per frame pixel; a scale of 0 would divide by zero.
  Walk(const kvr_sqc_ResampleAxis& axis, int64_t lumaStart, int32_t shiftX)
      : start((lumaStart >> (kQ15Shift + shiftX)) * kQ15One + (lumaStart & kQ15FractionMask)),
        step(square(kQ15One) / axis.scale) {}

  int64_t at(int32_t index) const { return start + (index >> repeatShift) * step; }

  int64_t start, step;
  // Set by drawYuv after construction. At 1, indices 0 and 1 share a sample, as do 2 and 3.
  int32_t repeatShift = 0;
};

// Samplers draw frame row `y` of one source plane into a line.

struct NearestSampler {
  NearestSampler(const kvr_sqc_ResampleJob& job, const Plane& plane, int32_t width)
      : source(plane),
        walk(job.x, sourcePositionOf(job.rect.left, job.x), plane.shiftX),
        axisY(job.y),
        lastColumn((width - 1) >> plane.shiftX),
        lastRow(job.source->height - 1) {}
  NearestSampler(const kvr_sqc_ResampleJob& job, const Plane& plane) : NearestSampler(job, plane, job.source->width) {}

  // Calls `write(address, sourcePixel)`.
  template <class Write>
  void draw(const Line& line, int32_t y, Write write) const {
    // Clamped as a luma row and only then shifted: position 3.5 reads luma row 3, or row 1 of a
    // chroma plane with shiftY 1.
    const uint8_t* row =
        source.row(std::clamp<int64_t>(sourcePositionOf(y, axisY) >> kQ15Shift, 0, lastRow) >> source.shiftY);
    // Captures a copy of the sampler, so that writes through `out`, which as bytes may alias any
    // object, do not force reloads through `this`.
    line.forEach([*this, row, write](uint8_t* out, int32_t index) {
      write(out, row + source.offset(std::clamp<int64_t>(walk.at(index) >> kQ15Shift, 0, lastColumn)));
    });
  }

  Plane source;
  Walk walk;
  kvr_sqc_ResampleAxis axisY;
  // lastColumn counts the plane's own columns, but lastRow counts luma rows, since the vertical
  // shift comes after the clamp.
  int32_t lastColumn, lastRow;
};

// Copies the bytes unconverted, so source and target must share a pixel layout.
template <class Pixel>
constexpr auto copyPixel = [](uint8_t* out, const uint8_t* pixel) { std::memcpy(out, pixel, Pixel::kBytes); };

template <class Pixel>
struct BilinearSampler {
  // One-byte samples, which are the grey and YUV formats, keep their weights' sum exact and heed the image's height.
  // Wider pixels truncate all four weights and heed the valid height.
  static constexpr bool kSingleByte = Pixel::kBytes == 1;

  // Delegates because the clamped start is needed twice, for the walk and for the parity test
  // behind toRight.
  BilinearSampler(const kvr_sqc_ResampleJob& job, const Plane& plane)
      : BilinearSampler(job, plane, std::max<int64_t>(sourcePositionOf(job.rect.left, job.x), 0)) {}
  BilinearSampler(const kvr_sqc_ResampleJob& job, const Plane& plane, int64_t start)
      : source(plane),
        walk(job.x, start, plane.shiftX),
        axisY(job.y),
        lastColumn((job.x.valid - 1) >> plane.shiftX),
        lastRow(kSingleByte ? job.source->height - 1 : job.y.valid - 1),
        // A chroma plane mixes the samples that hold the first two luma columns, which may be one and the same.
        toRight(plane.shiftX == 0 || (start & kQ15One) || kvr_sqc_Image_isYuv422Interleaved(job.source->format)) {}

  // Calls `write(address, sums, upperLeftPixel)` with Q22 sums that hold their rounding already.
  template <class Write>
  void draw(const Line& line, int32_t y, Write write) const {
    const int64_t position = std::max<int64_t>(sourcePositionOf(y, axisY), 0);
    // The rows mixed are the one before the position and the one at it: 3.25 takes rows 2 and 3,
    // with a quarter of the weight on row 3. Wider pixels may go one row past the end, where both
    // rows clamp to the last; one-byte samples stop at the last row and its predecessor.
    const int64_t row = std::min<int64_t>(position >> kQ15Shift, kSingleByte ? lastRow : lastRow + 1);
    const uint8_t* upper = source.row(std::max<int64_t>(row - 1, 0) >> source.shiftY);
    const uint8_t* lower = source.row(std::min<int64_t>(row, lastRow) >> source.shiftY);
    const uint32_t down = position & kQ15FractionMask;
    line.forEach([*this, upper, lower, down, write](uint8_t* out, int32_t index) {
      const int64_t x = walk.at(index);
      const ptrdiff_t left = source.offset(std::min<int64_t>(x >> kQ15Shift, lastColumn));
      const ptrdiff_t right = source.offset(std::min<int64_t>((x >> kQ15Shift) + toRight, lastColumn));
      write(out, mix({upper + left, upper + right, lower + left, lower + right}, x & kQ15FractionMask, down),
            upper + left);
    });
  }

  static Channels<Pixel::kChannels> mix(const std::array<const uint8_t*, 4>& corners, uint32_t across, uint32_t down) {
    // Both factors are at most 32768, so the product is at most 2^30 and fits 32 bits. Halfway in
    // both directions, each corner gets a quarter of 1 << kWeightShift.
    const auto weight = [](uint32_t a, uint32_t b) { return a * b >> (2 * kQ15Shift - kWeightShift); };
    std::array weights{weight(kQ15One - across, kQ15One - down), weight(across, kQ15One - down),
                       weight(kQ15One - across, down), weight(across, down)};
    // The last corner takes what truncation cut from the other three, so the weights add up to
    // exactly one.
    if (kSingleByte) weights[3] = (1 << kWeightShift) - weights[0] - weights[1] - weights[2];
    Channels<Pixel::kChannels> sums;
    for (int channel = 0; channel < Pixel::kChannels; ++channel) {
      // Starts at one half, so that the later shift by kWeightShift rounds to nearest instead of
      // down.
      sums[channel] = 1 << (kWeightShift - 1);
      for (int corner = 0; corner < 4; ++corner)
        sums[channel] += weights[corner] * Pixel::channel(corners[corner], channel);
    }
    return sums;
  }

  Plane source;
  Walk walk;
  kvr_sqc_ResampleAxis axisY;
  int32_t lastColumn, lastRow, toRight;
};

template <class Pixel>
constexpr auto storeMix =
    [](uint8_t* out, const Channels<Pixel::kChannels>& sums, const uint8_t*) { Pixel::store(out, sums, kWeightShift); };

// The target is passed apart from the job so that the RGB565 routines can draw into a decimated
// plane. A null target is refused even if the rectangle is empty.
template <class Sampler, class Write>
LibraryStatus drawPacked(const kvr_sqc_ResampleJob& job, const Plane& target, const Sampler& sampler, Write write) {
  if (!target.base) return kErrorArgument;
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    sampler.draw(Line(target, job.rotation, job.rect.left, y, widthOf(job.rect)), y, write);
  }
  return kOk;
}

template <class Sampler, class Write>
LibraryStatus drawPacked(const kvr_sqc_ResampleJob& job, Write write) {
  return drawPacked(job, packedPlane(job.destination), Sampler(job, packedPlane(job.source)), write);
}

// `chromaRowOf(grid, y)` is the frame row that the chroma line of row `y` is sampled at, or -1 to leave that line.
template <class Sampler, class Write, class ChromaRow>
LibraryStatus drawYuv(const kvr_sqc_ResampleJob& job, Write write, ChromaRow chromaRowOf) {
  // Must come first: the chroma loop below includes the bottom row, so it would run once even for
  // an empty rectangle.
  if (isEmpty(job.rect)) return kOk;
  const std::array sources = yuvPlanes(job.source), targets = yuvPlanes(job.destination);
  const ChromaGrid grid(job);

  const Sampler luma(job, sources[0]);
  for (int32_t y = job.rect.top; y < job.rect.bottom; ++y) {
    luma.draw(Line(targets[0], job.rotation, grid.left, y, grid.lumaCount), y, write);
    // The partner row is sampled at its own position, y + 1, not copied from row y.
    if (grid.needsPartner(y)) luma.draw(Line(targets[0], job.rotation, grid.left, y + 1, grid.lumaCount), y, write);
  }
  for (const int component : {1, 2}) {
    Sampler chroma(job, sources[component]);
    // Has to be set before any chroma line is drawn, as draw copies the walk into its closure.
    chroma.walk.repeatShift = grid.repeatShift;
    // Runs one row past the rectangle, because the chroma line of its last row may belong to the
    // row below. The row function returns -1 where nothing is due.
    for (int32_t y = job.rect.top; y <= job.rect.bottom; ++y) {
      if (const int32_t row = chromaRowOf(grid, y); row >= 0)
        chroma.draw(grid.chromaLine(targets[component], y), row, write);
    }
  }
  return kOk;
}

int32_t laterRowOfPair(const ChromaGrid& grid, int32_t y) {
  // The limit matters for the extra row that drawYuv asks about, which may lie outside the frame.
  return y <= grid.lastRow && grid.suppliesChroma(y) ? y : -1;
}

// Nearest 4:2:0 semi-planar chroma comes from every second row from the top. From an odd top that stops a line short
// of the rectangle's last row, or of an odd frame's last row just below it, and that line repeats the one before.
int32_t everySecondRow(const kvr_sqc_ResampleJob& job, int32_t y) {
  const int32_t frameBottom = frameOf(job.destination->width, job.destination->height, job.rotation).bottom;
  // With top 3 and bottom 7, rows 3 and 5 are sampled as themselves, row 6 repeats row 5, and rows
  // 4 and 7 give -1. From an even top the repeat never applies, since the rows skipped are all
  // odd.
  if ((y - job.rect.top) % 2 == 0) return y < job.rect.bottom ? y : -1;
  return y % 2 == 0 && (y == job.rect.bottom - 1 || y == frameBottom - 1) ? y - 1 : -1;
}

}  // namespace

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint8(const kvr_sqc_ResampleJob& job) {
  return drawPacked<NearestSampler>(job, copyPixel<BytePixel<1>>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint8_Bilinear(const kvr_sqc_ResampleJob& job) {
  return drawPacked<BilinearSampler<BytePixel<1>>>(job, storeMix<BytePixel<1>>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint888(const kvr_sqc_ResampleJob& job) {
  return drawPacked<NearestSampler>(job, copyPixel<BytePixel<3>>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint888_Bilinear(const kvr_sqc_ResampleJob& job) {
  return drawPacked<BilinearSampler<BytePixel<3>>>(job, storeMix<BytePixel<3>>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandRgb565(const kvr_sqc_ResampleJob& job) {
  // The full destination size stands for the decimation, so both ways in share one routine.
  return kvr_sqc_ImageSizeExpander_expandRgb565_sub(job, {job.destination->width, job.destination->height, job.mode});
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear(const kvr_sqc_ResampleJob& job) {
  return kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear_sub(
      job, {job.destination->width, job.destination->height, job.mode});
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandRgb565_sub(const kvr_sqc_ResampleJob& job,
                                                         const kvr_sqc_Decimation& decimation) {
  // Columns are limited by the valid width here, where the other nearest routines use the source's
  // whole width.
  const NearestSampler sampler(job, packedPlane(job.source), job.x.valid);
  return drawPacked(job, decimatedPlane(job.destination, job.rotation, decimation), sampler, copyPixel<Rgb565Pixel>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear_sub(const kvr_sqc_ResampleJob& job,
                                                                  const kvr_sqc_Decimation& decimation) {
  const BilinearSampler<Rgb565Pixel> sampler(job, packedPlane(job.source));
  return drawPacked(job, decimatedPlane(job.destination, job.rotation, decimation), sampler, storeMix<Rgb565Pixel>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint8888(const kvr_sqc_ResampleJob& job) {
  // Pixels are copied as four bytes without reordering, so differing component orders cannot be
  // served.
  if (job.destination->format != job.source->format) return kErrorArgument;
  return drawPacked<NearestSampler>(job, copyPixel<BytePixel<4>>);
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint8888_Bilinear(const kvr_sqc_ResampleJob& job) {
  if (job.destination->format != job.source->format || !kvr_sqc_Image_isUint8888(job.source->format))
    return kErrorArgument;
  const int32_t alpha = rgbOrderOf(job.source->format).a;
  return drawPacked<BilinearSampler<BytePixel<4>>>(
      job, [alpha](uint8_t* out, const Channels<4>& sums, const uint8_t* upperLeft) {
        BytePixel<4>::store(out, sums, kWeightShift);
        // Alpha is not interpolated. This must follow the store, which has just written a mixed
        // value to that byte.
        out[alpha] = upperLeft[alpha];
      });
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint888WithDither(const kvr_sqc_ResampleJob& job) {
  Ditherer ditherer(job.dither, job.ditherState);
  // Captured by reference because the write function is copied for every line; all pixels then go
  // through the one ditherer.
  return drawPacked<NearestSampler>(job, [&ditherer](uint8_t* out, const uint8_t* pixel) {
    // Raises plain bytes to the fixed-point scale of the bilinear sums, the form in which the
    // bilinear variant hands its pixels to the ditherer.
    const auto widened = [pixel](int channel) { return uint32_t{pixel[channel]} << kWeightShift; };
    ditherer.store(out, {widened(0), widened(1), widened(2)});
  });
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandUint888_BilinearWithDither(const kvr_sqc_ResampleJob& job) {
  Ditherer ditherer(job.dither, job.ditherState);
  return drawPacked<BilinearSampler<BytePixel<3>>>(
      job, [&ditherer](uint8_t* out, const Channels<3>& sums, const uint8_t*) { ditherer.store(out, sums); });
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandYuv(const kvr_sqc_ResampleJob& job) {
  // Only these two formats take chroma from every second row counted from the top; the others go
  // by the grid's row pairs.
  const bool semiplanar420 = isOneOf(job.source->format, kFormatYuv420Semiplanar, kFormatYvu420Semiplanar);
  return drawYuv<NearestSampler>(job, copyPixel<BytePixel<1>>, [&](const ChromaGrid& grid, int32_t y) {
    return semiplanar420 ? everySecondRow(job, y) : laterRowOfPair(grid, y);
  });
}

LibraryStatus kvr_sqc_ImageSizeExpander_expandYuv_Bilinear(const kvr_sqc_ResampleJob& job) {
  return drawYuv<BilinearSampler<BytePixel<1>>>(job, storeMix<BytePixel<1>>, laterRowOfPair);
}
