// The town, as the flats of a stage set. Each is painted at metres along it and above the water, and has no colour
// where one sees past it.
#pragma once

#include <optional>

#include "paint.h"

using Paint = std::optional<Color>;

Paint paintBoats(double along, double up);
// The wall, with its trees and lamps.
Paint paintQuay(double along, double up);
Paint paintHouses(double along, double up);
Paint paintChurch(double along, double up);
