// The routing tests at one scale. They choose, for each quarter turn, at most two of the five cascades to see a window.
#pragma once

#include <span>

#include "face/cascade/geometry.h"

namespace face {

// What a slot's cascade looks for. The slot's number is kTurnCount times this, plus its turn.
enum SlotPose : int32_t { kFrontal, kTurned, kTurnedMirrored, kTilted, kTiltedMirrored, kPoseCount };

class Router {
 public:
  using Geometries = std::array<Geometry, kOrientationCount>;

  struct Choice {
    int32_t count = 0;
    std::array<SlotPose, 2> poses;
  };

  Router() = default;
  Router(const RoutingModel& model, const Geometries& geometries);

  // The turns that the window may have, as a mask of FaceInclinationType.
  uint32_t candidateTurns(const uint32_t* window, int64_t norm) const;

  // In the order in which to try them. The chains only save time, at the price of a few faces.
  Choice choosePoses(int32_t turn, const uint32_t* window, int64_t norm, bool useChains) const;

  // Whether the chain of a pose that choosePoses gave without chains passes the window, so that choosePoses with
  // chains gives it too.
  bool chainPasses(int32_t turn, SlotPose pose, const uint32_t* window, int64_t norm) const;

 private:
  struct Outcome {
    bool high, low;  // Both hold between two thresholds that are the wrong way round.
  };

  struct Test {
    Corners corners;
    int32_t threshold;

    Outcome threeWay(const uint32_t* window, int64_t norm) const;
  };

  struct Band {
    Corners corners;
    int32_t low, high;
  };

  struct Turn {
    Test side, tilt;
    std::array<Band, 2> pose;  // Plain, then mirrored.
    std::array<Test, std::tuple_size_v<decltype(RoutingModel::frontalChain)>> frontalChain;
    std::array<std::array<Test, std::tuple_size_v<decltype(RoutingModel::turnedChain)>>, 2> turnedChain;
  };

  static bool passes(std::span<const Test> chain, const uint32_t* window, int64_t norm);

  Test axis_, top_, sidewaysTop_;
  std::array<Turn, kTurnCount> turns_;
};

// Inline, as the windows' batches call them for every window.

inline Router::Outcome Router::Test::threeWay(const uint32_t* window, int64_t norm) const {
  const int64_t value = corners.shiftedValueAt(window);
  return {value >= threshold * norm, value <= -(threshold * norm)};
}

inline uint32_t Router::candidateTurns(const uint32_t* window, int64_t norm) const {
  const Outcome axis = axis_.threeWay(window, norm);
  const Outcome standing = axis.high ? top_.threeWay(window, norm) : Outcome{};
  const Outcome lying = (axis.high ? standing.low : axis.low) ? sidewaysTop_.threeWay(window, norm) : Outcome{};
  return standing.high * kFaceUpright | standing.low * kFaceUpsideDown | lying.high * kFaceTopLeft |
         lying.low * kFaceTopRight;
}

inline Router::Choice Router::choosePoses(int32_t index, const uint32_t* window, int64_t norm, bool useChains) const {
  const Turn& turn = turns_[index];
  const bool mirrored = !turn.side.threeWay(window, norm).high;
  const Band& pose = turn.pose[mirrored];
  const int64_t value = pose.corners.shiftedValueAt(window);

  Choice choice;
  if (value <= pose.high * norm && (!useChains || passes(turn.turnedChain[mirrored], window, norm)))
    choice.poses[choice.count++] = mirrored ? kTurnedMirrored : kTurned;
  if (value >= pose.low * norm && (!useChains || passes(turn.frontalChain, window, norm))) {
    const Outcome tilt = turn.tilt.threeWay(window, norm);
    choice.poses[choice.count++] = tilt.high == tilt.low ? kFrontal : tilt.high ? kTilted : kTiltedMirrored;
  }
  return choice;
}

}  // namespace face
