// What every motion engine has: key frames, the latest frame's place among them, sensor history and speeds.
#pragma once

#include "collection/kvr_swp_array_list.h"
#include "panorama/engine/motion_algebra.h"
#include "panorama/engine/tracking/engine_param.h"
#include "panorama/motion/estimator.h"

namespace engine {

// What one sensor slot held earlier in the sweep.
struct SensorHistory {
  bool started;  // A frame has been taken with a matrix in the slot.
  Matrix3 atFirstFrame, atPreviousFrame;
};

struct EngineCore {
  Panorama4EngineParam* param;
  Camera camera;  // As it was at init.
  kvr_swp_MotionEstimator frameEstimator;
  uint32_t frameCount;

  kvr_swp_List<Motion> keyframeMotions;  // Global.
  int32_t currentKeyframe;
  bool madeKeyframe;            // Of the latest frame.
  Motion localMotion;           // From the current key frame to the latest frame.
  Motion baseMotion;            // The current key frame's global motion, which follows the joint solves.
  Motion storedKeyframeMotion;  // Its entry in the list when the base was last set.

  Motion previousOutput;  // The global motion at the last speed measurement.
  SpeedRing speeds, sensorSpeeds;
  std::array<SensorHistory, kSensorSlotCount> sensors;

  // For each of the parameter block's targets, its rotation into the first frame's camera and its global motion.
  Matrix3* guideRotations;
  Motion* guideMotions;
  Matrix3 guideReference;  // From a level world with the first frame's heading to that frame.
  bool heldSideways;       // The first frame was rolled by about a quarter turn.

  kvr_swp_Env* env;
};

// The life cycle. The engine writes the frame estimator's own settings before initCore.
LibraryStatus constructCore(EngineCore* self, kvr_swp_Env* env);
LibraryStatus initCore(EngineCore* self, Panorama4EngineParam* param);
LibraryStatus clearCore(EngineCore* self);
LibraryStatus destructCore(EngineCore* self);

// The settings that all of the engines' estimators share.
void configureEstimator(kvr_swp_MotionEstimator* estimator, int32_t targetPixelCount, int32_t scoreThreshold,
                        double angleOfView);

// Steps of a frame.

inline Motion globalMotionOf(const EngineCore& self) { return normalisedProduct(self.localMotion, self.baseMotion); }
// Records how fast the previous frame moved. It runs before the frame is counted.
LibraryStatus measureSpeeds(EngineCore* self);
// Makes the sensors' matrices those that the next frame is measured from.
void snapshotSensors(EngineCore* self);
// Whether the slot has a matrix and the flag, one of Panorama4EngineFlags, is set.
bool sensorServes(const EngineCore& self, uint32_t flag, int32_t slot);
// The base becomes this key frame's motion.
void enterKeyframe(EngineCore* self, int32_t keyframe);
// A motion id without the engine's own fields. kErrorState before the first key frame.
LibraryStatus identifyLatestFrame(const EngineCore* self, Panorama4EngineMotionId* out);

// Operations of the front that every engine answers alike. See engine_front.h.

LibraryStatus outputMvec(EngineCore* self, Motion* out);
LibraryStatus getVelocity(EngineCore* self, int32_t* out);
LibraryStatus getSensorVelocity(EngineCore* self, int32_t* out);
LibraryStatus getGuideRotationMatrix(EngineCore* self, int32_t* count, std::span<Matrix3> out);
LibraryStatus sensorRotation(EngineCore* self, Motion* out, int32_t slot, Panorama4EngineSensorReference reference);
LibraryStatus setSensorRotationMatrix(EngineCore* self, const double matrix[9], int32_t slot);
LibraryStatus getMotionEstimator(EngineCore* self, kvr_swp_MotionEstimator** out);

}  // namespace engine
