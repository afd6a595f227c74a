/*
 * Forwards each call to the engine version chosen at init, through that version's table of
 * function pointers. init picks the table, creates the engine and hands it the front's own
 * parameter block, so the front must stay in place while the engine lives. From then on dispatch
 * carries every operation to the engine, until memClear destructs and releases it. A non-null
 * engine pointer is what marks the front as ready.
 */
#include "panorama/engine/tracking/engine_front.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/tracking/engine_operations.h"

namespace {

using Front = kvr_swp_Panorama4Engine;
using Operations = engine::EngineOperations;
using engine::Motion;

// A value outside the enumeration gives null, which init reports as kErrorArgument.
const Operations* operationsOf(Panorama4EngineVersion version) {
  switch (version) {
    case Panorama4EngineVersion::kVersion1: return &engine::kVersion1Operations;
    case Panorama4EngineVersion::kVersion2: return &engine::kVersion2Operations;
  }
  return nullptr;
}

// The member pointer selects the table entry to call. Arguments are passed by value, so results
// come back through the pointers or spans among them. A const front still hands over a mutable
// engine, since its constness does not reach what the pointer refers to.
template <class Slot, class... Arguments>
LibraryStatus dispatch(const Front* self, Slot Operations::*slot, Arguments... arguments) {
  // The engine is tested first because the table pointer may be null without one. An entry that a
  // version leaves null gives the same error as a missing engine.
  if (!self->engine || !(self->operations->*slot)) return kErrorState;
  return (self->operations->*slot)(self->engine, arguments...);
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Engine(Front* self, kvr_swp_Env* env) {
  clearRecord(self);
  // Set after the record is cleared, which would wipe it. Creating and releasing an engine both
  // need it.
  self->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4Engine(Front* self) {
  // Must precede clearRecord, as it uses the engine, its table and the environment. Afterwards the
  // front has to be constructed again before init.
  const LibraryStatus status = kvr_swp_Panorama4Engine_memClear(self);
  clearRecord(self);
  return status;
}

LibraryStatus kvr_swp_Panorama4Engine_init(Front* self, int32_t width, int32_t height, Panorama4EngineVersion version,
                                           double angleOfView) {
  // Runs while the old table is still in place, so that an old engine is destructed by its own
  // version. It is gone even if the new version turns out to be unknown.
  LibraryStatus status = kvr_swp_Panorama4Engine_memClear(self);
  self->operations = operationsOf(version);
  if (!self->operations) return status | kErrorArgument;
  self->engine = self->operations->create(self->env);
  if (!self->engine) return status | kErrorMemory;

  self->version = version;
  // The size and angle must be in the block before the engine's init, which copies them into its
  // camera.
  self->param.width = width;
  self->param.height = height;
  self->param.angleOfView = angleOfView;
  status |= dispatch(self, &Operations::init, &self->param);
  // A failure carried over from clearing the old engine counts here too. The caller gets the first
  // errors, not the status of this clean-up.
  if (failed(status)) kvr_swp_Panorama4Engine_memClear(self);
  return status;
}

// Calling it without an engine is harmless. The parameter block, version and table pointer keep
// their values.
LibraryStatus kvr_swp_Panorama4Engine_memClear(Front* self) {
  if (!self->engine) return kOk;
  const LibraryStatus status = dispatch(self, &Operations::destruct);
  // The destruct operation ends the engine's contents; its memory is released here, even if that
  // operation failed.
  kvr_swp_release(self->env, self->engine);
  return status;
}

LibraryStatus kvr_swp_Panorama4Engine_detectMotion(Front* self, const kvr_swp_Image* frame) {
  return dispatch(self, &Operations::detectMotion, frame);
}

LibraryStatus kvr_swp_Panorama4Engine_end(Front* self) { return dispatch(self, &Operations::end); }

LibraryStatus kvr_swp_Panorama4Engine_eraseImage(Front* self, int32_t id) {
  return dispatch(self, &Operations::eraseImage, id);
}

LibraryStatus kvr_swp_Panorama4Engine_outputMvec(const Front* self, Motion* out) {
  return dispatch(self, &Operations::outputMvec, out);
}

LibraryStatus kvr_swp_Panorama4Engine_getCurMotionId(const Front* self, Panorama4EngineMotionId* out) {
  return dispatch(self, &Operations::getCurMotionId, out);
}

LibraryStatus kvr_swp_Panorama4Engine_getMotion(const Front* self, Motion* out, const Panorama4EngineMotionId* id) {
  return dispatch(self, &Operations::getMotion, out, id);
}

LibraryStatus kvr_swp_Panorama4Engine_getChainedMotion(const Front* self, Motion* out,
                                                       const Panorama4EngineMotionId* id) {
  return dispatch(self, &Operations::getChainedMotion, out, id);
}

// The worker sends no such result for a pair it could not track, so a task may end without one to
// pass on here.
LibraryStatus kvr_swp_Panorama4Engine_acceptSGAddImageResult(Front* self, const Panorama4MTAddImageResult* result) {
  return dispatch(self, &Operations::acceptSGAddImageResult, result);
}

LibraryStatus kvr_swp_Panorama4Engine_acceptSolveMiLsmResult(Front* self, const Panorama4MTSolveResult* result) {
  return dispatch(self, &Operations::acceptSolveMiLsmResult, result);
}

LibraryStatus kvr_swp_Panorama4Engine_perturbStart(Front* self, int32_t width, int32_t height, int32_t imageCount,
                                                   double angleOfView) {
  return dispatch(self, &Operations::perturbStart, width, height, imageCount, angleOfView);
}

LibraryStatus kvr_swp_Panorama4Engine_perturbAddImage(Front* self, const kvr_swp_Image* image, const Motion* motion,
                                                      int32_t index) {
  return dispatch(self, &Operations::perturbAddImage, image, motion, index);
}

LibraryStatus kvr_swp_Panorama4Engine_perturbEnd(Front* self, Motion* out) {
  return dispatch(self, &Operations::perturbEnd, out);
}

LibraryStatus kvr_swp_Panorama4Engine_getVelocity(const Front* self, int32_t* out) {
  return dispatch(self, &Operations::getVelocity, out);
}

LibraryStatus kvr_swp_Panorama4Engine_getSensorVelocity(const Front* self, int32_t* out) {
  return dispatch(self, &Operations::getSensorVelocity, out);
}

LibraryStatus kvr_swp_Panorama4Engine_getGuideRotationMatrix(const Front* self, int32_t* count,
                                                             std::span<Matrix3> out) {
  // Only the view is copied, so the matrices land in the caller's storage.
  return dispatch(self, &Operations::getGuideRotationMatrix, count, out);
}

LibraryStatus kvr_swp_Panorama4Engine_setSensorRotationMatrix(Front* self, const double matrix[9], int32_t slot) {
  // The matrix ends up in the shared block and needs an engine to get there. A new init forgets
  // it.
  return dispatch(self, &Operations::setSensorRotationMatrix, matrix, slot);
}

LibraryStatus kvr_swp_Panorama4Engine_outputSensorMvec(const Front* self, Motion* out, int32_t slot,
                                                       Panorama4EngineSensorReference reference) {
  return dispatch(self, &Operations::outputSensorMvec, out, slot, reference);
}

LibraryStatus kvr_swp_Panorama4Engine_getMotionEstimator(const Front* self, kvr_swp_MotionEstimator** out) {
  // The estimator is part of the engine, so the pointer dangles after memClear or another init and
  // must not be freed.
  return dispatch(self, &Operations::getMotionEstimator, out);
}
