/*
 * Bends stills so that details in their overlaps meet. Adding a still records its place and keeps
 * a pyramid of it; calcDeform then takes the pending stills in order, measures each against its
 * overlapping neighbours, and turns the differences into a mesh that it hands to the store. A
 * still's result depends on the status and mesh of its neighbours at that moment, so the order of
 * the list matters. The one estimator is shared by all comparisons and has its pyramids swapped in
 * by hand. The store must have its size before init, and a still must be in the store before it is
 * added here.
 */
#include "panorama/canvas/correction/deformer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "core/kvr_swp_msg.h"
#include "core/kvr_swp_raw_double.h"
#include "panorama/canvas/projection/homography.h"

using namespace canvas;

namespace {

using Deformer = kvr_swp_Panorama4Deformer;
using Still = Deformer::Still;
using Neighbour = Deformer::Neighbour;
using Motion = kvr_swp_Mvec8Real;

// As a share of the still. Pairs that the store cannot relate give 0 and fall below it too.
constexpr double kSmallestOverlap = 0.1;

// One line a record in the debug log, on each deform, from the thread that deforms.
void logRecord(const kvr_swp_Env* env, int32_t index, const Still& still) {
  if (!env->debugLog) return;
  // The fixed text takes 34 characters. An index of 10, a status of at most 11 and a flag of 1
  // make 56, which leaves room for the terminator.
  constexpr int32_t kLongestLine = 64;
  char text[kLongestLine];
  kvr_swp_Msg line;
  kvr_swp_construct_Msg(&line, text, sizeof text);
  kvr_swp_Msg_sprintf(&line, "baseidx : %d  status:%d, deform_flag:%d\n", index, int{still.status}, int{still.enabled});
  env->debugLog(env->debugLogContext, text);
}

// Leaves an empty list, which measureNeighbours takes as a still that cannot be compared.
void releasePyramid(Still& still) {
  for (kvr_swp_Image& level : still.pyramid) kvr_swp_destruct_Image(&level);
  kvr_swp_ArrayList_clear(&still.pyramid);
}

// The points to follow are chosen when the still is compared, from this pyramid.
LibraryStatus keepPyramid(Deformer* self, Still& still, const kvr_swp_Image* image, const motion::ShrunkFrame& shrunk) {
  // Each level is constructed before the build starts, so that the caller can release them all if
  // it fails halfway.
  KVR_TRY(kvr_swp_ArrayList_resize(&still.pyramid, self->estimator.levelCount));
  for (kvr_swp_Image& level : still.pyramid) kvr_swp_construct_Image(&level, self->env);
  return kvr_swp_MotionEstimator_buildFramePyramid(&self->estimator, still.pyramid.begin(), image, shrunk);
}

// `placed` leads from this still to the neighbour by their places in the panorama, `measured` by
// their content. The residual goes over by the measured motion and back by the placed one: with
// shifts of 104 and 100, it moves a point by 4.
Neighbour describeNeighbour(const Deformer* self, const Still& still, int32_t index, const Motion& measured) {
  const Motion placed = product(self->images[index].global, inverseOf(still.global));
  Neighbour neighbour = {index, measured, inverseOf(placed), inverseOf(product(inverseOf(measured), placed))};

  // Both centres are taken in this still's pixels, so the midpoint and direction can be used on
  // its points directly.
  const PointReal centre = toReal({self->width / 2, self->height / 2});
  const PointReal otherCentre = toReal(project(neighbour.placedBack, centre).rounded());
  neighbour.midpoint = (centre + otherCentre) * 0.5;
  neighbour.direction = (otherCentre - centre) * 2;
  // Coincident centres have no direction, and any divisor gives them a weight of 0.5 everywhere.
  const double length = kvr_swp_RawDouble_sqrt(squaredLength(neighbour.direction));
  neighbour.rampDivisor = std::max(length, 1.0) * std::min(self->width, self->height);
  return neighbour;
}

// Refines the store's motion from the estimator's base to `other`. A doubtful result leaves the prediction in force.
LibraryStatus measurePair(Deformer* self, const Still& still, const Still& other, Motion* motion) {
  // The estimator's base must already be this still. The store's motion serves as the starting
  // state, and the images are null because both pyramids exist.
  kvr_swp_MotionEstimator* estimator = &self->estimator;
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getMvec(self->store, motion, still.id, other.id));
  KVR_TRY(kvr_swp_MotionEstimator_setState(estimator, nullptr, motion));
  estimator->currentPyramid = other.pyramid.begin();
  const LibraryStatus status = kvr_swp_MotionEstimator_addImage(estimator, nullptr);
  // Only a lack of memory ends the comparison here. After another failure the pair still becomes a
  // neighbour, and where its prediction equals the placement, it holds points where they are.
  if (ranOutOfMemory(status)) return status;

  int32_t failureCode;
  KVR_TRY(kvr_swp_MotionEstimator_getFailureCode(estimator, &failureCode));
  if (failed(status) || failureCode != 0) return kOk;
  KVR_TRY(kvr_swp_MotionEstimator_outputMvecReal(estimator, motion));
  // The store gives this for the pair in both directions from now on, so a later comparison the
  // other way starts from it.
  return kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(self->store, still.id, other.id, motion);
}

LibraryStatus measureNeighbours(Deformer* self, int32_t index) {
  Still& still = self->images[index];
  kvr_swp_MotionEstimator* estimator = &self->estimator;
  // The estimator's pointers lead into the stills' own pyramids during the loop. They are put back
  // on every way out, early returns included, or they would outlive those pyramids.
  const ScopeExit restorePyramids([estimator, base = estimator->basePyramid, current = estimator->currentPyramid] {
    estimator->basePyramid = base;
    estimator->currentPyramid = current;
  });

  // Otherwise just the earlier stills: number 3 is compared with 0, 1 and 2.
  const int32_t candidates = self->compareWithAll ? self->images.size : index;
  for (int32_t otherIndex = 0; otherIndex < candidates; ++otherIndex) {
    const Still& other = self->images[otherIndex];
    if (otherIndex == index || still.pyramid.size == 0 || other.pyramid.size == 0) continue;
    if (kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(self->store, still.id, other.id) < kSmallestOverlap)
      continue;
    // Done at the first neighbour that qualifies and not repeated, so a still without one costs no
    // base setup.
    if (estimator->basePyramid != still.pyramid.begin()) {
      estimator->basePyramid = still.pyramid.begin();
      KVR_TRY(kvr_swp_MotionEstimator_setBaseImage(estimator, nullptr));
    }
    Motion motion;
    KVR_TRY(measurePair(self, still, other, &motion));
    const Neighbour neighbour = describeNeighbour(self, still, otherIndex, motion);
    KVR_TRY(kvr_swp_ArrayList_add(&still.neighbours, &neighbour));
  }
  return kOk;
}

// The mesh reaches a still's length beyond every edge, so that it serves the neighbours too.
LibraryStatus publishMesh(Deformer* self, Still& still) {
  constexpr int32_t kStepsPerSide = 32;
  constexpr uint32_t kFinestStep = 32;
  constexpr uint32_t kCoarsestStep = 256;
  const int32_t side = std::max(self->width, self->height);
  // A power of two near a 32nd of the longer side. 4000 / 32 = 125 gives 128; 640 / 32 = 20 would
  // also give 32, the lower bound; 9000 / 32 = 281 gives 512 and is held to 256.
  const uint32_t step = std::clamp(std::bit_ceil<uint32_t>(side / kStepsPerSide), kFinestStep, kCoarsestStep);
  KVR_TRY(kvr_swp_Panorama4WarpMesh_init(&still.mesh, {-side, -side, self->width + side, self->height + side},
                                         static_cast<int32_t>(step)));
  // Filled in place. That works because a still is not among its own neighbours, so the vertices
  // being written are not read.
  KVR_TRY(kvr_swp_Panorama4Deformer_getWarpMesh(self, &still.mesh, still.id));
  return kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(self->store, still.id, &still.mesh, self->workQueue);
}

// Rises along the line from this still's centre to the neighbour's, by 1 over the length of the
// shorter side. With 480 pixels it is 0 at 240 before the midpoint, 0.5 at the midpoint and 1 at
// 240 beyond, and it goes on past both.
double weightAt(const Neighbour& neighbour, PointInt32 point) {
  const PointReal offset = toReal(point) - neighbour.midpoint;
  return (offset.x * neighbour.direction.x + offset.y * neighbour.direction.y) / neighbour.rampDivisor + 0.5;
}

// Where a point must go to meet the same detail in the neighbour, after that one's own deformation.
std::optional<PointInt32> targetOf(const Neighbour& neighbour, const Still& other, PointInt32 point) {
  // Nearer to 0 the division would throw the point far away, so the neighbour has no say there.
  constexpr double kSmallestDepth = 0.1;
  const Projected corrected = project(neighbour.residual, point);
  if (corrected.depth < kSmallestDepth) return std::nullopt;
  // Without a mesh the residual does both motions at once. With one they are taken apart, as the
  // neighbour's bending belongs between them; a point that its mesh does not cover passes unbent.
  if (!other.mesh.vertices) return corrected.rounded();
  const PointInt32 inOther = project(neighbour.measured, point).rounded();
  return project(neighbour.placedBack, kvr_swp_Panorama4WarpMesh_trans(&other.mesh, inOther).value_or(inOther))
      .rounded();
}

}  // namespace

std::optional<PointInt32> kvr_swp_Panorama4Deformer_meshPointFunc(const Deformer* self, const Still& still,
                                                                  PointInt32 point) {
  // The least divisor. For a neighbour 8 pixels off, a point at the midpoint has weight 0.5 and
  // goes 0.5 * 8 / 0.5 = 8, the whole way. If that neighbour is pending, the weight is 0.25 and
  // the point goes 4.
  constexpr double kFullWeight = 0.5;
  constexpr int64_t kLargestMove = 4096;

  // The moves are summed, not the targets: a rounding error would be truncated into a move of a whole pixel.
  PointReal moves = {};
  double weightSum = 0;
  // deformChunk adds in this order too. Sums of doubles depend on it, so the two must change
  // together.
  for (int32_t index = still.neighbours.size - 1; index >= 0; --index) {
    const Neighbour& neighbour = still.neighbours[index];
    const Still& other = self->images[neighbour.index];
    // A neighbour that has yet to be deformed will come the other half of the way.
    const double weight = weightAt(neighbour, point) * (other.status == kDeformPending ? 0.5 : 1);
    if (weight <= 0) continue;
    // A neighbour without a target adds neither move nor weight, so it does not dilute the others.
    if (const std::optional<PointInt32> target = targetOf(neighbour, other, point)) {
      weightSum += weight;
      moves = moves + (toReal(*target) - toReal(point)) * weight;
    }
  }

  // Any weight that is lacking goes to the point itself.
  const PointInt32 moved = truncated(toReal(point) + moves / std::max(weightSum, kFullWeight));
  // The difference is taken in 64 bits, where it cannot overflow.
  if (std::max(std::abs(int64_t{moved.x} - point.x), std::abs(int64_t{moved.y} - point.y)) >= kLargestMove)
    return std::nullopt;
  return moved;
}

namespace {

// Columns of a mesh row that are deformed together.
constexpr int32_t kRowChunk = 64;

// A chunk of one mesh row, the neighbours in turn over every vertex of it: the same doubles in the same order as
// meshPointFunc gives each vertex, with the products that stay the same along a row found once.
void deformChunk(const Deformer* self, const Still& still, PointInt32 start, int32_t count, int32_t step,
                 PointReal* vertices) {
  // These repeat the constants of meshPointFunc and targetOf. The results agree only while the
  // values do.
  constexpr double kFullWeight = 0.5;
  constexpr double kSmallestDepth = 0.1;
  constexpr int64_t kLargestMove = 4096;

  // The sums have room for kRowChunk columns, so `count` must not exceed that.
  std::array<PointReal, kRowChunk> moves{};
  std::array<double, kRowChunk> weightSums{};
  const auto y = static_cast<double>(start.y);
  for (int32_t index = still.neighbours.size - 1; index >= 0; --index) {
    const Neighbour& neighbour = still.neighbours[index];
    const Still& other = self->images[neighbour.index];
    const double share = other.status == kDeformPending ? 0.5 : 1;
    // The part of the weight's dot product that depends on y alone.
    const double alongRow = (y - neighbour.midpoint.y) * neighbour.direction.y;
    const ProjectedRow residual(neighbour.residual, y), measured(neighbour.measured, y);
    // A copy whose fields stay in registers, where the neighbour's might change with any store.
    const kvr_swp_Panorama4WarpMesh otherMesh = other.mesh;
    for (int32_t column = 0; column < count; ++column) {
      const PointInt32 point = {start.x + column * step, start.y};
      const auto x = static_cast<double>(point.x);
      const double weight =
          (((x - neighbour.midpoint.x) * neighbour.direction.x + alongRow) / neighbour.rampDivisor + 0.5) * share;
      if (weight <= 0) continue;
      const double depth = residual.depth(x);
      if (depth < kSmallestDepth) continue;
      PointInt32 target;
      if (!otherMesh.vertices) {
        // The depth that was just tested is used again for the division.
        target = Projected{residual.numerator(x), depth}.rounded();
      } else {
        const PointInt32 inOther = measured.at(x).rounded();
        target = project(neighbour.placedBack, kvr_swp_Panorama4WarpMesh_trans(&otherMesh, inOther).value_or(inOther))
                     .rounded();
      }
      weightSums[column] += weight;
      moves[column] = moves[column] + (toReal(target) - toReal(point)) * weight;
    }
  }

  // Needs the sums over all neighbours, hence a pass of its own. A column that none of them
  // reached has sums of 0 and keeps its place: 0 / 0.5 = 0.
  for (int32_t column = 0; column < count; ++column) {
    const PointInt32 point = {start.x + column * step, start.y};
    const PointInt32 moved = truncated(toReal(point) + moves[column] / std::max(weightSums[column], kFullWeight));
    const bool tooFar =
        std::max(std::abs(int64_t{moved.x} - point.x), std::abs(int64_t{moved.y} - point.y)) >= kLargestMove;
    // kNoVertex stands for the empty result of meshPointFunc.
    vertices[column] = tooFar ? kNoVertex : toReal(moved);
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Deformer(Deformer* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  kvr_swp_MotionEstimator& estimator = self->estimator;
  KVR_TRY(kvr_swp_construct_MotionEstimator(&estimator, env));
  estimator.targetPixelCount = 320 * 240;
  estimator.levelFloor = 60 * 40;
  estimator.levelSolverType = MILsmType::kRestrainedHomography;
  estimator.fitMethod = MotionEstimatorFitMethod::kRobust;
  estimator.coarseMode = MotionEstimatorCoarseMode::kSkip;
  estimator.chainCoarseSearch = false;
  estimator.coarseRadius = kQ15One / 8;
  estimator.normalizeLevel0 = true;
  // The base pyramid is the one kept with the still, and setBaseImage gets no image to build
  // another from.
  estimator.rebuildBasePyramid = false;
  return kvr_swp_construct_List(&self->images, env);
}

LibraryStatus kvr_swp_destruct_Panorama4Deformer(Deformer* self) {
  kvr_swp_Panorama4Deformer_memClear(self);
  return kvr_swp_destruct_MotionEstimator(&self->estimator) | kvr_swp_destruct_ArrayList(&self->images);
}

LibraryStatus kvr_swp_Panorama4Deformer_memClear(Deformer* self) {
  for (Still& still : self->images) {
    releasePyramid(still);
    kvr_swp_destruct_ArrayList(&still.neighbours);
    kvr_swp_destruct_ArrayList(&still.solidRects);
    kvr_swp_destruct_Panorama4WarpMesh(&still.mesh);
  }
  return kvr_swp_ArrayList_clear(&self->images);
}

LibraryStatus kvr_swp_Panorama4Deformer_init(Deformer* self, kvr_swp_Panorama4CorrespondenceManager* store) {
  // The old stills go first, since their pyramids and meshes belong to the former size.
  KVR_TRY(kvr_swp_Panorama4Deformer_memClear(self));
  self->store = store;
  self->width = store->width;
  self->height = store->height;
  // The estimator would keep these from stills of another size.
  self->estimator.region = {};
  self->estimator.shrinkRatio = 0;
  const LibraryStatus status = kvr_swp_MotionEstimator_init(&self->estimator, self->width, self->height);
  // A size that the estimator does not accept is no failure here. With no levels, addImage keeps
  // no pyramid, and the stills are not compared.
  return status == kErrorArgument ? kOk : status;
}

LibraryStatus kvr_swp_Panorama4Deformer_addImage(Deformer* self, uint32_t id, const kvr_swp_Image* still,
                                                 const motion::ShrunkFrame& shrunk) {
  Still record = {id, true, kDeformPending};
  // Taken once, with the alignment, so a motion that the store updates later does not reach this
  // record. An unknown id ends here, before anything is constructed.
  KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_getGlobalMvec(self->store, &record.global, id, true));
  kvr_swp_construct_List(&record.neighbours, self->env);
  kvr_swp_construct_List(&record.pyramid, self->env);
  kvr_swp_construct_List(&record.solidRects, self->env);
  kvr_swp_construct_Panorama4WarpMesh(&record.mesh, self->env);
  KVR_TRY(kvr_swp_ArrayList_add(&self->images, &record));
  if (self->estimator.levelCount == 0) return kOk;

  const LibraryStatus status = keepPyramid(self, self->images.back(), still, shrunk);
  // The still stays in the list although the error is returned. It is not compared, but calcDeform
  // still gives it a mesh, which moves nothing.
  if (status != kOk) releasePyramid(self->images.back());
  return status;
}

LibraryStatus kvr_swp_Panorama4Deformer_addSolidRect(Deformer* self, uint32_t id, const RectInt32* rect) {
  Still* still = findById(self->images, id);
  // An id that is not here is passed over without an error.
  return still ? kvr_swp_ArrayList_add(&still->solidRects, rect) : kOk;
}

// A pending still that is disabled stays pending: calcDeform skips it, and neighbours count it at
// half weight. Enabled again, it is deformed by the next calcDeform.
void kvr_swp_Panorama4Deformer_setEnabled(Deformer* self, uint32_t id, bool enabled) {
  if (Still* still = findById(self->images, id)) still->enabled = enabled;
}

LibraryStatus kvr_swp_Panorama4Deformer_calcDeform(Deformer* self) {
  LibraryStatus status = kOk;
  for (int32_t index = 0; index < self->images.size; ++index) {
    Still& still = self->images[index];
    logRecord(self->env, index, still);
    if (still.status != kDeformPending || !still.enabled) continue;
    // Failures are gathered, not returned at once, so the remaining stills get their turn. A still
    // that failed is marked done as well and is not tried again.
    status |= measureNeighbours(self, index);
    // From here on, stills later in this run see it as settled and come the whole way to it.
    still.status = kDeformJustDone;
    status |= publishMesh(self, still);
  }
  for (Still& still : self->images) {
    if (still.enabled) still.status = kDeformDone;
  }
  return status;
}

// The mesh must have its grid already, since this only fills in vertices. An unknown id leaves
// them untouched and gives kOk. A still without neighbours gets each grid point mapped to itself.
LibraryStatus kvr_swp_Panorama4Deformer_getWarpMesh(const Deformer* self, kvr_swp_Panorama4WarpMesh* mesh,
                                                    uint32_t id) {
  if (const Still* still = findById(self->images, id)) {
    kvr_swp_Pel_forEach(self->workQueue, mesh->rows, [&](int32_t row) {
      for (int32_t column = 0; column < mesh->columns; column += kRowChunk) {
        // A row of 97 columns goes as 64 and 33. Each row writes to its own vertices, so rows can
        // run at the same time.
        deformChunk(self, *still, mesh->gridPoint(column, row), std::min(kRowChunk, mesh->columns - column), mesh->step,
                    mesh->row(row).data() + column);
      }
    });
  }
  return kOk;
}
