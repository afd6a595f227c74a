/*
 * Scales the trained routing tests with one set of geometries and runs the chains that can turn a
 * pose down. The constructor does all the scaling, so a window costs only corner sums and
 * comparisons with threshold times norm.
 */
#include "face/cascade/routing.h"

namespace face {

Router::Router(const RoutingModel& model, const Geometries& geometries) {
  const auto test = [&](const RoutingTest& trained, int32_t orientation) {
    const Geometry& geometry = geometries[orientation];
    return Test{geometry.cornersOf(trained.feature),
                geometry.scaledThreshold(trained.threshold, trained.feature.second)};
  };
  const auto band = [&](const RoutingBand& trained, int32_t orientation) {
    const Test low = test({trained.feature, trained.low}, orientation);
    return Band{low.corners, low.threshold, test({trained.feature, trained.high}, orientation).threshold};
  };
  const auto chain = [&](const auto& trained, int32_t orientation, auto& tests) {
    for (size_t index = 0; index < tests.size(); ++index) tests[index] = test(trained[index], orientation);
  };

  axis_ = test(model.axis, 0);
  top_ = test(model.top, 0);
  // Orientation 1 serves both sideways turns, as orientation 0 serves both standing ones: a value
  // at or below the negated threshold means the opposite turn.
  sidewaysTop_ = test(model.top, 1);
  for (int32_t index = 0; index < kTurnCount; ++index) {
    Turn& turn = turns_[index];
    turn.side = test(model.side, index);
    turn.tilt = test(model.tilt, index);
    turn.pose = {band(model.plainPose, index), band(model.mirroredPose, index)};
    chain(model.frontalChain, index, turn.frontalChain);
    chain(model.turnedChain, index, turn.turnedChain[0]);
    chain(model.turnedChain, index + kTurnCount, turn.turnedChain[1]);
  }
}

// Each test looks at its own feature and the one before it together.
bool Router::passes(std::span<const Test> chain, const uint32_t* window, int64_t norm) {
  int64_t previous = 0;
  for (const Test& test : chain) {
    const int64_t value = test.corners.shiftedValueAt(window);
    if (value + previous < test.threshold * norm) return false;
    // Keeps the value alone, not the sum. With values 30 and -5 the second test compares 25, and a
    // third would add only -5.
    previous = value;
  }
  return true;
}

bool Router::chainPasses(int32_t index, SlotPose pose, const uint32_t* window, int64_t norm) const {
  const Turn& turn = turns_[index];
  // Tilted poses use the frontal chain too, as choosePoses runs it before it looks at the tilt.
  return pose == kTurned || pose == kTurnedMirrored ? passes(turn.turnedChain[pose == kTurnedMirrored], window, norm)
                                                    : passes(turn.frontalChain, window, norm);
}

}  // namespace face
