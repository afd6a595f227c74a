// When a still is due, in shares of the frame. The sweep selects by it, the guide targets lead by it and the work
// buffer is sized by it, so that the three agree.
#pragma once

#include <array>

#include "core/kvr_swp_raw_double.h"
#include "core/numeric.h"

namespace engine {

struct StillSpacing {
  // The thresholds of the public parameters: an index into the table, and thousandths of the frame.
  static constexpr std::array kUseRatios = {0.2, 0.25, 0.3, 0.325, 0.35, 0.375, 0.4, 0.425, 0.45, 0.475, 0.5};
  static constexpr uint32_t kLargestFarThreshold = 200;
  static constexpr double kFarThresholdsPerFrame = 1000;

  // A still is due when the frame's centre lies more than `useRatio` of the frame from every selected one, and within
  // `farDistance` of the row or the column of one of them, no further along than lineRatio().
  double useRatio = 0.5;
  double farDistance = 0.1;

  static constexpr bool accepts(uint32_t useThreshold, uint32_t farThreshold) {
    return useThreshold < kUseRatios.size() && farThreshold <= kLargestFarThreshold;
  }
  static constexpr StillSpacing fromThresholds(uint32_t useThreshold, uint32_t farThreshold) {
    return {kUseRatios[useThreshold], farThreshold / kFarThresholdsPerFrame};
  }

  constexpr double lineRatio() const { return 2 * farDistance + useRatio; }

  // The turn from a still to the next guide target, in radians, for the view angle along the sweep in degrees: it
  // moves the frame's centre by useRatio + farDistance of the frame, the middle of the span in which a still is due.
  double guideStep(double viewAngle) const {
    const double halfFrames = 2 * (useRatio + farDistance);
    return kvr_swp_RawDouble_atan(kvr_swp_RawDouble_tan(toRadians(viewAngle) / 2) * halfFrames);
  }

  // How many stills after the first it takes to cross `length` with frames of side `side`, each at least useRatio
  // of a frame on from the one before.
  int64_t stillsToCross(double length, double side) const {
    return truncateToInt32(kvr_swp_RawDouble_ceil((length - side) / (side * useRatio)));
  }
};

}  // namespace engine
