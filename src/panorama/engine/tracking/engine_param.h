// What the sweep and its motion engine tell each other: settings, each frame's inputs, and what came of the frame.
#pragma once

#include "concurrent/kvr_swp_linked_blocking_queue.h"
#include "panorama/solver/mvec8_real.h"

inline constexpr int32_t kSensorSlotCount = 5;

enum class Panorama4EngineVersion : int32_t { kVersion1 = 1, kVersion2 };

enum class Panorama4EngineStillRequest : int32_t {
  kNone,
  kSweepDecides,
  kTakeNow,
  kKeepFrameOnly,  // Select the frame, but ask for no still.
};

enum class Panorama4EngineGuideMode : int32_t { kNone, kDense, kSparse };
enum class Panorama4EngineTargetState : int32_t { kUnseen = -1, kSeen = 1, kNearest, kCaptured };

// The earlier frame that a sensor's rotation is measured from.
enum class Panorama4EngineSensorReference : int32_t { kFirstFrame, kPreviousFrame };

enum Panorama4EngineFlags : uint32_t {
  kEngineCameraMoving = 0x1,  // No key frame is made while it is set.
  kEngineSensorAssist = 0x4,
  kEngineSensorRecords = 0x8,  // And sensor speeds.
};

enum Panorama4EngineStatus : uint32_t {
  kEngineSensorRecordDue = 0x1,
  kEngineMotionUnknown = 0x4,      // Neither the image nor a sensor gave a motion.
  kEngineImageMotionFailed = 0x8,  // Or was overruled by the sensor.
  kEngineRolled = 0x10,
  kEngineRolledPositiveOnTarget = 0x20,
  kEngineRolledNegativeOnTarget = 0x40,
  kEngineMotionFromSensor = 0x8000,
  kEngineNotSteady = 0x10000,
  kEngineTooFast = 0x40000,
  kEngineFarFromKeyframes = 0x80000,
};

// Speeds are Q15 of the frame's longer side per four frames. Distances are squared, between unit viewing directions.
struct Panorama4EngineParam {
  int32_t width, height;
  double angleOfView;  // Diagonal, in degrees.
  uint32_t flags;      // Panorama4EngineFlags.
  double tooFastThreshold, motionlessThreshold;
  double farDistance;
  double switchDistance;  // Within it, an earlier key frame serves instead of a new one.
  bool trackingOff;
  int32_t scene;
  kvr_swp_Mvec8Real initialRotation = kIdentityMotion;
  kvr_swp_LinkedBlockingQueue* taskQueue;
  kvr_swp_LinkedBlockingQueue* resultQueue;

  // Q7. A frame whose mean point score does not exceed this takes its motion from the sensor.
  int32_t useSensorThreshold;
  int32_t assistanceSlot, sensorSpeedSlot;
  std::array<bool, kSensorSlotCount> slotGiven;
  std::array<Matrix3, kSensorSlotCount> sensorMatrices;  // From the camera to the world.

  Panorama4EngineGuideMode guideMode;
  bool reportAllTargets;
  int32_t guideTargetCount;
  Panorama4EngineTargetState* guideStates;  // The engine owns both arrays.
  Matrix3* guideRotations;

  // The caller's wish for this frame: positive to take it, negative not to, and 0 to leave it to the system.
  int32_t callerState;

  // Written by the engine.
  Panorama4EngineStillRequest stillRequest;
  uint32_t status;          // Panorama4EngineStatus.
  int32_t solveGeneration;  // Counts the joint solves that have moved the key frames.
  int32_t endValue;
};

// A frame's motion in a form that follows its key frame when a later solve moves that.
struct Panorama4EngineMotionId {
  int32_t keyframe;
  int32_t still;             // Version 2 only: the frame's place among the stills.
  kvr_swp_Mvec8Real motion;  // From the key frame to the frame.
  kvr_swp_Mvec8Real acceptedLocalMotion;
};
