// The engines' guide: camera orientations that cover the sphere in rings, and which of them have been captured.
// The targets are revealed step by step: only those next to a captured one are offered.
#pragma once

#include "panorama/engine/tracking/engine_core.h"

namespace engine {

inline constexpr int32_t kMaxGuideRings = 9;
inline constexpr int32_t kMaxGuideTargets = 68;
inline constexpr int32_t kNoTarget = -1;
inline constexpr double kRollToleranceAtHorizon = 0.2;  // Radians.

// Entries past the last ring have no targets.
struct GuideLayout {
  std::array<int32_t, kMaxGuideRings> counts;
  std::array<int32_t, kMaxGuideRings> pitches;  // Degrees.
};

// What one kind of engine does its own way.
struct GuideStyle {
  GuideLayout dense, sparse;
  GuideLayout denseSideways, sparseSideways;  // For a camera rolled by a quarter turn.
  double (*rollTolerance)(double pitch);      // Radians, on a target this far from the horizon.
};

inline bool isGuided(const EngineCore& self) { return self.param->guideMode != Panorama4EngineGuideMode::kNone; }

// Without a known guide mode it has no rings.
GuideLayout layoutInUse(const EngineCore& self, const GuideStyle& style);

// Lays the targets out for an upright camera. The arrays have room for every other layout too.
LibraryStatus initTargets(EngineCore* self, const GuideStyle& style);
// At the first frame: finds the horizon by the sensor, turns the targets to it and to the way the camera is held, and
// marks those that the frame shows.
void startGuide(EngineCore* self, const GuideStyle& style);

struct TargetSearch {
  int32_t nearest = kNoTarget;  // Of those that are seen and not captured.
  Motion lastOffset;            // From the latest frame to the last of those; without one, the global motion.
};
TargetSearch findNearestTarget(EngineCore* self);

// A frame that looks at the target but is rolled too far is not on it, and the status word says which way it is rolled.
bool testOnTarget(EngineCore* self, const GuideStyle& style, int32_t target);

// Whether a still with this global motion reveals the target.
bool reveals(const EngineCore& self, const Motion& still, int32_t target);

// Calls `raise(target, state)` for the target that a still captures, and for each that it reveals.
template <class Raise>
void captureTarget(const EngineCore& self, int32_t target, const Motion& still, Raise raise) {
  raise(target, Panorama4EngineTargetState::kCaptured);
  for (int32_t other = 0; other < self.param->guideTargetCount; ++other) {
    if (reveals(self, still, other)) raise(other, Panorama4EngineTargetState::kSeen);
  }
}

}  // namespace engine
