// The order in which the searches try offsets. They keep the first of equal matches, and so the nearest.
#pragma once

#include <initializer_list>

#include "core/point.h"

namespace motion {

// Visits (0, 0) and then each square ring up to the radius, clockwise from just below its top right corner.
template <class Visit>
constexpr void forEachInSpiral(int32_t radius, Visit visit) {
  visit(PointInt32{0, 0});
  for (int32_t ring = 1; ring <= radius; ++ring) {
    PointInt32 offset = {ring, -ring};
    for (const PointInt32 step : {PointInt32{0, 1}, {-1, 0}, {0, -1}, {1, 0}}) {
      for (int32_t i = 0; i < 2 * ring; ++i) visit(offset = offset + step);
    }
  }
}

}  // namespace motion
