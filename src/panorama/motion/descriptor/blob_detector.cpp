/*
 * Finds key points as peaks of a response over position and scale, where the response measures
 * either blobs or corners. Init converts the image to floats, clears the responses and sets the
 * size, without which a detection refuses to run. A detection blurs the work image in place, blurs
 * the result at five sigmas, and compares the responses of three neighbouring scales at a time.
 * The peaks are then sorted by strength and offered to a filter until the limit is reached. Since
 * the first blur overwrites the work image, init has to come before each detection.
 */
#include "panorama/motion/descriptor/blob_detector.h"

#include <numeric>
#include <optional>

#include "core/kvr_swp_allocation.h"
#include "core/series.h"
#include "panorama/solver/matrix3.h"

using solver::magnitude;

namespace {

constexpr float kSmallestTap = 1.0f / 2048;

// Five passes give three stacks of neighbouring scales. Blobs use the first five sigmas and
// corners the last five, so the table needs six.
constexpr int kScalesSearched = 5;
constexpr std::array kSigmas = {0.97268f, 1.226274f, 1.545008f, 1.946588f, 2.452547f, 3.090016f};
// About the ratio of one sigma to the next.
constexpr double kScaleStep = 1.2599;
constexpr int32_t kSmallestScale = 1 << kKeyPointScaleShift;
constexpr int32_t kLargestScale = 32 << kKeyPointScaleShift;

// How far a peak must lie inside the area that has responses.
constexpr int32_t kPeakMargin = 2;

// The responses at three scales in a row, and the sigma of the middle one.
struct ScaleStack {
  float at(int32_t x, int32_t y, int scale = 0) const { return rowOf<float>(images[scale + 1], y)[x]; }
  // Eight times sigma in the key points' fixed point, so a sigma of 1.226 stands for a scale of
  // about 9.81.
  int32_t keyPointScale() const { return truncateToInt32(sigma * double{8 << kKeyPointScaleShift}); }

  // The peak must be strictly greater than all 26 neighbours, so two equal pixels side by side
  // rule each other out.
  bool peaksAt(int32_t x, int32_t y) const {
    const float value = at(x, y);
    for (const int scale : {0, -1, 1}) {
      for (const int dy : {0, -1, 1}) {
        for (const int dx : {-1, 1, 0}) {
          if ((dx | dy | scale) != 0 && at(x + dx, y + dy, scale) >= value) return false;
        }
      }
    }
    return true;
  }

  std::array<const kvr_swp_Image*, 3> images;
  float sigma;
};

// Responses cover the image but for a margin, less one more row or column where that makes the far edge even.
RectInt32 responseArea(const kvr_swp_BlobDetector* self, int32_t margin) {
  // With a margin of 2, a width of 640 ends the area at 638, and a width of 641 ends it at 640.
  return {margin, margin, (self->width - margin + 1) & ~1, (self->height - margin + 1) & ~1};
}

// The determinant of the Hessian, from the second derivatives of a Gaussian over 5 by 5 pixels.
struct BlobMeasure {
  static constexpr float kFirstBlur = 1.8f;
  static constexpr int kFirstScale = 0;
  static constexpr int32_t kMargin = 2;
  static constexpr float kThreshold = 128;
  static constexpr int32_t kStrengthCap = 32768;

  // The kernels are separable: `rows` has room for three rows that are filtered down the columns first.
  static void respond(float* __restrict out, const kvr_swp_Image* image, int32_t y, const RectInt32& area, float sigma,
                      float* rows) {
    // The weights of exp(-d * d) at distances 1 and 2. The slope and curve kernels are its first
    // and second derivatives but for a constant factor.
    constexpr float kNear = series::exp(-1);
    constexpr float kFar = series::exp(-4);
    constexpr float kCurveGain = 0.9213f;
    constexpr float kTwistGain = 1.843f;
    constexpr float kCentreTerm = 0.012773f;  // Makes the curvature kernels sum to zero.
    constexpr float kResponseGain = 512;
    const auto smooth = [](const float* p, ptrdiff_t d) {
      return p[0] + kNear * (p[-d] + p[d]) + kFar * (p[-2 * d] + p[2 * d]);
    };
    const auto slope = [](const float* p, ptrdiff_t d) {
      return kNear * (p[d] - p[-d]) + 2 * kFar * (p[2 * d] - p[-2 * d]);
    };
    const auto curve = [](const float* p, ptrdiff_t d) {
      return kNear * (p[-d] + p[d]) + 7 * kFar * (p[-2 * d] + p[2 * d]) - p[0];
    };

    const int32_t width = image->width;
    const float* centre = rowOf<float>(image, y);
    float* smoothed = rows;
    float* sloped = rows + width;
    float* curved = rows + 2 * width;
    // The image width serves as the step from row to row, so rows must lie without gaps, and two
    // rows are needed above and below. All columns are filtered, because the pass along the row
    // reaches two beyond the area.
    for (int32_t x = 0; x < width; ++x) smoothed[x] = smooth(centre + x, width);
    for (int32_t x = 0; x < width; ++x) sloped[x] = slope(centre + x, width);
    for (int32_t x = 0; x < width; ++x) curved[x] = curve(centre + x, width);
    for (int32_t x = area.left; x < area.right; ++x) {
      // Without the centre term a flat area would not give zero: the curve weights add up to
      // -0.00782 and the smoothing ones to 1.77239, which times the gain makes -0.012773.
      const float xx = kCentreTerm * centre[x] + kCurveGain * curve(smoothed + x, 1);
      const float yy = kCentreTerm * centre[x] + kCurveGain * smooth(curved + x, 1);
      const float xy = kTwistGain * slope(sloped + x, 1);
      // Bright and dark blobs both give a positive value, as their two curvatures have the same
      // sign. A saddle gives a negative one and fails the threshold.
      out[x] = square(sigma) * kResponseGain * (xx * yy - xy * xy);
    }
  }

  // From (x, y) to the top of the quadratic through its neighbours in position and scale.
  static Vector3 offsetToTop(const ScaleStack& stack, int32_t x, int32_t y) {
    constexpr int kSteps[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Reads the response some steps along axis a and some across on axis b, where the axes are x,
    // y and scale. For instance at(0, 1, 2, -1) is one pixel to the right at the scale below.
    const auto at = [&](int a, int along, int b, int across) -> double {
      const auto shift = [&](int axis) { return along * kSteps[a][axis] + across * kSteps[b][axis]; };
      return stack.at(x + shift(0), y + shift(1), shift(2));
    };
    Vector3 descent;
    kvr_swp_Mvec8Real hessian{};
    for (int a = 0; a < 3; ++a) {
      // This is the negative gradient, so the inverse Hessian times it leads to the top. In one
      // dimension, values of 6, 10 and 8 give -1 and a curvature of -6, so the top lies 1/6
      // towards the 8.
      descent[a] = (at(a, -1, a, 0) - at(a, 1, a, 0)) / 2;
      for (int b = 0; b < 3; ++b) {
        hessian.m[3 * a + b] = a == b ? at(a, 1, a, 0) - 2 * stack.at(x, y) + at(a, -1, a, 0)
                                      : (at(a, 1, b, 1) - at(a, -1, b, 1) - at(a, 1, b, -1) + at(a, -1, b, -1)) / 4;
      }
    }
    return solver::transformed(solver::inverseOf(hessian).m, descent);
  }

  static std::optional<KeyPoint> describe(const ScaleStack& stack, int32_t x, int32_t y, const RectInt32& area) {
    constexpr int kMaxMoves = 3;
    constexpr double kLargestOffset = 1.5;
    // Taken at the peak itself, before any move to a neighbouring pixel.
    const int32_t strength = truncateToInt32(stack.at(x, y));
    Vector3 offset;
    for (int move = 0; move < kMaxMoves; ++move) {
      offset = offsetToTop(stack, x, y);
      if (magnitude(offset[0]) < 1 && magnitude(offset[1]) < 1) break;
      // Steps by one pixel on each axis where the top is further than that, and stays inside the
      // area so that the neighbours can still be read.
      x = std::clamp(x + (offset[0] > 1) - (offset[0] < -1), area.left, area.right - 1);
      y = std::clamp(y + (offset[1] > 1) - (offset[1] < -1), area.top, area.bottom - 1);
    }
    // The moves never change the scale, so a top that is 1.5 scales away or more is dropped here.
    if (!std::ranges::all_of(offset, [](double part) { return magnitude(part) < kLargestOffset; })) return std::nullopt;

    const auto inQ15 = [](double position, int32_t side) {
      return truncateToQ15(std::clamp<double>(position, 0, side - 1));
    };
    const double middle = stack.keyPointScale();
    // Goes in a straight line from the middle scale towards the next one. A middle of 8 with an
    // offset of 0.5 lies halfway to 10.08, at about 9.04.
    const double neighbour = offset[2] > 0 ? middle * kScaleStep : middle / kScaleStep;
    const int32_t scale = truncateToInt32(middle + magnitude(offset[2]) * (neighbour - middle));
    return KeyPoint{inQ15(x + offset[0], stack.images[0]->width), inQ15(y + offset[1], stack.images[0]->height),
                    std::clamp(scale, kSmallestScale, kLargestScale), strength};
  }
};

// Large where the gradients of 3 by 3 pixels point in more than one direction.
struct CornerMeasure {
  static constexpr float kFirstBlur = 1.25f;
  static constexpr int kFirstScale = 1;
  static constexpr int32_t kMargin = 4;
  static constexpr float kThreshold = 1024;
  static constexpr int32_t kStrengthCap = 16384;

  static void respond(float* out, const kvr_swp_Image* image, int32_t y, const RectInt32& area, float sigma,
                      float* rows) {
    constexpr float kNominalWidth = 640;
    constexpr float kEdgePenalty = 1.0f / 16;
    const int32_t width = image->width;
    // Grows with the fourth power of sigma and the square of the width. At sigma 1 it is 1/16 for
    // a width of 640 and 1/4 for 1280.
    const float gain = square(square(sigma) * width / kNominalWidth) / 16;

    // The rows still hold the sums of the previous call, and the loop below adds to them.
    std::fill_n(rows, 3 * width, 0.0f);
    for (const int dy : {-1, 0, 1}) {
      const float* row = rowOf<float>(image, y + dy);
      for (int32_t x = 1; x < width - 1; ++x) {
        const float alongX = row[x + 1] - row[x - 1];
        const float alongY = row[x + width] - row[x - width];
        rows[x] += alongX * alongX;
        rows[width + x] += alongY * alongY;
        rows[2 * width + x] += alongX * alongY;
      }
    }
    // The loop above has summed over three rows, and this sums over three columns, which makes the
    // 3 by 3 window. The steps by width in each slice pick one of the three sums.
    const auto window = [rows](int32_t index) { return rows[index - 1] + rows[index] + rows[index + 1]; };
    for (int32_t x = area.left; x < area.right; ++x) {
      const float xx = window(x), yy = window(width + x), xy = window(2 * width + x);
      // The penalty turns edges negative. With gradients in one direction only, say 100 and 0, the
      // bracket is -625, while 100 in both gives 7500.
      out[x] = truncateToInt32(gain * (xx * yy - xy * xy - kEdgePenalty * square(xx + yy)));
    }
  }

  static std::optional<KeyPoint> describe(const ScaleStack& stack, int32_t x, int32_t y, const RectInt32&) {
    constexpr int kStrengthShift = 10;
    // Corners stay on whole pixels. A response must exceed 1024 to get here, so the strength is at
    // least 1 after the shift.
    return KeyPoint{x * kQ15One, y * kQ15One, stack.keyPointScale(), truncateToInt32(stack.at(x, y)) >> kStrengthShift};
  }
};

template <class Measure>
LibraryStatus collectPeaks(const ScaleStack& stack, const RectInt32& area, kvr_swp_ArrayList* candidates) {
  for (int32_t y = area.top + kPeakMargin; y < area.bottom - kPeakMargin; ++y) {
    const float* row = rowOf<float>(stack.images[1], y);
    for (int32_t x = area.left + kPeakMargin; x < area.right - kPeakMargin; ++x) {
      // The cheap tests within the row come first and spare most pixels the full comparison across
      // scales.
      if (row[x] <= std::max({Measure::kThreshold, row[x - 1], row[x + 1]}) || !stack.peaksAt(x, y)) continue;
      if (const std::optional<KeyPoint> point = Measure::describe(stack, x, y, area)) {
        KVR_TRY(kvr_swp_ArrayList_add(candidates, &*point));
      }
    }
  }
  return kOk;
}

template <class Measure>
LibraryStatus searchScales(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* candidates) {
  // Both measures need three rows of working space, and each call to respond uses them afresh.
  const kvr_swp_Scratch<float> rows(self->env, 3 * self->width);
  if (!rows) return kErrorMemory;
  Scoped<kvr_swp_Image> blurred(self->env);
  KVR_TRY(kvr_swp_BlobDetector_gaussianBlur(self, &self->work, &self->work, Measure::kFirstBlur));

  const RectInt32 area = responseArea(self, Measure::kMargin);
  // On an odd side the area ends too near the edge for the measure's window. The responses stay zero there.
  const RectInt32 measurable = intersection(area, {0, 0, self->width - 2, self->height - 2});
  // The passes take turns with the response images, so a new pass may overwrite one that no later
  // stack needs.
  const auto responseOf = [self](int pass) { return &self->responses[pass % self->responses.size()]; };
  const float* sigmas = &kSigmas[Measure::kFirstScale];
  for (int pass = 0; pass < kScalesSearched; ++pass) {
    // Each sigma is applied to the work image and not to the previous pass, so the blurs do not
    // add up.
    KVR_TRY(kvr_swp_BlobDetector_gaussianBlur(self, &blurred, &self->work, sigmas[pass]));
    for (int32_t y = measurable.top; y < measurable.bottom; ++y) {
      Measure::respond(rowOf<float>(responseOf(pass), y), &blurred, y, measurable, sigmas[pass], rows.data());
    }
    // The first stack is complete at the third pass. Its middle scale is that of the second, and
    // the first and last scales never yield peaks themselves.
    if (pass < 2) continue;
    const ScaleStack stack = {{responseOf(pass - 2), responseOf(pass - 1), responseOf(pass)}, sigmas[pass - 1]};
    KVR_TRY(collectPeaks<Measure>(stack, area, candidates));
  }
  return kOk;
}

// Offers the peaks to accept(KeyPoint) from the strongest down, and among equals from the last found to the first.
template <class Measure>
LibraryStatus detect(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* out, int32_t limit, auto accept) {
  // The list is untyped, so its element size is checked before key points are added.
  if (out->element.size != sizeof(KeyPoint)) return kErrorArgument;
  KVR_TRY(kvr_swp_ArrayList_resize(out, 0));
  if (self->width == 0) return kErrorState;
  Scoped<kvr_swp_List<KeyPoint>> candidates(self->env);
  KVR_TRY(searchScales<Measure>(self, &candidates));
  if (candidates.size == 0) return kOk;

  const kvr_swp_Scratch<int32_t> order(self->env, candidates.size);
  if (!order) return kErrorMemory;
  std::iota(order.begin(), order.end(), 0);
  std::ranges::sort(order, std::greater(), [&](int32_t index) {
    // Strengths above the cap count as equal. For blobs, 40000 and 33000 both rank as 32768, and
    // the one found later goes first.
    return std::pair(std::min(candidates[index].strength, Measure::kStrengthCap), index);
  });
  for (const int32_t index : order) {
    // The limit is tested first, so the filter is not asked, and counts nothing, once the list is
    // full.
    if (out->size < limit && accept(candidates[index])) KVR_TRY(kvr_swp_ArrayList_add(out, &candidates[index]));
  }
  return kOk;
}

// Construction and destruction both go through here, so an image added to the detector has to be
// listed once only.
void forEachImage(kvr_swp_BlobDetector* self, auto action) {
  action(&self->work);
  action(&self->scratch);
  for (kvr_swp_Image& response : self->responses) action(&response);
}

}  // namespace

LibraryStatus kvr_swp_construct_BlobDetector(kvr_swp_BlobDetector* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  forEachImage(self, [env](kvr_swp_Image* image) { kvr_swp_construct_Image(image, env); });
  return kOk;
}

LibraryStatus kvr_swp_destruct_BlobDetector(kvr_swp_BlobDetector* self) {
  forEachImage(self, kvr_swp_destruct_Image);
  clearRecord(self);
  return kOk;
}

LibraryStatus kvr_swp_BlobDetector_init(kvr_swp_BlobDetector* self, const kvr_swp_Image* image) {
  // The size stays zero until everything below has succeeded, so that a detection after a failed
  // init returns kErrorState.
  self->width = self->height = 0;
  if (std::max(image->width, image->height) > kLargestQ15Side) return kErrorArgument;
  KVR_TRY(motion::convertToFloats(&self->work, image));
  for (kvr_swp_Image& response : self->responses) {
    KVR_TRY(motion::initFloats(&response, image->width, image->height));
    // The margins are never written by the measures but are read as neighbours of peaks, so they
    // have to hold zeros.
    std::fill(rowOf<float>(&response, 0), rowOf<float>(&response, image->height), 0.0f);
  }
  self->width = image->width;
  self->height = image->height;
  return kOk;
}

LibraryStatus kvr_swp_BlobDetector_getKeyPointList(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* out) {
  return detect<BlobMeasure>(self, out, self->maxKeypoints, [](const KeyPoint&) { return true; });
}

LibraryStatus kvr_swp_BlobDetector_getKeyPoints(kvr_swp_BlobDetector* self, kvr_swp_ArrayList* out) {
  constexpr int32_t kMaxCorners = 1024;
  constexpr int32_t kMaxCornersInCell = 32;
  constexpr int32_t kGridSide = 16;
  int32_t offered[kGridSide][kGridSide] = {};
  // Drops the fraction bits and scales to the grid. At a width of 640, x = 100 falls into column 2
  // and x = 639 into column 15, the last.
  const auto cellOf = [](int32_t position, int32_t side) { return kGridSide * (position >> kQ15Shift) / side; };
  return detect<CornerMeasure>(self, out, kMaxCorners, [&](const KeyPoint& corner) {
    // Corners arrive from the strongest down, so a cell keeps its 32 strongest, and one busy area
    // cannot use up the whole limit.
    return offered[cellOf(corner.y, self->height)][cellOf(corner.x, self->width)]++ < kMaxCornersInCell;
  });
}

// Has to allow the same image as source and destination, which is how the first blur is called.
// The scratch image is shared, so one detector cannot blur on two threads at once.
LibraryStatus kvr_swp_BlobDetector_gaussianBlur(kvr_swp_BlobDetector* self, kvr_swp_Image* destination,
                                                const kvr_swp_Image* source, float sigma) {
  return motion::gaussianBlur(destination, source, motion::GaussianKernel(sigma, kSmallestTap), &self->scratch);
}
