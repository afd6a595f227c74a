#pragma once

#include "samples.h"

// Each test is weak alone, so it is set to lose almost no face, and chosen for how much work it saves even so.
face::RoutingModel trainRouting(const DataSet& data, Random& random);

// How far the tilted cascade's faces lean.
inline constexpr double kTiltDegrees = 30;
