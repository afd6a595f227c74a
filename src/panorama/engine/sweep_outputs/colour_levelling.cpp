// Part of the sweep's perturbation pass (panorama/engine/sweep_outputs/perturbation.h).
// Levels the colours of a sweep's stills: first one offset for each still, then a smooth map of what difference is
// left. Both are worked out on small copies.
#include "core/kvr_swp_integer.h"
#include "image/kvr_swp_image_int32.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/engine/sweep_outputs/perturbation.h"
#include "panorama/engine/sweep_outputs/placement.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using canvas::Components;
using canvas::kComponentCount;
using engine::Motion;

constexpr int32_t kSmallestReduction = 4;
// The reduction is the shorter side divided by this, but at least kSmallestReduction. Stills of
// 4000 x 3000 are reduced 25 times to 160 x 120, and stills of 320 x 240 four times to 80 x 60,
// not twice.
constexpr int32_t kCopySide = 120;  // The shorter side of the copy of a large still.
constexpr double kSmallestOverlap = 0.1;

constexpr int32_t kOffsetPasses = 1000;
constexpr double kOffsetRate = 0.1;
constexpr int32_t kLargestRateDivisor = 30;

// While differences are gathered, a map value counts them in its low bits. Above those it sums them in Q8, each with a
// bias that keeps the sum positive.
constexpr int32_t kCountMask = 0x7F;
constexpr int kSumShift = 8;
constexpr int32_t kBias = 256;
constexpr int32_t kWholeWay = 1 << kSumShift, kHalfWay = kWholeWay / 2;
constexpr int32_t kLargestDifference = 32;  // A larger one is another object, not another exposure.
constexpr int kBlurCount = 6;

struct Copy {
  kvr_swp_Image image;  // YUV444_YUV, with the chromas in the still's order.
  Motion motion;
  // `offset` is the correction found so far, in sample values. `pull` sums what the pairs ask for
  // within one pass and is back at 0 when the pass ends.
  Vector3 offset, pull;
};

// Indices into the copies, and the mean of each component over the shared pixels, measured before
// any offset is applied.
struct PairMeans {
  int32_t first, second;
  Vector3 ofFirst, ofSecond;
};

uint8_t* pixelAt(const kvr_swp_Image& image, int32_t x, int32_t y) { return rowOf(&image, y) + kComponentCount * x; }

// Calls `visit(x, y, pixel of a, pixel of b)` for each pixel of `a` that `b` shows too, if those are enough.
template <class Visit>
void forEachSharedPixel(const Copy& a, const Copy& b, Visit visit) {
  const Motion motion = engine::between(a.motion, b.motion);
  // Below a tenth of overlap nothing is visited, so callers must cope with no call at all.
  if (engine::overlapOf({a.image.width, a.image.height, 0}, motion) < kSmallestOverlap) return;
  for (int32_t y = 0; y < a.image.height; ++y) {
    for (int32_t x = 0; x < a.image.width; ++x) {
      const PointInt32 there = solver::mappedPixel(motion, {x, y});
      if (contains(boundsOf(&b.image), there.x, there.y))
        visit(x, y, pixelAt(a.image, x, y), pixelAt(b.image, there.x, there.y));
    }
  }
}

// Relies on the order of the values in ImageFormat. Stills in other formats get the offset but no
// map.
bool takesMaps(ImageFormat format) { return isBetween(format, kFormatYuv422Planar, kFormatYuv444Yuv); }

// Adds a map to one component of an image `reduction` times its size. Pixels that share their chroma share a map value.
void addMap(kvr_swp_Image* image, int component, const kvr_swp_Image& map, int32_t reduction) {
  const FormatLayout& format = layoutOf(image->format);
  // With fewer planes than components, the last plane holds the remaining ones side by side, and
  // `component - plane` is the byte within a group. With two planes, component 2 is byte 1 of
  // plane 1; with one plane, it is byte 2 of plane 0.
  const int plane = std::min(component, format.planeCount - 1);
  const PlaneLayout layout = format.plane[plane];
  const int64_t step = kQ15One / reduction;
  // With a reduction of 4 the step is 8192. Pixel 7 with a granule shift of 1 becomes 6, and 6 *
  // 8192 >> 15 gives cell 1. The limit serves sides that the reduction does not divide: 1010
  // pixels have 252 cells, and pixel 1009 would ask for cell 252. The product needs 64 bits, as it
  // passes 31 bits at pixel 65536 when the reduction is 1.
  const auto cellOf = [step](int32_t pixel, int granuleShift, int32_t cells) {
    return static_cast<int32_t>(std::min<int64_t>((pixel & -(1 << granuleShift)) * step >> kQ15Shift, cells - 1));
  };
  const int64_t rows = layout.rows(image->height), groups = layout.rowBytes(image->width) / layout.groupBytes;
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t* offsets = rowOf<int32_t>(&map, cellOf(y << layout.shiftY, format.granuleShiftY, map.height));
    uint8_t* samples = rowOf(image, y, plane) + (component - plane);
    for (int32_t x = 0; x < groups; ++x) {
      uint8_t& sample = samples[x * layout.groupBytes];
      sample = clampToByte(sample + offsets[cellOf(x << layout.shiftX, format.granuleShiftX, map.width)]);
    }
  }
}

template <class Change>
void changeEach(kvr_swp_Image* map, Change change) {
  for (int32_t y = 0; y < map->height; ++y) {
    for (int32_t& value : std::span(rowOf<int32_t>(map, y), map->width)) value = change(value);
  }
}

// In Q15, with a half added for the rounding to come.
int32_t meanOfGathered(int32_t value) {
  const int32_t count = value & kCountMask;
  return count == 0 ? 0 : (value >> kSumShift) * (kQ15One / count) - kBias * kQ15One + kQ15Half;
}

class Leveller {
 public:
  explicit Leveller(Sweep* sweep)
      : sweep_(sweep),
        reduction_(std::max(std::min(sweep->frameWidth, sweep->frameHeight) / kCopySide, kSmallestReduction)),
        copies_(sweep->env),
        means_(sweep->env),
        temporary_(sweep->env) {
    // The maps are constructed here, not in makeCopies, because the destructor destructs them
    // whichever step has failed.
    for (kvr_swp_Image& map : maps_) kvr_swp_construct_Image(&map, sweep->env);
  }
  ~Leveller() {
    for (Copy& copy : copies_) kvr_swp_destruct_Image(&copy.image);
    for (kvr_swp_Image& map : maps_) kvr_swp_destruct_Image(&map);
  }

  LibraryStatus run() {
    kvr_swp_Panorama4ImageFunc_getFuncTable(&kernels_, sweep_->format, kSamplingDefault, sweep_->rotation);
    // Checked before any still has been touched.
    if (!kernels_.reduceToYuv444 || !kernels_.addColorOffset) return kErrorUnsupported;
    KVR_TRY(makeCopies());
    KVR_TRY(measurePairs());
    findOffsets();
    // The copies take their offsets before any map is gathered, so the maps hold only what the
    // offsets leave over. The stills are then corrected in index order, which gatherDifferences
    // counts on.
    for (Copy& copy : copies_) addOffset(&copy);
    for (int32_t index = 0; index < copies_.size; ++index) KVR_TRY(correct(index));
    return kOk;
  }

 private:
  LibraryStatus makeCopies() {
    const int32_t width = sweep_->frameWidth / reduction_, height = sweep_->frameHeight / reduction_;
    if (width < 1 || height < 1) return kErrorArgument;
    for (int32_t index = 0; index < sweep_->selected.size; ++index) {
      Copy copy = {};
      KVR_TRY(engine::frameMotionOf(*sweep_, &copy.motion, index));
      copy.motion = engine::shrunk(copy.motion, reduction_);
      kvr_swp_construct_Image(&copy.image, sweep_->env);
      // The list takes the image while it is still empty, and the pixels are made in the list's
      // own entry. The destructor thus finds them after any later failure.
      KVR_TRY(kvr_swp_ArrayList_add(&copies_, &copy));
      KVR_TRY(kvr_swp_Image_init(&copies_.back().image, width, height, nullptr, kFormatYuv444Yuv));
      KVR_TRY(engine::withStill(sweep_, sweep_->selected[index].id, [&](const kvr_swp_Image* still) {
        return kernels_.reduceToYuv444(&copies_.back().image, still, reduction_);
      }));
    }
    for (kvr_swp_Image& map : maps_) KVR_TRY(kvr_swp_Image_init(&map, width, height, nullptr, kFormatInt32));
    return kvr_swp_Image_init(&temporary_, width, height, nullptr, kFormatInt32);
  }

  LibraryStatus measurePairs() {
    for (int32_t first = 0; first < copies_.size; ++first) {
      for (int32_t second = first + 1; second < copies_.size; ++second) {
        PairMeans pair = {first, second, {}, {}};
        int32_t count = 0;
        forEachSharedPixel(copies_[first], copies_[second], [&](int32_t, int32_t, const uint8_t* a, const uint8_t* b) {
          std::transform(a, a + kComponentCount, pair.ofFirst.begin(), pair.ofFirst.begin(), std::plus());
          std::transform(b, b + kComponentCount, pair.ofSecond.begin(), pair.ofSecond.begin(), std::plus());
          ++count;
        });
        // Without a shared pixel the sum and the count are both 0, and skipping the pair avoids
        // dividing by that count. A pair whose first still has only zeros there is skipped too.
        if (pair.ofFirst[0] == 0) continue;
        for (int component = 0; component < kComponentCount; ++component) {
          pair.ofFirst[component] /= count;
          pair.ofSecond[component] /= count;
        }
        KVR_TRY(kvr_swp_ArrayList_add(&means_, &pair));
      }
    }
    return kOk;
  }

  // Each pair pulls its two stills towards their middle, in ever smaller steps.
  void findOffsets() {
    for (int32_t pass = 0; pass < kOffsetPasses; ++pass) {
      const int32_t divisor = std::clamp(kvr_swp_isqrt(pass), 1, kLargestRateDivisor);
      for (int component = 0; component < kComponentCount; ++component) {
        for (const PairMeans& pair : means_) {
          Copy &first = copies_[pair.first], &second = copies_[pair.second];
          const double gap = (pair.ofSecond[component] + second.offset[component]) -
                             (pair.ofFirst[component] + first.offset[component]);
          first.pull[component] += gap / 2;
          second.pull[component] -= gap / 2;
        }
        for (Copy& copy : copies_)
          copy.offset[component] += kOffsetRate * std::exchange(copy.pull[component], 0) / divisor;
      }
    }
  }

  // The copy and its still both get this rounded value. With the exact one on either side, the map
  // measured on the copy would not fit the still.
  static Components wholeOffsetOf(const Copy& copy) {
    Components offset;
    std::ranges::transform(copy.offset, offset.begin(),
                           [](double value) { return std::clamp(roundToInt32(value), -UINT8_MAX, UINT8_MAX); });
    return offset;
  }

  void addOffset(Copy* copy) {
    const Components offset = wholeOffsetOf(*copy);
    for (int component = 0; component < kComponentCount; ++component) {
      // A map filled with one value lets addMap add a constant. The map has the copy's size, hence
      // the reduction of 1.
      kvr_swp_ImageInt32_clear(&temporary_, offset[component]);
      addMap(&copy->image, component, temporary_, 1);
    }
  }

  // A still meets the later ones half way, and the earlier ones, which are corrected already, all the way.
  void gatherDifferences(int32_t index) {
    for (kvr_swp_Image& map : maps_) kvr_swp_ImageInt32_clear(&map, 0);
    for (int32_t other = 0; other < copies_.size; ++other) {
      if (other == index) continue;
      // If this still has 10 and a later one 18, half of the 8 takes this one to 14. When the
      // later one's turn comes, it sees -4 at full weight and also ends at 14.
      const int32_t weight = other > index ? kHalfWay : kWholeWay;
      forEachSharedPixel(copies_[index], copies_[other], [&](int32_t x, int32_t y, const uint8_t* a, const uint8_t* b) {
        for (int component = 0; component < kComponentCount; ++component) {
          int32_t& value = rowOf<int32_t>(&maps_[component], y)[x];
          // The count stops at 127, since one more would carry out of its bits and read as 0.
          // Further stills are ignored at that pixel.
          if ((value & kCountMask) == kCountMask) continue;
          const int32_t difference = b[component] - a[component];
          // A difference that is too large is counted as 0, not left out, so it draws the mean
          // towards no change.
          value += (std::abs(difference) <= kLargestDifference ? difference * weight : 0) + (kBias << kSumShift) + 1;
        }
      });
    }
  }

  LibraryStatus correct(int32_t index) {
    gatherDifferences(index);
    for (int component = 0; component < kComponentCount; ++component) {
      kvr_swp_Image* map = &maps_[component];
      // The mean is taken before the smoothing and stays in Q15 through it, so fractions survive
      // until the shift below rounds them.
      changeEach(map, meanOfGathered);
      for (int blur = 0; blur < kBlurCount; ++blur) kvr_swp_Panorama4_perturbImage(map, map, &temporary_);
      changeEach(map, [](int32_t value) { return value >> kQ15Shift; });
      // The copy is corrected as well, since the later stills are compared with it.
      addMap(&copies_[index].image, component, *map, 1);
    }
    return engine::withStill(sweep_, sweep_->selected[index].id, [&](kvr_swp_Image* still) {
      KVR_TRY(kernels_.addColorOffset(still, wholeOffsetOf(copies_[index]).data()));
      // The still gets the same offset and then the same map as its copy, with each map value
      // spread over `reduction_` pixels a side.
      for (int component = 0; component < kComponentCount && takesMaps(still->format); ++component)
        addMap(still, component, maps_[component], reduction_);
      return kOk;
    });
  }

  Sweep* sweep_;
  int32_t reduction_;
  kvr_swp_Panorama4ImageFunc kernels_ = {};
  Scoped<kvr_swp_List<Copy>> copies_;
  Scoped<kvr_swp_List<PairMeans>> means_;
  std::array<kvr_swp_Image, kComponentCount> maps_;
  Scoped<kvr_swp_Image> temporary_;
};

}  // namespace

LibraryStatus engine::levelColours(Sweep* self) { return Leveller(self).run(); }
