// Sweep directions and output rotations.
#pragma once

#include <array>

#include "kavrin/wide_shot.h"

namespace capture {

inline constexpr WideShotDirection kNoDirection = -1;

constexpr bool isOpen(WideShotDirection direction) {
  return direction == KAVRIN_DIRECTION_HORIZONTAL || direction == KAVRIN_DIRECTION_VERTICAL ||
         direction == KAVRIN_DIRECTION_ANY;
}

constexpr bool isTwoSided(WideShotDirection direction) {
  return direction == KAVRIN_DIRECTION_LEFT_AND_RIGHT || direction == KAVRIN_DIRECTION_UP_AND_DOWN;
}

constexpr bool isVertical(WideShotDirection direction) {
  return direction == KAVRIN_DIRECTION_VERTICAL || direction == KAVRIN_DIRECTION_UP ||
         direction == KAVRIN_DIRECTION_DOWN || direction == KAVRIN_DIRECTION_UP_AND_DOWN;
}

// Whether it goes towards smaller coordinates.
constexpr bool isBackwards(WideShotDirection direction) {
  return direction == KAVRIN_DIRECTION_LEFT || direction == KAVRIN_DIRECTION_UP;
}

constexpr bool isQuarterTurn(int32_t rotation) { return rotation == 90 || rotation == 270; }

// The direction in the output images, whose frames are turned clockwise; kNoDirection when either is invalid.
constexpr WideShotDirection rotateDirection(WideShotDirection direction, int32_t rotation) {
  constexpr std::array<WideShotDirection, 9> kAfterQuarterTurn = {
      KAVRIN_DIRECTION_VERTICAL,    KAVRIN_DIRECTION_HORIZONTAL,     KAVRIN_DIRECTION_UP,
      KAVRIN_DIRECTION_DOWN,        KAVRIN_DIRECTION_RIGHT,          KAVRIN_DIRECTION_LEFT,
      KAVRIN_DIRECTION_UP_AND_DOWN, KAVRIN_DIRECTION_LEFT_AND_RIGHT, KAVRIN_DIRECTION_ANY};
  if (direction < 0 || direction > KAVRIN_DIRECTION_ANY || rotation < 0 || rotation > 270 || rotation % 90 != 0)
    return kNoDirection;
  for (; rotation > 0; rotation -= 90) direction = kAfterQuarterTurn[direction];
  return direction;
}

// A point's or a size's coordinate along and across a sweep.
constexpr auto& along(auto&& point, WideShotDirection direction) { return isVertical(direction) ? point.y : point.x; }
constexpr auto& across(auto&& point, WideShotDirection direction) { return isVertical(direction) ? point.x : point.y; }

}  // namespace capture
