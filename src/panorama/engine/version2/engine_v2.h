// The version-2 motion engine. It follows the camera by the sensor, decides itself when a still is due, and hands each
// still's frame to the inner engine, which refines the motions by their pixels. Its operations are those of
// engine_front.h. It needs sensor slots 0 and 1 with every frame.
#pragma once

#include "panorama/engine/tracking/guide_targets.h"
#include "panorama/engine/version2/inner_engine.h"

// Every still is a key frame, and a still's id is its key frame's index. All motions are measured from key frame 0.
struct kvr_swp_Panorama4EngineV2 : engine::EngineCore {
  // The stills that raised a guide target's state, so that erasing one can lower it again.
  struct TargetHistory {
    int32_t seenBy, capturedBy;
  };

  int32_t trackingSlot;
  kvr_swp_Mvec8Real trackingBase;  // The global motion of the frame estimator's base.
  std::array<TargetHistory, engine::kMaxGuideTargets> targetHistory;
  int32_t holdOff;  // Frames for which the engine asks for no still of its own accord.
  bool ended;

  Vector3 upSum;            // Of the second axis, over the frames.
  Vector3 directionAngles;  // The tilt and the roll that this sum amounts to.

  kvr_swp_Panorama4Engine2 inner;
};

LibraryStatus kvr_swp_construct_Panorama4EngineV2(kvr_swp_Panorama4EngineV2* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4EngineV2(kvr_swp_Panorama4EngineV2* self);

LibraryStatus kvr_swp_Panorama4EngineV2_init(kvr_swp_Panorama4EngineV2* self, Panorama4EngineParam* param);
LibraryStatus kvr_swp_Panorama4EngineV2_memClear(kvr_swp_Panorama4EngineV2* self);

// It fails only when a still is due and cannot be kept, and then asks for none.
LibraryStatus kvr_swp_Panorama4EngineV2_detectMotion(kvr_swp_Panorama4EngineV2* self, const kvr_swp_Image* frame);
// Only the newest still can be erased: any other id gives kErrorArgument. Without any, the sweep starts over.
LibraryStatus kvr_swp_Panorama4EngineV2_eraseImage(kvr_swp_Panorama4EngineV2* self, int32_t id);
// Refines the stills' motions, and the parameter block's angle of view.
LibraryStatus kvr_swp_Panorama4EngineV2_end(kvr_swp_Panorama4EngineV2* self);

// kErrorUnsupported unless the latest frame became a still.
LibraryStatus kvr_swp_Panorama4EngineV2_getCurMotionId(const kvr_swp_Panorama4EngineV2* self,
                                                       Panorama4EngineMotionId* out);
LibraryStatus kvr_swp_Panorama4EngineV2_getMotion(const kvr_swp_Panorama4EngineV2* self, kvr_swp_Mvec8Real* out,
                                                  const Panorama4EngineMotionId* id);
LibraryStatus kvr_swp_Panorama4EngineV2_getGuideInfo(const kvr_swp_Panorama4EngineV2* self, int32_t* ringCount,
                                                     engine::GuideLayout* layout);

inline constexpr auto kvr_swp_Panorama4EngineV2_outputMvec = engine::outputMvec;
inline constexpr auto kvr_swp_Panorama4EngineV2_getVelocity = engine::getVelocity;
inline constexpr auto kvr_swp_Panorama4EngineV2_getSensorVelocity = engine::getSensorVelocity;
inline constexpr auto kvr_swp_Panorama4EngineV2_getGuideRotationMatrix = engine::getGuideRotationMatrix;
inline constexpr auto kvr_swp_Panorama4EngineV2_outputSensorMvec = engine::sensorRotation;
inline constexpr auto kvr_swp_Panorama4EngineV2_setSensorRotationMatrix = engine::setSensorRotationMatrix;
inline constexpr auto kvr_swp_Panorama4EngineV2_getMotionEstimator = engine::getMotionEstimator;

namespace engine {
extern const GuideStyle kVersion2Guide;
}
