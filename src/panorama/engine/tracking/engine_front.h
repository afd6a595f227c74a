// The motion engine as the rest of the library sees it. The front owns an engine of the chosen version and the
// parameter block that the two share. Without an engine every operation gives kErrorState. It takes no lock.
#pragma once

#include "panorama/engine/tasks/task.h"
#include "panorama/engine/tracking/engine_param.h"

namespace engine {
struct EngineCore;
struct EngineOperations;
}  // namespace engine

struct kvr_swp_Panorama4Engine {
  Panorama4EngineVersion version = Panorama4EngineVersion::kVersion2;
  engine::EngineCore* engine;
  const engine::EngineOperations* operations;
  Panorama4EngineParam param;
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4Engine(kvr_swp_Panorama4Engine* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Engine(kvr_swp_Panorama4Engine* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Engine);

// The angle of view is the diagonal one, in degrees. A failure leaves no engine.
LibraryStatus kvr_swp_Panorama4Engine_init(kvr_swp_Panorama4Engine* self, int32_t width, int32_t height,
                                           Panorama4EngineVersion version, double angleOfView);
LibraryStatus kvr_swp_Panorama4Engine_memClear(kvr_swp_Panorama4Engine* self);

// Measures the next frame. A frame that could not be tracked is no failure: it shows in the parameter block's status.
LibraryStatus kvr_swp_Panorama4Engine_detectMotion(kvr_swp_Panorama4Engine* self, const kvr_swp_Image* frame);
// No frame may follow, but the motions stay readable.
LibraryStatus kvr_swp_Panorama4Engine_end(kvr_swp_Panorama4Engine* self);
LibraryStatus kvr_swp_Panorama4Engine_eraseImage(kvr_swp_Panorama4Engine* self, int32_t id);

// The motion from the first frame to the latest.
LibraryStatus kvr_swp_Panorama4Engine_outputMvec(const kvr_swp_Panorama4Engine* self, kvr_swp_Mvec8Real* out);
LibraryStatus kvr_swp_Panorama4Engine_getCurMotionId(const kvr_swp_Panorama4Engine* self, Panorama4EngineMotionId* out);
// The motion from the first frame to the identified one. An unknown key frame gives the identity and kErrorGeneral.
LibraryStatus kvr_swp_Panorama4Engine_getMotion(const kvr_swp_Panorama4Engine* self, kvr_swp_Mvec8Real* out,
                                                const Panorama4EngineMotionId* id);
// The same as it was measured from key frame to key frame, which no joint solve changes. Only version 1 has it.
LibraryStatus kvr_swp_Panorama4Engine_getChainedMotion(const kvr_swp_Panorama4Engine* self, kvr_swp_Mvec8Real* out,
                                                       const Panorama4EngineMotionId* id);

// Answers of the task worker.
LibraryStatus kvr_swp_Panorama4Engine_acceptSGAddImageResult(kvr_swp_Panorama4Engine* self,
                                                             const Panorama4MTAddImageResult* result);
LibraryStatus kvr_swp_Panorama4Engine_acceptSolveMiLsmResult(kvr_swp_Panorama4Engine* self,
                                                             const Panorama4MTSolveResult* result);

// Refines the motions of `imageCount` further images against the key frames. Each is added with its global motion in
// frame pixels, and perturbEnd writes one such motion for each. It must come before end.
LibraryStatus kvr_swp_Panorama4Engine_perturbStart(kvr_swp_Panorama4Engine* self, int32_t width, int32_t height,
                                                   int32_t imageCount, double angleOfView);
LibraryStatus kvr_swp_Panorama4Engine_perturbAddImage(kvr_swp_Panorama4Engine* self, const kvr_swp_Image* image,
                                                      const kvr_swp_Mvec8Real* motion, int32_t index);
LibraryStatus kvr_swp_Panorama4Engine_perturbEnd(kvr_swp_Panorama4Engine* self, kvr_swp_Mvec8Real* out);

// In Q15 of the frame's longer side per four frames.
LibraryStatus kvr_swp_Panorama4Engine_getVelocity(const kvr_swp_Panorama4Engine* self, int32_t* out);
LibraryStatus kvr_swp_Panorama4Engine_getSensorVelocity(const kvr_swp_Panorama4Engine* self, int32_t* out);

// The rotations of the targets still to visit, as many as fit.
LibraryStatus kvr_swp_Panorama4Engine_getGuideRotationMatrix(const kvr_swp_Panorama4Engine* self, int32_t* count,
                                                             std::span<Matrix3> out);

// The row-major rotation from the camera to the world. kErrorArgument for an unknown slot, and for a matrix that is far
// from any rotation.
LibraryStatus kvr_swp_Panorama4Engine_setSensorRotationMatrix(kvr_swp_Panorama4Engine* self, const double matrix[9],
                                                              int32_t slot);
// The motion that a sensor reports; a slot that was filled late reports from its own first frame. kErrorUnsupported for
// a slot without a matrix.
LibraryStatus kvr_swp_Panorama4Engine_outputSensorMvec(const kvr_swp_Panorama4Engine* self, kvr_swp_Mvec8Real* out,
                                                       int32_t slot, Panorama4EngineSensorReference reference);

LibraryStatus kvr_swp_Panorama4Engine_getMotionEstimator(const kvr_swp_Panorama4Engine* self,
                                                         kvr_swp_MotionEstimator** out);
