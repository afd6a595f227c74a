/*
 * Ends a sweep, measures what it covers, and stores or restores its alignment. Both measurements
 * place the selected frames with a single base motion: one adds up headings around the circle, the
 * other tests a grid of directions against each frame. Stored alignment is one block with the
 * frame size, ids and motions, and it is checked in full before a sweep is set up from it. A
 * restored sweep takes its motions from the loaded list, since its engine has never seen the
 * frames.
 */
#include "panorama/engine/sweep_outputs/results.h"

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_raw_double.h"
#include "panorama/canvas/projection/cylindrical.h"
#include "panorama/engine/sweep/sweep_tasks.h"
#include "panorama/engine/sweep_outputs/placement.h"
#include "panorama/engine/version2/engine_v2.h"
#include "panorama/solver/fixed_math.h"
#include "panorama/solver/matrix3.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;
using enum Panorama4EngineVersion;

constexpr int32_t kGridColumns = 64, kGridRows = 32;
// Left and right bound the yaw, top and bottom the pitch, in the angle unit that
// kvr_swp_mi_lsm_sincos takes.
constexpr RectInt32 kWholeSphere = {-102943, -51471, 102943, 51471};

// The block is this header, then every id, then every motion.
struct AlignmentHeader {
  // With 3 frames the ids lie at bytes 24, 28 and 32, the motions at 36, 132 and 228, and the
  // block is 324 bytes long. Motions can thus fall on addresses that do not suit a double, which
  // is why the block is read and written with the unaligned helpers. The size is worked out in 64
  // bits so that no count can make it wrap.
  uint32_t count;
  int32_t width, height;
  Panorama4EngineVersion version;
  double angleOfView;

  size_t idAt(size_t index) const { return sizeof *this + index * sizeof(uint32_t); }
  size_t motionAt(size_t index) const { return idAt(count) + index * sizeof(Motion); }
  uint64_t blockSize() const { return sizeof *this + uint64_t{count} * (sizeof(uint32_t) + sizeof(Motion)); }
};
static_assert(sizeof(AlignmentHeader) == 24 && sizeof(Motion) == 96, "Stored blocks depend on these.");

AlignmentHeader headerOf(const Sweep& self) {
  return {static_cast<uint32_t>(self.selected.size), self.frameWidth, self.frameHeight, self.version,
          self.param.angleOfView};
}

// The order of the checks matters: the header is read only once the block can hold it, and the
// motions only once the block is known to hold `count` of them. Motions with a zero or non-finite
// determinant are refused, and an angle that is not a number fails the last comparison.
bool isSound(std::span<const std::byte> block) {
  if (block.size() < sizeof(AlignmentHeader)) return false;
  const auto header = loadUnaligned<AlignmentHeader>(block.data());
  if (block.size() < header.blockSize() || (header.version != kVersion1 && header.version != kVersion2)) return false;
  if (std::min(header.width, header.height) < 1 || std::max(header.width, header.height) > kLargestQ15Side)
    return false;
  for (uint32_t index = 0; index < header.count; ++index) {
    const double determinant = solver::determinant(loadUnaligned<Motion>(&block[header.motionAt(index)]).m);
    if (!solver::isFinite(determinant) || determinant == 0) return false;
  }
  return header.angleOfView > 0 && header.angleOfView < 180;
}

// Calls `visit(motion)` with the motion from the panorama into each selected frame.
template <class Visit>
LibraryStatus forEachPlacedMotion(const Sweep& self, Visit visit) {
  Motion base;
  KVR_TRY(kvr_swp_Panorama4_calcBaseMvec(&self, &base));
  return engine::forEachPlacedFrame(self, base, [&](const Panorama4SelectedFrame&, const Motion& motion) {
    visit(motion);
    return kOk;
  });
}

// Dividing by count - 1 puts the outer grid lines on the borders of the range: column 0 is its
// left and column 63 its right. Products of two Q15 values are shifted back to Q15.
DirectionQ15 gridDirection(const RectInt32& range, int32_t column, int32_t row) {
  const auto sineAndCosine = [](double first, double last, int32_t index, int32_t count) {
    std::pair<int32_t, int32_t> result;
    kvr_swp_mi_lsm_sincos(&result.first, &result.second, truncateToInt32(index * (last - first) / (count - 1) + first));
    return result;
  };
  const auto [sinYaw, cosYaw] = sineAndCosine(range.left, range.right, column, kGridColumns);
  const auto [sinPitch, cosPitch] = sineAndCosine(range.top, range.bottom, row, kGridRows);
  return {cosPitch * sinYaw >> kQ15Shift, sinPitch, cosPitch * cosYaw >> kQ15Shift};
}

}  // namespace

// The worker is stopped first, so that none of its tasks runs while the engine ends. Failures are
// collected instead of returned at once, so the later steps and the release of the preview's
// memory still take place.
LibraryStatus kvr_swp_Panorama4_end(Sweep* self) {
  if (!self->engine) return kErrorState;
  self->ended = true;
  LibraryStatus status = engine::destroyWorker(self);
  // The flag that skips the engine's end has no effect on version 2.
  if (self->version == kVersion2 || !(self->flags & kSweepSkipEngineEnd)) status |= kvr_swp_Panorama4Engine_end(self);

  // The version tells which engine type is behind the pointer, so the cast must stay under this
  // test. Transposing a rotation inverts it.
  if (self->version == kVersion2) {
    const Vector3& angles = static_cast<kvr_swp_Panorama4EngineV2*>(self->engine)->directionAngles;
    self->initialRotation = solver::transposed(engine::orientationOf(angles));
  }
  kvr_swp_Panorama4_setInitialRotationMatrix(self, self->initialRotation);
  if (!(self->flags & kSweepOwnPreview)) return status;
  status |= kvr_swp_Panorama4Stitcher_memClear(&self->stitcher);
  return status | kvr_swp_Panorama4Image_memClear(&self->canvas);
}

LibraryStatus kvr_swp_Panorama4_roundTheWorld(const Sweep* self, uint32_t* coverage) {
  *coverage = 0;
  // Returning here also protects headings.back() below, which needs at least one entry.
  if (self->selected.size == 0) return kOk;
  const engine::Camera camera = cameraOf(*self);
  const kvr_swp_Scratch<double> headings(self->env, self->selected.size);
  if (!headings) return kErrorMemory;
  auto next = headings.begin();
  KVR_TRY(forEachPlacedMotion(*self, [&](const Motion& motion) { *next++ = anglesOf(camera, motion)[0]; }));
  std::ranges::sort(headings);

  // A frame reaches as far as the tangent of half its narrower angle, taken for an angle.
  const double narrowShare =
      std::min(camera.width, camera.height) / kvr_swp_RawDouble_hypot(camera.width, camera.height);
  // A 640 by 480 frame has a diagonal of 800 and a share of 0.6. A view of 60 degrees then gives
  // 36, and the tangent of 18 degrees makes the reach about 0.325.
  const double reach = solver::magnitude(kvr_swp_RawDouble_tan(toRadians(narrowShare * camera.angleOfView) / 2));
  // Starting from the last heading less a full turn closes the circle. Each gap counts up to twice
  // the reach, so overlaps are not counted double. Four frames 90 degrees apart with a reach of
  // 0.5 cover 4 of 6.283 radians, which gives 20861 in Q15.
  double covered = 0, previous = headings.back() - 2 * kPi;
  for (const double heading : headings) covered += std::min(heading - std::exchange(previous, heading), 2 * reach);
  *coverage = roundToInt32(covered * kQ15One / (2 * kPi));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_getFillRatio(const Sweep* self, uint32_t* ratio, const RectInt32* range) {
  const auto [width, height, angleOfView] = cameraOf(*self);
  Scoped<kvr_swp_Panorama4ProjectorCylindrical> projector(self->env);
  KVR_TRY(kvr_swp_Panorama4ProjectorCylindrical_init(&projector, width, height, angleOfView));
  const PointInt32 low = kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad(&projector, {0, 0});
  // Shifted in 64 bits and then saturated, because a side of 65536 or more does not fit in 32 bits
  // as Q15.
  const PointInt32 high = kvr_swp_Panorama4ProjectorCylindrical_srcCoord2Rad(
      &projector, {saturateToInt32(int64_t{width} << kQ15Shift), saturateToInt32(int64_t{height} << kQ15Shift)});

  // A cell counts once however many frames show it. If 512 of the 2048 cells are shown, the ratio
  // is 8192 in Q15.
  std::array<bool, kGridColumns* kGridRows> shown = {};
  KVR_TRY(forEachPlacedMotion(*self, [&](const Motion& motion) {
    kvr_swp_Panorama4ProjectorCylindrical_setMvec(&projector, &motion);
    for (int32_t cell = 0; cell < std::ssize(shown); ++cell) {
      if (shown[cell]) continue;
      const DirectionQ15 direction =
          gridDirection(range ? *range : kWholeSphere, cell % kGridColumns, cell / kGridColumns);
      // A direction for which the projector gives no point does not count as shown by this frame.
      const auto point = kvr_swp_Panorama4ProjectorCylindrical_transF32_3D2D(&projector, direction);
      shown[cell] = point && point->x >= low.x && point->x <= high.x && point->y >= low.y && point->y <= high.y;
    }
  }));
  *ratio = static_cast<uint32_t>(std::ranges::count(shown, true) * kQ15One / std::ssize(shown));
  return kOk;
}

// Holds for the present selection; a frame added afterwards makes the block longer.
LibraryStatus kvr_swp_Panorama4_getAlignmentDataSize(const Sweep* self, int32_t* size) {
  *size = static_cast<int32_t>(headerOf(*self).blockSize());
  return kOk;
}

// The motions are stored in the frame size that the header names, without the base motion. A
// longer block is accepted and its tail left alone; after an error the block may be partly
// written.
LibraryStatus kvr_swp_Panorama4_getAlignmentData(const Sweep* self, std::span<std::byte> block) {
  const AlignmentHeader header = headerOf(*self);
  if (block.size() < header.blockSize()) return kErrorArgument;
  storeUnaligned(block.data(), header);
  for (int32_t index = 0; index < self->selected.size; ++index) {
    Motion motion;
    KVR_TRY(engine::frameMotionOf(*self, &motion, index));
    storeUnaligned(&block[header.idAt(index)], self->selected[index].id);
    storeUnaligned(&block[header.motionAt(index)], motion);
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_loadAlignmentData(Sweep* self, std::span<const std::byte> block, ImageFormat format,
                                                  int32_t rotation) {
  // Checked before the sweep is initialised, so an unusable block leaves `self` untouched.
  if (!isSound(block)) return kErrorData;
  const auto header = loadUnaligned<AlignmentHeader>(block.data());
  KVR_TRY(
      kvr_swp_Panorama4_init(self, header.width, header.height, format, header.version, rotation, header.angleOfView));
  // From here on, a failure clears the half-filled sweep.
  ScopeExit undo([self] { kvr_swp_Panorama4_memClear(self); });
  for (uint32_t index = 0; index < header.count; ++index) {
    // The engine knows nothing of these frames.
    const Panorama4SelectedFrame frame = {loadUnaligned<uint32_t>(&block[header.idAt(index)]),
                                          {.keyframe = -1, .still = -1, .motion = {}, .acceptedLocalMotion = {}},
                                          Panorama4EraseFlag::kKept,
                                          true};
    const auto motion = loadUnaligned<Motion>(&block[header.motionAt(index)]);
    // Frames and motions are added in step, so each frame's index also finds its loaded motion,
    // and frameMotionOf does not turn to the engine.
    KVR_TRY(kvr_swp_ArrayList_add(&self->selected, &frame));
    KVR_TRY(kvr_swp_ArrayList_add(&self->loadedMotions, &motion));
    // Keeps later stills from reusing a loaded id: after ids 3, 7 and 5 the next one is at least
    // 8.
    self->nextStillId = std::max(self->nextStillId, frame.id + 1);
  }
  undo.dismiss();
  return kOk;
}
