// The inner engine of version 2. Its worker thread measures the motion between each new still frame and the earlier
// ones that it overlaps, and at the end all those pairs together settle the frames' motions and the angle of view.
//
// One thread calls the operations. It shares nothing with the worker but the queue: it reads the worker's fields only
// after it has joined it.
#pragma once

#include "collection/kvr_swp_array_list.h"
#include "concurrent/thread/kvr_swp_thread.h"
#include "panorama/engine/motion_algebra.h"
#include "panorama/engine/tracking/engine_param.h"
#include "panorama/motion/estimator.h"

enum Panorama4Engine2Slot : int32_t {
  kEngine2PredictionSlot,  // Predicts the motion between two frames.
  kEngine2GateSlot,        // A frame is compared with others only if this slot was set for it.
  kEngine2HintSlot,        // A second opinion on the motion from the previous frame.
};

// For each sensor slot, the motion from the world into the frame.
using Panorama4Engine2Sensors = std::array<kvr_swp_Mvec8Real, kSensorSlotCount>;

// A message to the worker. One without pixels takes the frame back.
struct Panorama4Engine2Frame {
  kvr_swp_Image image;
  int32_t id;
  Panorama4Engine2Sensors sensors;
  std::array<bool, kSensorSlotCount> fresh;  // The slot was set for this frame.
};

// What the worker keeps of a frame. It owns both blocks, which are null for a frame that it has passed over.
struct Panorama4Engine2View {
  kvr_swp_Mvec8Real sensorMotion;
  kvr_swp_Image* pyramid;
  std::byte* descriptors;
};

enum class Panorama4Engine2PairKind : int32_t { kMeasured, kSensorOnly, kChained = 3 };

struct Panorama4Engine2Pair {
  int32_t first, second;
  double angleOfView;
  kvr_swp_Mvec8Real motion;  // From the first frame to the second.
  MotionEstimatorLevelStatistics statistics;
  double overlap;
  Panorama4Engine2PairKind kind;
};

struct kvr_swp_Panorama4Engine2 {
  kvr_swp_Env* env;
  engine::Camera camera;  // The end refines its angle of view.

  // The owner's to set.
  int32_t outputSlot;                      // Gives the motions until they are refined.
  Matrix3 baseRotation = kIdentityMatrix;  // From a level world to frame 0.

  // The caller's side. A frame's id is its index in the lists.
  Panorama4Engine2Frame next;  // Collects the sensors for the next frame.
  kvr_swp_List<Panorama4Engine2Sensors> frames;
  kvr_swp_List<kvr_swp_Mvec8Real> refinedMotions;
  bool loopClosed;  // The end found the angle of view from a full turn.

  // The worker's side.
  kvr_swp_MotionEstimator estimator;
  kvr_swp_List<Panorama4Engine2View> views;
  kvr_swp_List<Panorama4Engine2Pair> pairs;
  double angleOfViewSum;  // Of what single pairs suggest.
  int32_t angleOfViewCount;

  kvr_swp_Thread worker;
  bool workerRunning;
  kvr_swp_LinkedBlockingQueue queue;
};

LibraryStatus kvr_swp_construct_Panorama4Engine2(kvr_swp_Panorama4Engine2* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4Engine2(kvr_swp_Panorama4Engine2* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4Engine2);

// Starts the worker. kErrorArgument for a frame too small for two pyramid levels.
LibraryStatus kvr_swp_Panorama4Engine2_init(kvr_swp_Panorama4Engine2* self, int32_t width, int32_t height,
                                            double angleOfView);
LibraryStatus kvr_swp_Panorama4Engine2_memClear(kvr_swp_Panorama4Engine2* self);

// The camera-to-world rotation of the next frame.
LibraryStatus kvr_swp_Panorama4Engine2_setSensorRotationMatrix(kvr_swp_Panorama4Engine2* self, int32_t slot,
                                                               const Matrix3& rotation);
// These two queue a copy of the next frame, and take the newest one back. They wait while the queue is full, and a
// failure changes nothing.
LibraryStatus kvr_swp_Panorama4Engine2_detectMotion(kvr_swp_Panorama4Engine2* self, const kvr_swp_Image* frame);
LibraryStatus kvr_swp_Panorama4Engine2_undo(kvr_swp_Panorama4Engine2* self);

// Returns when the worker has done all that was queued, with the failures that it met. The next frame restarts it.
LibraryStatus kvr_swp_Panorama4Engine2_stopWorker(kvr_swp_Panorama4Engine2* self);

// Refines the motions and the angle of view, given at least three compared frames. `scene` is the parameter block's.
// Whatever fails, the motions stay readable and agree with the angle of view.
LibraryStatus kvr_swp_Panorama4Engine2_end(kvr_swp_Panorama4Engine2* self, int32_t scene);

// From frame 0 to the id's `still`. An unknown one gives the identity and kErrorGeneral.
LibraryStatus kvr_swp_Panorama4Engine2_getMotion(const kvr_swp_Panorama4Engine2* self, kvr_swp_Mvec8Real* out,
                                                 const Panorama4EngineMotionId* id);
LibraryStatus kvr_swp_Panorama4Engine2_getCurMotionId(const kvr_swp_Panorama4Engine2* self,
                                                      Panorama4EngineMotionId* out);
LibraryStatus kvr_swp_Panorama4Engine2_getAOV(const kvr_swp_Panorama4Engine2* self, double* angleOfView);
