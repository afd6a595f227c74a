// The table through which the front reaches an engine. A null slot is an operation that the engine does not have.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/tasks/task.h"
#include "panorama/engine/tracking/engine_core.h"

namespace engine {

struct EngineOperations {
  // A constructed engine on the heap, or null.
  EngineCore* (*create)(kvr_swp_Env*);
  LibraryStatus (*destruct)(EngineCore*);
  LibraryStatus (*init)(EngineCore*, Panorama4EngineParam*);
  LibraryStatus (*detectMotion)(EngineCore*, const kvr_swp_Image*);
  LibraryStatus (*outputMvec)(EngineCore*, Motion*);
  LibraryStatus (*getCurMotionId)(EngineCore*, Panorama4EngineMotionId*);
  LibraryStatus (*getMotion)(EngineCore*, Motion*, const Panorama4EngineMotionId*);
  LibraryStatus (*getChainedMotion)(EngineCore*, Motion*, const Panorama4EngineMotionId*);
  LibraryStatus (*end)(EngineCore*);
  LibraryStatus (*acceptSGAddImageResult)(EngineCore*, const Panorama4MTAddImageResult*);
  LibraryStatus (*acceptSolveMiLsmResult)(EngineCore*, const Panorama4MTSolveResult*);
  LibraryStatus (*perturbStart)(EngineCore*, int32_t, int32_t, int32_t, double);
  LibraryStatus (*perturbAddImage)(EngineCore*, const kvr_swp_Image*, const Motion*, int32_t);
  LibraryStatus (*perturbEnd)(EngineCore*, Motion*);
  LibraryStatus (*getVelocity)(EngineCore*, int32_t*);
  LibraryStatus (*getSensorVelocity)(EngineCore*, int32_t*);
  LibraryStatus (*getGuideRotationMatrix)(EngineCore*, int32_t*, std::span<Matrix3>);
  LibraryStatus (*outputSensorMvec)(EngineCore*, Motion*, int32_t, Panorama4EngineSensorReference);
  LibraryStatus (*setSensorRotationMatrix)(EngineCore*, const double*, int32_t);
  LibraryStatus (*getMotionEstimator)(EngineCore*, kvr_swp_MotionEstimator**);
  LibraryStatus (*eraseImage)(EngineCore*, int32_t);
};

template <class Engine, auto construct>
EngineCore* create(kvr_swp_Env* env) {
  Engine* self = kvr_swp_allocate<Engine>(env);
  if (self) construct(self, env);
  return self;
}

// Fits an operation of one kind of engine into a slot.
template <class Engine, auto operation, class... Arguments>
LibraryStatus callOn(EngineCore* core, Arguments... arguments) {
  return operation(static_cast<Engine*>(core), arguments...);
}

extern const EngineOperations kVersion1Operations, kVersion2Operations;

}  // namespace engine
