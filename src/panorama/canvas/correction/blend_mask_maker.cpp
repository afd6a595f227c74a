#include "panorama/canvas/correction/blend_mask_maker.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/kvr_swp_allocation.h"
#include "image/kvr_swp_image_uint8.h"
#include "panorama/canvas/correction/colour_sampling.h"
#include "panorama/canvas/correction/mask_filters.h"
#include "panorama/canvas/correction/seam_search.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/projection/homography.h"

using namespace canvas;

namespace {

using Maker = kvr_swp_Panorama4BlendMaskMaker;
using Still = Maker::Still;

constexpr double kSmallestOverlap = 0.01;
constexpr uint8_t kUndecidedWeight = 128;

// A protected rectangle costs as much as the worst mismatch, and can still be crossed.
constexpr uint8_t kWorstMismatchCost = 128;
constexpr uint8_t kBorderCost = 250;

// The Q15 form of a position, truncated, if that lies in a rectangle of pixels that are not negative.
std::optional<PointInt32> positionIn(const RectInt32& rect, PointReal pixels) {
  if (!(pixels.x >= rect.left && pixels.x < rect.right && pixels.y >= rect.top && pixels.y < rect.bottom))
    return std::nullopt;
  return PointInt32{static_cast<int32_t>(pixels.x * kQ15One), static_cast<int32_t>(pixels.y * kQ15One)};
}

Components colourAt(const kvr_swp_Image* image, PointInt32 pixel) {
  const uint8_t* sample = rowOf(image, pixel.y) + kComponentCount * pixel.x;
  return {sample[0], sample[1], sample[2]};
}

uint8_t mismatchCost(const Components& a, const Components& b) {
  constexpr int32_t kChromaWeight = 16;
  const int32_t mismatch = std::abs(a[0] - b[0]) + 1 + kChromaWeight * (std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
  return static_cast<uint8_t>(std::clamp<int32_t>(mismatch / 4, 1, kWorstMismatchCost));
}

// Both coordinates divided at once, each with the bits of its own division.
PointReal dividedBy(PointReal point, double divisor) {
  const simd::F64x2 quotients = simd::F64x2{point.x, point.y} / divisor;
  return {quotients[0], quotients[1]};
}

bool isSolid(const Still& still, PointInt32 pixel) {
  return std::ranges::any_of(still.solidRects,
                             [pixel](const RectInt32& rect) { return contains(rect, pixel.x, pixel.y); });
}

LibraryStatus initLike(kvr_swp_Image* image, const kvr_swp_Image* model) {
  return kvr_swp_Image_init(image, model->width, model->height, nullptr, model->format);
}

LibraryStatus blurSource(const Maker* self, kvr_swp_Image* blurred, const Still& still, kvr_swp_Env* scratch) {
  constexpr int32_t kBoxSide = 5;
  KVR_TRY(initLike(blurred, &still.source));
  return kvr_swp_Panorama4BlendMaskMaker_boxBlur(blurred, &still.source, kBoxSide, self->workQueue, scratch);
}

kvr_swp_Env* heapOr(kvr_swp_Env* scratch, const Maker* self) { return scratch ? scratch : self->env; }

// A done still's source stays as it is, so its blur is kept for every later still that cuts against it. Only prepare
// keeps it, before the cuts that might read it run.
LibraryStatus keepBlur(const Maker* self, Still& earlier) {
  if (!earlier.done || hasPixels(&earlier.blurred)) return kOk;
  const LibraryStatus status = blurSource(self, &earlier.blurred, earlier, self->calcScratch);
  if (status != kOk) kvr_swp_Image_init(&earlier.blurred, 0, 0, nullptr, kFormatNone);
  return status;
}

// Whether some point of a grid cell of the mesh may map into `usable`, a rectangle of reduced pixels. A cell that lacks
// a vertex, or lies outside the grid, maps nothing. The mesh interpolates within the box of the cell's vertices and
// rounds, so a margin of two still pixels leaves nothing out.
bool mayMapInto(const kvr_swp_Panorama4WarpMesh& mesh, int64_t column, int64_t row, const RectInt32& usable,
                double scale) {
  constexpr double kMargin = 2;
  if (column < 0 || row < 0 || column >= mesh.columns - 1 || row >= mesh.rows - 1) return false;
  const PointReal* upper = mesh.vertices + row * mesh.columns + column;
  const PointReal* lower = upper + mesh.columns;
  const std::array<PointReal, 4> corners = {upper[0], upper[1], lower[0], lower[1]};
  if (!std::ranges::all_of(corners, [](PointReal vertex) { return isValid(vertex); })) return false;
  PointReal low = corners[0], high = corners[0];
  for (const PointReal vertex : corners) {
    low = {std::min(low.x, vertex.x), std::min(low.y, vertex.y)};
    high = {std::max(high.x, vertex.x), std::max(high.y, vertex.y)};
  }
  return high.x + kMargin >= usable.left * scale && low.x - kMargin < usable.right * scale &&
         high.y + kMargin >= usable.top * scale && low.y - kMargin < usable.bottom * scale;
}

// The mesh's mapping of the points that lie in one grid cell whose vertices are all valid: the bits of
// kvr_swp_Panorama4WarpMesh_trans, with the cell found once for them all. A point's mix of the upper vertices and its
// mix of the lower ones depend on its column alone, and serve every row of the cell.
class CellMapping {
 public:
  struct Mixes {
    PointReal upper, lower;
  };

  CellMapping(const kvr_swp_Panorama4WarpMesh& mesh, int64_t column, int64_t row)
      : upper_(mesh.vertices + row * mesh.columns + column),
        lower_(upper_ + mesh.columns),
        within_(mesh.step - 1),
        // The step is a power of two, so that multiplying by this divides by it exactly.
        perStep_(1.0 / mesh.step) {}

  Mixes mixesAt(int32_t x) const {
    const double across = (x & within_) * perStep_;
    const auto mix = [](PointReal a, PointReal b, double share) { return a * (1 - share) + b * share; };
    return {mix(upper_[0], upper_[1], across), mix(lower_[0], lower_[1], across)};
  }

  // The row's share of the lower vertices.
  double downAt(int32_t y) const { return (y & within_) * perStep_; }

  static std::optional<PointInt32> mapped(const Mixes& mixes, double down) {
    const PointReal mapped = mixes.upper * (1 - down) + mixes.lower * down;
    if (!(std::abs(mapped.x) + std::abs(mapped.y) < INT32_MAX)) return std::nullopt;
    return PointInt32{static_cast<int32_t>(mapped.x + std::copysign(0.5, mapped.x)),
                      static_cast<int32_t>(mapped.y + std::copysign(0.5, mapped.y))};
  }

 private:
  const PointReal* upper_;
  const PointReal* lower_;
  int32_t within_;
  double perStep_;
};

// The blurs are made on the costs' heap.
LibraryStatus measureCosts(const Maker* self, kvr_swp_Image* costs, const Still& still, const Still& earlier,
                           const kvr_swp_Panorama4WarpMesh* mesh) {
  Scoped<kvr_swp_Image> blurred(costs->env), blurredHere(costs->env);
  KVR_TRY(blurSource(self, &blurred, still, costs->env));
  if (!hasPixels(&earlier.blurred)) KVR_TRY(blurSource(self, &blurredHere, earlier, costs->env));
  const kvr_swp_Image* blurredEarlier = hasPixels(&earlier.blurred) ? &earlier.blurred : &blurredHere;

  // The seam keeps this far inside the earlier still, which leaves room for its ramp.
  constexpr int32_t kMargin = 4;
  const RectInt32 usable = {kMargin, kMargin, earlier.source.width - kMargin - 1, earlier.source.height - kMargin - 1};
  const RectInt32 interior = {1, 1, costs->width - 1, costs->height - 1};
  const double scale = self->scale;
  const auto costAt = [&](PointInt32 pixel, std::optional<PointInt32> mapped) -> uint8_t {
    if (!mapped) return 0;
    const std::optional<PointInt32> position = positionIn(usable, dividedBy(toReal(*mapped), scale));
    if (!position) return 0;
    if (isSolid(still, pixel) || isSolid(earlier, pixelOf(*position))) return kWorstMismatchCost;
    if (!contains(interior, pixel.x, pixel.y)) return kBorderCost;
    return mismatchCost(colourAt(&blurred, pixel), interpolateColour(blurredEarlier, *position));
  };
  // The pixels of a grid cell that maps nowhere near `usable` cost nothing, and are not mapped one by one. A pixel
  // column's mesh position, and so its grid column, is the same in every row, and a pixel row's in every column: each
  // is found once, with the end of the run of pixel columns that share its grid column, and the rows are taken in
  // bands that share a grid row.
  const auto gridIndex = [mesh](int32_t at, int32_t origin) { return (int64_t{at} - origin) >> mesh->stepShift; };
  const int32_t width = costs->width, height = costs->height;
  const kvr_swp_Scratch<int32_t> lines(costs->env, 2 * (int64_t{width} + height));
  if (!lines) return kErrorMemory;
  const std::span<int32_t> meshXs = lines.first(width), runEnds = lines.subspan(width, width);
  const std::span<int32_t> meshYs = lines.subspan(2 * int64_t{width}, height), bandTops = lines.last(height);
  for (int32_t x = 0; x < width; ++x) meshXs[x] = truncated(toReal({x, 0}) * scale).x;
  for (int32_t y = 0; y < height; ++y) meshYs[y] = truncated(toReal({0, y}) * scale).y;
  const auto columnOf = [&](int32_t x) { return gridIndex(meshXs[x], mesh->origin.x); };
  const auto gridRowOf = [&](int32_t y) { return gridIndex(meshYs[y], mesh->origin.y); };
  for (int32_t x = width - 1; x >= 0; --x)
    runEnds[x] = x + 1 < width && columnOf(x + 1) == columnOf(x) ? runEnds[x + 1] : x + 1;
  // A band of rows is short enough that a fine scale still leaves the work queue many of them.
  constexpr int32_t kMostBandRows = 16;
  int32_t bands = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (y == 0 || gridRowOf(y) != gridRowOf(y - 1) || y - bandTops[bands - 1] == kMostBandRows) bandTops[bands++] = y;
  }
  kvr_swp_Pel_forEach(self->workQueue, bands, [&](int32_t band) {
    constexpr int32_t kChunk = 16;  // Columns whose mixes are kept at once.
    const int32_t top = bandTops[band], bottom = band + 1 < bands ? bandTops[band + 1] : height;
    const int64_t gridRow = gridRowOf(top);
    for (int32_t x = 0; x < width;) {
      const int32_t end = runEnds[x];
      const int64_t column = columnOf(x);
      if (!mayMapInto(*mesh, column, gridRow, usable, scale)) {
        for (int32_t y = top; y < bottom; ++y) std::fill(rowOf(costs, y) + x, rowOf(costs, y) + end, 0);
        x = end;
        continue;
      }
      const CellMapping cell(*mesh, column, gridRow);
      for (int32_t first = x; first < end; first += kChunk) {
        const int32_t count = std::min(kChunk, end - first);
        std::array<CellMapping::Mixes, kChunk> mixes;
        for (int32_t i = 0; i < count; ++i) mixes[i] = cell.mixesAt(meshXs[first + i]);
        for (int32_t y = top; y < bottom; ++y) {
          const double down = cell.downAt(meshYs[y]);
          uint8_t* row = rowOf(costs, y) + first;
          for (int32_t i = 0; i < count; ++i) row[i] = costAt({first + i, y}, CellMapping::mapped(mixes[i], down));
        }
      }
      x = end;
    }
  });
  return kOk;
}

// Grows a ramp from the seam into the far side. No weight ever rises.
void lowerMask(kvr_swp_Image* mask, kvr_swp_Image* marks, kvr_swp_Image* scratch) {
  constexpr int kRampWidth = 4;
  for (int pass = 0; pass < kRampWidth; ++pass) {
    kvr_swp_Panorama4BlendMaskMaker_blurMax(scratch, marks);
    std::swap(scratch, marks);
  }
  for (int32_t y = 0; y < mask->height; ++y) {
    uint8_t* row = rowOf(mask, y);
    std::transform(row, row + mask->width, rowOf(marks, y), row, [](uint8_t a, uint8_t b) { return std::min(a, b); });
  }
}

// Whether the pixels `first` to `last` of a row all map outside `bounds`: the motion takes the segment between their
// centres to the segment between the ends' images, where it keeps in front of the camera, and a segment whose ends lie
// beyond the same side of a rectangle lies beyond it all. A pixel's margin allows for the rounding.
bool mapsOutside(const kvr_swp_Mvec8Real& motion, int32_t y, int32_t first, int32_t last, const RectInt32& bounds) {
  constexpr double kMargin = 1;
  const Projected from = project(motion, PointReal{first + 0.5, y + 0.5});
  const Projected to = project(motion, PointReal{last + 0.5, y + 0.5});
  if (!(from.depth > 0 && to.depth > 0)) return false;
  const PointReal a = from.point(), b = to.point();
  return std::max(a.x, b.x) < bounds.left - kMargin || std::min(a.x, b.x) >= bounds.right + kMargin ||
         std::max(a.y, b.y) < bounds.top - kMargin || std::min(a.y, b.y) >= bounds.bottom + kMargin;
}

// Makes the still's copy look like the panorama will, so that later seams are cut against that.
void preBlend(kvr_swp_Pel* workQueue, Still& still, const Still& earlier, const kvr_swp_Mvec8Real motion) {
  constexpr int32_t kFullWeight = 255;
  constexpr int32_t kRun = 16;  // Pixels whose run is first tested as one.
  constexpr PointReal kRounding = {0.5 / kQ15One, 0.5 / kQ15One};
  const kvr_swp_Image* other = &earlier.source;
  const RectInt32 bounds = boundsOf(other);
  const RectInt32 interpolable = {0, 0, other->width - 1, other->height - 1};
  const int32_t width = still.source.width;
  kvr_swp_Pel_forEach(workQueue, still.source.height, [&](int32_t y) {
    // Local copies, which the samples written cannot alias, so that they are not read again for each pixel.
    const kvr_swp_Mvec8Real mapping = motion;
    const kvr_swp_Image source = *other;
    const uint8_t* weights = rowOf(&still.mask, y);
    uint8_t* samples = rowOf(&still.source, y);
    for (int32_t first = 0; first < width; first += kRun) {
      const int32_t end = std::min(first + kRun, width);
      if (mapsOutside(mapping, y, first, end - 1, bounds)) continue;
      for (int32_t x = first; x < end; ++x) {
        const std::optional<PointInt32> position =
            positionIn(bounds, project(mapping, PointReal{x + 0.5, y + 0.5}).point() + kRounding);
        if (!position) continue;
        const PointInt32 pixel = pixelOf(*position);
        const Components colour =
            contains(interpolable, pixel.x, pixel.y) ? interpolateColour(&source, *position) : colourAt(&source, pixel);
        const int32_t weight = weights[x];
        uint8_t* sample = samples + x * kComponentCount;
        for (int channel = 0; channel < kComponentCount; ++channel) {
          const int32_t sum = (kFullWeight - weight) * colour[channel] + weight * sample[channel];
          sample[channel] = static_cast<uint8_t>((sum + divideUp(kFullWeight, 2)) / kFullWeight);
        }
      }
    }
  });
}

// The box of the pixels that have a cost. A solid rectangle changes no cost outside it.
RectInt32 reachOf(const kvr_swp_Image* costs) {
  RectInt32 reach = kBoxOfNothing;
  for (int32_t y = 0; y < costs->height; ++y) {
    const std::span<const uint8_t> row(rowOf(costs, y), costs->width);
    const auto first = std::ranges::find_if(row, [](uint8_t cost) { return cost != 0; });
    if (first == row.end()) continue;
    const auto last = std::ranges::find_if(row.rbegin(), row.rend(), [](uint8_t cost) { return cost != 0; });
    reach = boundingBox(reach,
                        {static_cast<int32_t>(first - row.begin()), y, static_cast<int32_t>(row.rend() - last), y + 1});
  }
  return reach;
}

// What the cut needs only while it is made comes from `scratch`. Adds to `reach`, if it is not null, where the costs
// lie. Starts `beside`, if it is not null, once the costs are measured.
LibraryStatus cutAgainst(const Maker* self, const Maker::Cut& cut, kvr_swp_Env* scratch, RectInt32* reach = nullptr,
                         kvr_swp_Panorama4BesideTheSearch* beside = nullptr) {
  KVR_TRY(cut.status);
  Still& still = self->images[cut.still];
  const Still& earlier = self->images[cut.earlier];
  Scoped<kvr_swp_Image> costs(scratch), marks(scratch);
  KVR_TRY(initLike(&costs, &still.mask));
  KVR_TRY(initLike(&marks, &still.mask));
  KVR_TRY(measureCosts(self, &costs, still, earlier, &cut.mesh));
  if (reach) *reach = boundingBox(*reach, reachOf(&costs));

  if (beside) beside->startOnce();
  const LibraryStatus status = searchSeam(&marks, &costs);
  if (status != kOk) return status == kErrorNotFound ? kOk : status;
  lowerMask(&still.mask, &marks, &costs);
  preBlend(self->workQueue, still, earlier, shrunk(cut.motion, self->scale));
  return kOk;
}

// Whether the still overlaps the earlier one, and if so its motion and mesh towards it. The mesh must be destructed.
bool readCut(const Maker* self, Maker::Cut* cut, int32_t index, int32_t earlier) {
  const uint32_t id = self->images[index].id, earlierId = self->images[earlier].id;
  if (kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(self->store, id, earlierId) < kSmallestOverlap)
    return false;
  *cut = {index, earlier, kOk};
  kvr_swp_construct_Panorama4WarpMesh(&cut->mesh, self->env);
  cut->status = kvr_swp_Panorama4CorrespondenceManager_getMvec(self->store, &cut->motion, id, earlierId);
  if (cut->status == kOk) {
    cut->status =
        kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(self->store, &cut->mesh, id, earlierId, self->workQueue);
  }
  return true;
}

void dropUncut(Still& still) {
  for (kvr_swp_Image* image : {&still.uncutSource, &still.uncutMask})
    kvr_swp_Image_init(image, 0, 0, nullptr, kFormatNone);
}

// The cuts made ahead are undone if a solid rectangle has come since, which they should have kept off.
LibraryStatus undoCutsAhead(Still& still) {
  if (!hasPixels(&still.uncutSource)) return kOk;
  const std::span<const RectInt32> added(still.solidRects.begin() + still.uncutRects, still.solidRects.end());
  LibraryStatus status = kOk;
  if (std::ranges::any_of(added,
                          [&](const RectInt32& rect) { return !isEmpty(intersection(rect, still.uncutReach)); })) {
    status = kvr_swp_Image_copy(&still.source, &still.uncutSource) | kvr_swp_Image_copy(&still.mask, &still.uncutMask);
    still.cutCount = 0;
  }
  dropUncut(still);
  return status;
}

LibraryStatus prepareStill(Maker* self, int32_t index) {
  LibraryStatus status = undoCutsAhead(self->images[index]);
  for (int32_t earlier = self->images[index].cutCount; earlier < index; ++earlier) {
    Maker::Cut cut;
    if (!readCut(self, &cut, index, earlier)) continue;
    if (cut.status == kOk) cut.status = keepBlur(self, self->images[earlier]);
    if (const LibraryStatus added = kvr_swp_ArrayList_add(&self->cuts, &cut); added != kOk) {
      kvr_swp_destruct_Panorama4WarpMesh(&cut.mesh);
      status |= added;
    }
  }
  self->images[index].prepared = true;
  return status;
}

bool isToBeCut(const Still& still) { return still.enabled && !still.done; }

LibraryStatus dropCuts(Maker* self) {
  for (Maker::Cut& cut : self->cuts) kvr_swp_destruct_Panorama4WarpMesh(&cut.mesh);
  for (Still& still : self->images) still.prepared = false;
  return kvr_swp_ArrayList_clear(&self->cuts);
}

void destructStill(Still& still) {
  kvr_swp_destruct_Image(&still.source);
  kvr_swp_destruct_Image(&still.mask);
  kvr_swp_destruct_Image(&still.blurred);
  kvr_swp_destruct_Image(&still.uncutSource);
  kvr_swp_destruct_Image(&still.uncutMask);
  kvr_swp_destruct_ArrayList(&still.solidRects);
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4BlendMaskMaker(Maker* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_List(&self->images, env) | kvr_swp_construct_List(&self->cuts, env);
}

LibraryStatus kvr_swp_destruct_Panorama4BlendMaskMaker(Maker* self) {
  kvr_swp_Panorama4BlendMaskMaker_memClear(self);
  return kvr_swp_destruct_ArrayList(&self->images) | kvr_swp_destruct_ArrayList(&self->cuts);
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_memClear(Maker* self) {
  const LibraryStatus status = dropCuts(self);
  std::ranges::for_each(self->images, destructStill);
  return status | kvr_swp_ArrayList_clear(&self->images);
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_init(Maker* self, const kvr_swp_Panorama4CorrespondenceManager* store,
                                                   double scale) {
  self->store = store;
  self->scale = scale;
  return kvr_swp_Panorama4BlendMaskMaker_memClear(self);
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_addImage(Maker* self, uint32_t id, const kvr_swp_Image* image) {
  if (image->format != kFormatYuv444Yuv || isEmpty(boundsOf(image))) return kOk;
  if (std::max(image->width, image->height) >= kPositionLimit) return kErrorArgument;
  Still still = {id, true, false, false, 0};
  kvr_swp_construct_Image(&still.source, self->env);
  kvr_swp_construct_Image(&still.mask, self->env);
  kvr_swp_construct_Image(&still.blurred, self->env);
  kvr_swp_construct_Image(&still.uncutSource, self->env);
  kvr_swp_construct_Image(&still.uncutMask, self->env);
  kvr_swp_construct_List(&still.solidRects, self->env);
  ScopeExit unwind([&] { destructStill(still); });

  KVR_TRY(kvr_swp_Image_initSubImage(&still.source, image, 0, 0, image->width, image->height));
  KVR_TRY(kvr_swp_Image_init(&still.mask, image->width, image->height, nullptr, kFormatUint8));
  kvr_swp_ImageUint8_clear(&still.mask, kUndecidedWeight);
  KVR_TRY(kvr_swp_ArrayList_add(&self->images, &still));
  unwind.dismiss();
  return kOk;
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_addSolidRect(Maker* self, uint32_t id, const RectInt32* rect) {
  Still* still = findById(self->images, id);
  if (!still) return kOk;
  const auto [left, top] = truncated(toReal({rect->left, rect->top}) / self->scale);
  const auto [right, bottom] = truncated(toReal({rect->right, rect->bottom}) / self->scale);
  // A face at the edge of the still keeps the part of it that the still shows.
  const RectInt32 reduced = intersection({left, top, right, bottom}, boundsOf(&still->source));
  return isEmpty(reduced) ? kOk : kvr_swp_ArrayList_add(&still->solidRects, &reduced);
}

void kvr_swp_Panorama4BlendMaskMaker_setEnabled(Maker* self, uint32_t id, bool enabled) {
  if (Still* still = findById(self->images, id)) still->enabled = enabled;
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_prepare(Maker* self) {
  LibraryStatus status = kOk;
  for (int32_t index = 0; index < self->images.size; ++index) {
    if (isToBeCut(self->images[index]) && !self->images[index].prepared) status |= prepareStill(self, index);
  }
  return status;
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_calc(Maker* self, kvr_swp_Panorama4BesideTheSearch* beside) {
  LibraryStatus status = kOk;
  for (int32_t index = 0; index < self->images.size; ++index) {
    Still& still = self->images[index];
    if (!isToBeCut(still)) continue;
    if (!still.prepared) status |= prepareStill(self, index);
    // Each still's cuts lie together, from the earliest still on.
    for (const Maker::Cut& cut : self->cuts) {
      if (cut.still == index) status |= cutAgainst(self, cut, heapOr(self->calcScratch, self), nullptr, beside);
    }
    still.cutCount = index;
    still.done = true;
  }
  return status | dropCuts(self);
}

LibraryStatus kvr_swp_Panorama4BlendMaskMaker_cutBefore(Maker* self, uint32_t id, uint32_t laterId) {
  Still* still = findById(self->images, id);
  const Still* later = findById(self->images, laterId);
  if (!still || !later || later >= still || still->done) return kOk;
  const auto index = static_cast<int32_t>(still - self->images.begin());
  const auto end = static_cast<int32_t>(later - self->images.begin());
  if (!hasPixels(&still->uncutSource)) {
    if (kvr_swp_Image_copy(&still->uncutSource, &still->source) != kOk ||
        kvr_swp_Image_copy(&still->uncutMask, &still->mask) != kOk) {
      dropUncut(*still);
      return kOk;
    }
    still->uncutRects = static_cast<int32_t>(still->solidRects.size);
    still->uncutReach = kBoxOfNothing;
  }
  LibraryStatus status = kOk;
  for (int32_t earlier = still->cutCount; earlier < end; ++earlier) {
    Maker::Cut cut;
    if (!readCut(self, &cut, index, earlier)) continue;
    status |= cutAgainst(self, cut, heapOr(self->cutBeforeScratch, self), &still->uncutReach);
    kvr_swp_destruct_Panorama4WarpMesh(&cut.mesh);
  }
  still->cutCount = std::max(still->cutCount, end);
  return status;
}

int64_t kvr_swp_Panorama4BlendMaskMaker_getCutScratchSize(int32_t width, int32_t height) {
  // A cut holds its costs and marks, one byte a pixel each, beside either two blurs of three and the third that makes
  // them (about 9.4 bytes a pixel), or the search's ringed grid of 6 and its queue of 8 bytes a way, which needs half
  // as much again while it grows. 12 bytes a pixel leave the queue room for a way in three pixels, and the blocks'
  // headers room of their own. The colour corrector's workspaces, 2 bytes a pixel for each still, come between cuts.
  constexpr int64_t kBytesPerPixel = 12, kHeadroom = 64 << 10;
  return kBytesPerPixel * (int64_t{std::max(width, 0)} + 2) * (std::max(height, 0) + 2) + kHeadroom;
}

const kvr_swp_Image* kvr_swp_Panorama4BlendMaskMaker_getMask(const Maker* self, uint32_t id) {
  const Still* still = findById(self->images, id);
  return still ? &still->mask : nullptr;
}
