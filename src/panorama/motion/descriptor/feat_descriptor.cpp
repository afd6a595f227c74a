/*
 * Describes the surroundings of a keypoint by gradient sums in a grid that turns and scales with
 * it. calSumEdgImageO blurs the image and stores a magnitude and an angle for each inner pixel.
 * getFeat6 reads that plane twice, first for the dominant direction around the point and then to
 * fill the grid laid along it. So init comes first, then useGradient is set, then setImage is
 * called, and only then can features be taken, as many as wanted, since getFeat6 leaves the
 * descriptor unchanged. The integral images at the end are separate running sums that getFeat6
 * does not read.
 */
#include "panorama/motion/descriptor/feat_descriptor.h"

#include <cstdlib>

#include "core/point.h"
#include "panorama/motion/descriptor/descriptor_tables.h"
#include "panorama/solver/fixed_math.h"

using namespace motion;

namespace {

constexpr float kSmoothingSigma = 1.5f;
constexpr float kSmallestTap = 1.0f / 512;
constexpr float kHalfTurn = kPi;

// In units of a keypoint's size.
constexpr double kSizeToPixels = 1.0 / 1024;
// A size of 8192 is 8 pixels, which gives an orientation radius of 10 pixels, a window radius of
// 28.8 and cells 12 pixels wide.
constexpr double kOrientationRadius = 1.25;
constexpr double kWindowRadius = 3.6;
constexpr double kCellSide = 1.5;

using Histogram = std::array<float, kOrientationBins>;

// Polynomial stand-ins for hypot and atan2.
Gradient polarOf(float alongX, float alongY) {
  // Half and quarter turns bring the gradient into the first quadrant, where a and b are not
  // negative, and offset remembers the turns. For (1, -1) that gives a = b = 1 and an offset of
  // three quarters of a turn.
  const bool lowerHalf = alongY < 0;
  const float x = lowerHalf ? -alongX : alongX;
  const float y = lowerHalf ? -alongY : alongY;
  const bool leftQuarter = x < 0;
  const float a = leftQuarter ? y : x;
  const float b = leftQuarter ? -x : y;
  // Runs from 0 on one axis to 1 on the other, and the polynomial below maps it to 0 to a quarter
  // turn, with 0.5 giving an eighth. The tiny addend keeps a zero gradient from dividing zero by
  // zero.
  const float t = b / (a + b + 1e-9f);
  const float offset = kHalfTurn * lowerHalf + kHalfTurn / 2 * leftQuarter;
  // For a gradient of (3, 4) this gives about 5.02 instead of 5, and along an axis about 0.93 of
  // the true length.
  return {0.4269444f * (a + b) + 0.5073788f * std::max(a, b),
          offset + t * (0.8197536f + t * (2.2531283f - t * 1.5020854f))};
}

// The pixels off the border that lie within a square around the centre.
RectInt32 windowAround(const kvr_swp_FeatDescriptor* self, PointInt32 centre, int64_t radius) {
  // The edges are computed in 64 bits and clamped, so a centre far outside the image or a huge
  // radius cannot wrap around. The border is left out because calSumEdgImageO writes no gradient
  // there.
  const auto edge = [](int64_t position) { return saturateToInt32(position); };
  return intersection(
      {edge(centre.x - radius), edge(centre.y - radius), edge(centre.x + radius + 1), edge(centre.y + radius + 1)},
      {1, 1, self->width - 1, self->height - 1});
}

Histogram histogramAround(const kvr_swp_FeatDescriptor* self, PointInt32 centre, int64_t radius) {
  Histogram histogram{};
  const RectInt32 window = windowAround(self, centre, radius);
  for (int32_t y = window.top; y < window.bottom; ++y) {
    const Gradient* row = rowOf<Gradient>(&self->gradient, y);
    for (int32_t x = window.left; x < window.right; ++x) {
      // Keeps a disc out of the square window, so the set of pixels does not favour the diagonals.
      if (square<int64_t>(x - centre.x) + square<int64_t>(y - centre.y) > square(radius)) continue;
      const float position = row[x].angle * (kOrientationBins / (2 * kPi));
      // Each gradient is shared between two neighbouring bins: a position of 7.25 gives three
      // quarters to bin 7 and a quarter to bin 8. An angle just below the x axis can round to a
      // full turn, so the first index needs the modulo as well as the second.
      const auto bin = static_cast<uint32_t>(position);
      const float fraction = position - bin;
      histogram[bin % kOrientationBins] += (1 - fraction) * row[x].magnitude;
      histogram[(bin + 1) % kOrientationBins] += fraction * row[x].magnitude;
    }
  }
  return histogram;
}

int32_t dominantOrientation(Histogram histogram) {
  constexpr int kSmoothingPasses = 4;
  constexpr float kDegreesPerBin = float{kDegreesInTurn} / kOrientationBins;
  const auto before = [](int bin) { return (bin + kOrientationBins - 1) % kOrientationBins; };
  const auto after = [](int bin) { return (bin + 1) % kOrientationBins; };
  for (int pass = 0; pass < kSmoothingPasses; ++pass) {
    // Each pass adds up the neighbours of the previous pass, so it needs an untouched copy. The
    // sums are not divided by three, and four passes scale the whole histogram by 81.
    const Histogram old = histogram;
    for (int bin = 0; bin < kOrientationBins; ++bin) histogram[bin] = old[before(bin)] + old[bin] + old[after(bin)];
  }

  int peak = 0;
  const auto heightOfPeak = [&] { return static_cast<float>(truncateToInt32(histogram[peak])); };
  for (int bin = 1; bin < kOrientationBins; ++bin) {
    if (histogram[bin] > heightOfPeak()) peak = bin;
  }
  const float left = histogram[before(peak)];
  const float right = histogram[after(peak)];
  const float curvature = left + right - 2 * heightOfPeak();
  // The top of a parabola through the peak and its neighbours. With 60, 100 and 80 this is -10 /
  // -60, a sixth of a bin towards the higher side. A histogram without any gradient has no
  // curvature and gets no offset.
  const float offset = curvature == 0 ? 0 : (left - right) * 0.5f / curvature;
  // The half bin turns every feature alike, so it does not disturb matching.
  const int32_t degrees = truncateToInt32((peak + offset + 0.5f) * kDegreesPerBin);
  // The remainder of a negative number is negative, so a turn is added: -5 becomes 355. sumCells
  // uses the result as an index into kByDegree, which has entries 0 to 359.
  return (degrees % kDegreesInTurn + kDegreesInTurn) % kDegreesInTurn;
}

// Sums the gradients into a grid of cells that is centred on the feature and turned to its orientation.
void sumCells(const kvr_swp_FeatDescriptor* self, kvr_swp_FeatVector* feature, PointInt32 centre) {
  constexpr float kGridCentre = kCellsPerSide / 2.0f;
  constexpr float kBinsPerRadian = kBinsPerCell / (2 * kPi);
  // Has to be above zero, since the next lines divide by it. getFeat6 sees to that.
  const double size = feature->size * kSizeToPixels;
  const float theta = toRadians(feature->orientation);
  // Dividing by the cell's side in pixels makes u and v below count in cells.
  const float cosine = kByDegree<series::cos>[feature->orientation] / (kCellSide * size);
  const float sine = kByDegree<series::sin>[feature->orientation] / (kCellSide * size);
  const Point<float> exact = {static_cast<float>(feature->x) / kQ15One, static_cast<float>(feature->y) / kQ15One};

  std::array<int64_t, kFeatValueCount> sums{};
  const RectInt32 window = windowAround(self, centre, roundToInt32(size * kWindowRadius));
  for (int32_t y = window.top; y < window.bottom; ++y) {
    const Gradient* row = rowOf<Gradient>(&self->gradient, y);
    const float dy = exact.y - y;
    for (int32_t x = window.left; x < window.right; ++x) {
      // The offset runs from the pixel to the feature. At orientation 0, a pixel to the right of
      // the feature therefore has a u below the grid's centre.
      const float dx = exact.x - x;
      const float u = sine * dy + cosine * dx + kGridCentre;
      const float v = cosine * dy - sine * dx + kGridCentre;
      // This test must precede the conversion to integers, which would round a u of -0.5 to 0 and
      // put an outside pixel into the first cell.
      if (!(u >= 0 && v >= 0 && u < kCellsPerSide && v < kCellsPerSide)) continue;
      const float turn = (theta - row[x].angle) * kBinsPerRadian;
      // Angles count relative to the orientation, which makes the vector independent of rotation.
      // A gradient a quarter turn ahead gives a negative turn and lands three quarters of the way
      // through the bins. The mask folds a value that rounds up to kBinsPerCell back to 0, and
      // works only while that is a power of two.
      const int bin = static_cast<int>(turn + kBinsPerCell * (turn < 0)) & (kBinsPerCell - 1);
      const int cell = static_cast<int>(v) * kCellsPerSide + static_cast<int>(u);
      // Each magnitude loses its fraction before it is added. The 64-bit sums are limited to 32
      // bits only at the end.
      sums[cell * kBinsPerCell + bin] += static_cast<int32_t>(row[x].magnitude);
    }
  }
  std::ranges::transform(sums, feature->value.begin(), [](int64_t sum) { return saturateToInt32(sum); });
}

int32_t directionClassOf(int32_t alongX, int32_t alongY) {
  constexpr int32_t kReach = 16;
  // Scales both parts down together until they lie in -16 to 15, which roughly keeps the
  // direction: (200, -40) becomes (50, -10) and then (12, -3).
  while (std::min(alongX, alongY) < -kReach || std::max(alongX, alongY) >= kReach) {
    alongX >>= 2;
    alongY >>= 2;
  }
  const int32_t fromLeft = kvr_swp_mi_lsm_atan2(alongY, alongX) + kQ15Pi;
  // Adding half a class before the division rounds to the nearest class, and the modulo joins the
  // end of the turn to class 0.
  return (fromLeft * kOrientationBins + kQ15Pi) / (2 * kQ15Pi) % kOrientationBins;
}

LibraryStatus initZeroSums(kvr_swp_Image* sums, int64_t width, int32_t height) {
  // A width beyond 32 bits becomes the largest int32 instead of wrapping to a small one.
  KVR_TRY(kvr_swp_Image_init(sums, saturateToInt32(width), height, nullptr, kFormatInt32));
  std::fill(rowOf(sums, 0), rowOf(sums, height), 0);
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_FeatDescriptor(kvr_swp_FeatDescriptor* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  // The operator evaluates both sides, so the second image is constructed even if the first one
  // fails, and destruct can take both down.
  return kvr_swp_construct_Image(&self->integral, env) | kvr_swp_construct_Image(&self->gradient, env);
}

LibraryStatus kvr_swp_destruct_FeatDescriptor(kvr_swp_FeatDescriptor* self) {
  kvr_swp_destruct_Image(&self->integral);
  kvr_swp_destruct_Image(&self->gradient);
  clearRecord(self);
  return kOk;
}

LibraryStatus kvr_swp_FeatDescriptor_init(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* image) {
  // Only the pointer is kept, so the image must still exist when setImage makes the gradients from
  // it.
  self->image = image;
  self->width = image->width;
  self->height = image->height;
  self->params = 0;
  // Emptying the plane makes getFeat6 return kErrorState until setImage has made gradients for the
  // new image.
  return kvr_swp_Image_init(&self->gradient, 0, 0, nullptr, kFormatNone);
}

LibraryStatus kvr_swp_FeatDescriptor_setParams(kvr_swp_FeatDescriptor* self, int32_t bits) {
  // Bits add up over several calls. Only init clears them.
  self->params |= bits;
  return kOk;
}

LibraryStatus kvr_swp_FeatDescriptor_setImage(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* image) {
  if (!self->image) return kErrorState;
  if (self->useGradient) KVR_TRY(kvr_swp_FeatDescriptor_calSumEdgImageO(self, self->image));
  return hasPlanes(&self->integral) ? kOk : kvr_swp_FeatDescriptor_calcIntegralImage(&self->integral, image);
}

LibraryStatus kvr_swp_FeatDescriptor_getFeat6(const kvr_swp_FeatDescriptor* self, kvr_swp_FeatVector* out, int32_t x,
                                              int32_t y, int32_t size) {
  if (!hasPlanes(&self->gradient)) return kErrorState;
  *out = {.x = x, .y = y, .valueCount = kFeatValueCount, .valueCount2 = kFeatValueCount, .size = size};
  const auto nearestPixel = [](int64_t position) { return static_cast<int32_t>(roundShift(position, kQ15Shift)); };
  const PointInt32 centre = {nearestPixel(x), nearestPixel(y)};
  // The orientation is measured around the nearest whole pixel and must be stored before sumCells,
  // which turns its grid by it but places the grid at the exact position.
  out->orientation =
      dominantOrientation(histogramAround(self, centre, truncateToInt32(size * kSizeToPixels * kOrientationRadius)));
  if (size > 0) sumCells(self, out, centre);
  return kOk;
}

LibraryStatus kvr_swp_FeatDescriptor_calSumEdgImageO(kvr_swp_FeatDescriptor* self, const kvr_swp_Image* source) {
  if (source->width != self->width || source->height != self->height) return kErrorArgument;
  Scoped<kvr_swp_Image> smooth(self->env), scratch(self->env);
  KVR_TRY(convertToFloats(&smooth, source));
  KVR_TRY(gaussianBlur(&smooth, &smooth, GaussianKernel(kSmoothingSigma, kSmallestTap), &scratch));
  // Two floats per pixel, read and written as one Gradient.
  KVR_TRY(initFloats(&self->gradient, 2 * self->width, self->height));

  // Weights three pixels 1, 2, 1. The difference of two such sums on either side of a pixel is a
  // Sobel gradient, and after the factor of 0.25 a ramp of 10 per pixel gives 20.
  const auto across = [](const float* p, ptrdiff_t step) { return p[-step] + 2 * p[0] + p[step]; };
  const int32_t width = self->width;
  for (int32_t y = 1; y < self->height - 1; ++y) {
    const float* row = rowOf<float>(&smooth, y);
    Gradient* __restrict gradients = rowOf<Gradient>(&self->gradient, y);
    for (int32_t x = 1; x < width - 1; ++x) {
      // Stepping by width floats reaches the next row only because the rows of a float image are
      // expected to follow each other without padding.
      const float* p = row + x;
      gradients[x] = polarOf((across(p + 1, width) - across(p - 1, width)) * 0.25f,
                             (across(p + width, 1) - across(p - width, 1)) * 0.25f);
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_FeatDescriptor_calcIntegralImage(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  // The extra row and column stay zero, so a box sum needs no special case at the edges. Pixels 1,
  // 2 over 3, 4 give the rows 0 0 0, 0 1 3 and 0 4 10.
  KVR_TRY(initZeroSums(destination, source->width + 1, source->height + 1));
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* pixels = rowOf(source, y);
    const uint32_t* above = rowOf<uint32_t>(destination, y);
    uint32_t* sums = rowOf<uint32_t>(destination, y + 1);
    // Unsigned sums may wrap in a large image. The difference that gives a box sum is still right
    // as long as the box itself stays below 2 to the power of 32.
    uint32_t inRow = 0;
    for (int32_t x = 0, width = source->width; x < width; ++x) {
      inRow += pixels[x];
      sums[x + 1] = above[x + 1] + inRow;
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_FeatDescriptor_calSumEdgImage(kvr_swp_Image* destination, const kvr_swp_Image* source) {
  using Sums = std::array<uint32_t, kOrientationBins>;
  constexpr int32_t kLongerSideWeight = 72;
  constexpr int32_t kBothSidesWeight = 51;
  KVR_TRY(initZeroSums(destination, int64_t{source->width} * kOrientationBins, source->height));
  for (int32_t y = 1; y < source->height - 1; ++y) {
    // An integral image for each direction class, interleaved: every pixel holds one sum per
    // class, over all inner pixels above and to the left, itself included. Row 0 stays zero and
    // serves as the row above for row 1, and the other border pixels stay zero too.
    Sums inRow{};
    for (int32_t x = 1; x < source->width - 1; ++x) {
      const int32_t alongX = rowOf(source, y)[x + 1] - rowOf(source, y)[x - 1];
      const int32_t alongY = rowOf(source, y + 1)[x] - rowOf(source, y - 1)[x];
      // Approximates 123 to 133 times the gradient's length in integers: (1, 0) gives 123, and (3,
      // 4), of length 5, gives 288 + 357 = 645.
      inRow[directionClassOf(alongX, alongY)] += kLongerSideWeight * std::max(std::abs(alongX), std::abs(alongY)) +
                                                 kBothSidesWeight * (std::abs(alongX) + std::abs(alongY));
      std::ranges::transform(inRow, rowOf<Sums>(destination, y - 1)[x], rowOf<Sums>(destination, y)[x].begin(),
                             std::plus());
    }
  }
  return kOk;
}
