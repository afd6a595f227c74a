// Part of the sweep (panorama/engine/sweep/sweep.h): addImage.
// What the sweep does with each preview frame.
#include "panorama/canvas/projection/geometry.h"
#include "panorama/engine/sweep/sweep_tasks.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;
using StillRequest = Panorama4EngineStillRequest;

constexpr int32_t kRenderBudget = 50;  // Render records of the preview canvas for each frame.

bool isSteady(const Sweep& self) { return self.shifts.sum() < self.motionlessThreshold; }

// The engine has not seen this frame yet, so the shift is that of the previous one.
LibraryStatus recordShift(Sweep* self) {
  Motion output, step;
  KVR_TRY(kvr_swp_Panorama4Engine_outputMvec(self, &output));
  KVR_TRY(engine::motionBetween(&step, std::exchange(self->previousOutput, output), output));
  const int32_t side = self->speedSide > 0 ? self->speedSide : std::max(self->frameWidth, self->frameHeight);
  self->shifts.record(self->frameCounter, engine::calcVelocity(self->frameWidth, self->frameHeight, side, step));
  return kOk;
}

void setBit(uint32_t& word, uint32_t bit, bool value) { word = value ? word | bit : word & ~bit; }

LibraryStatus estimate(Sweep* self, const kvr_swp_Image* frame, int32_t wish) {
  if (self->flags & kSweepReportMoving) setBit(self->param.flags, kEngineCameraMoving, !isSteady(*self));
  self->param.callerState = wish;
  const LibraryStatus status = kvr_swp_Panorama4Engine_detectMotion(self, frame);
  self->status |= self->param.status;
  return status;
}

// The one judge of kSweepTooFast. The version-2 engine reports its own verdict in the same bit; for version 1 the
// sweep judges the four-frame shift once the ring is full. A still position that is reached but not taken at once
// shows as too fast as well.
void reportPace(Sweep* self, bool positionHeldBack) {
  if (self->version == Panorama4EngineVersion::kVersion1 && self->frameCounter >= std::ssize(self->shifts.velocities))
    setBit(self->status, kSweepTooFast, self->shifts.sum() > self->tooFastThreshold);
  if (positionHeldBack) self->status |= kSweepTooFast;
}

struct Position {
  bool reached = false;
  bool taken = false;  // At once: the camera is steady enough, and the rule allows it.
};

// Reached: clear of every selected frame, and in line with one of them.
LibraryStatus testDistances(const Sweep& self, bool* reached, const Motion& global) {
  const engine::Camera camera = cameraOf(self);
  const MILsmType model = self.guide.modelType;
  bool inLine = false;
  // The latest is the likeliest to be near, which settles the matter.
  for (int32_t index = self.selected.size - 1; index >= 0; --index) {
    Motion selected, offset;
    KVR_TRY(kvr_swp_Panorama4Engine_getMotion(&self, &selected, &self.selected[index].motionId));
    KVR_TRY(engine::motionBetween(&offset, selected, global));
    bool near;
    KVR_TRY(kvr_swp_Panorama4Util_calcDistance2(&near, &offset, &kIdentityMotion, model, camera.width, camera.height,
                                                self.spacing.useRatio, camera.angleOfView));
    if (near) return kOk;
    if (inLine) continue;
    int32_t side;
    KVR_TRY(kvr_swp_Panorama4Util_calcDistanceGP(&inLine, &offset, &kIdentityMotion, model, camera.width, camera.height,
                                                 &side, self.spacing.lineRatio(), self.spacing.farDistance,
                                                 camera.angleOfView));
  }
  *reached = inLine;
  return kOk;
}

// Whether the sweep's own rules want this frame.
LibraryStatus testPosition(Sweep* self, Position* position) {
  if (self->selected.size == 0) {
    self->status |= kSweepPositionReached;
    *position = {.reached = true, .taken = true};
    return kOk;
  }
  Motion global;
  KVR_TRY(kvr_swp_Panorama4Engine_outputMvec(self, &global));
  const bool guided = self->guideMode > Panorama4GuideMode::kNone;
  bool reached = false;
  const LibraryStatus status = guided ? kvr_swp_Panorama4Guide_update(&self->guide, &reached, &global, !isSteady(*self))
                                      : testDistances(*self, &reached, global);
  self->atPosition = position->reached = reached;
  if (!reached) return status;

  position->taken = isSteady(*self) && (guided || self->version == Panorama4EngineVersion::kVersion1);
  self->status |= kSweepPositionReached;
  return status;
}

// A frame whose image cannot be stored is selected all the same.
LibraryStatus select(Sweep* self, const kvr_swp_Image* frame, int32_t wish, int32_t* stillId) {
  Panorama4SelectedFrame entry = {
      .id = self->nextStillId,
      .motionId = {},
      .eraseFlag = wish > 0 ? Panorama4EraseFlag::kProtected : Panorama4EraseFlag::kKept,
      .stillRequested = self->param.stillRequest != StillRequest::kKeepFrameOnly,
  };
  KVR_TRY(kvr_swp_Panorama4Engine_getCurMotionId(self, &entry.motionId));
  KVR_TRY(kvr_swp_ArrayList_add(&self->selected, &entry));
  ++self->nextStillId;
  if (entry.stillRequested) {
    *stillId = self->pendingStitchId = static_cast<int32_t>(entry.id);
    self->status |= kSweepStillRequested;
  }
  return kvr_swp_Panorama4ImageListManager_add(&self->fullImages, entry.id, frame) |
         kvr_swp_Panorama4ImageListManager_add(&self->previewImages, entry.id, frame);
}

// The owner's veto, whatever the rules and the caller want.
bool ownerAllowsStill(Sweep* self) {
  Motion global;
  return !self->allowsStill || (kvr_swp_Panorama4Engine_outputMvec(self, &global) == kOk &&
                                self->allowsStill(self->allowsStillContext, &global));
}

LibraryStatus selectIfWanted(Sweep* self, const kvr_swp_Image* frame, int32_t wish, int32_t* stillId) {
  const StillRequest request = self->param.stillRequest;
  Position position;
  const LibraryStatus status = wish == 0 && request != StillRequest::kNone ? testPosition(self, &position) : kOk;
  reportPace(self, position.reached && !position.taken);
  const bool wanted = position.taken || wish > 0 || request >= StillRequest::kTakeNow;
  return wanted && ownerAllowsStill(self) ? status | select(self, frame, wish, stillId) : status;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4_addImage(Sweep* self, const kvr_swp_Image* frame, int32_t* state) {
  const int32_t wish = std::exchange(*state, kNoStill);
  self->status = 0;
  if (!self->engine || self->ended) return kErrorState;
  ++self->frameCounter;
  const bool drawsCanvas = self->flags & (kSweepOwnPreview | kSweepEraseRedundant);

  LibraryStatus status = kvr_swp_Panorama4_drainResults(self);
  status |= recordShift(self);
  status |= estimate(self, frame, wish);
  if (drawsCanvas) status |= engine::stitchPendingFrame(self);
  status |= selectIfWanted(self, frame, wish, state);
  if (drawsCanvas) status |= engine::redrawIfSolved(self);
  if ((self->flags & kSweepOwnPreview) && self->pendingTaskCount == 0)
    status |= kvr_swp_Panorama4Stitcher_stitchPartial(&self->stitcher, kRenderBudget);
  return status;
}
