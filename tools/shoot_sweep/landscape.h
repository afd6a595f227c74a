// All that is too far away for the viewer's position to matter.
#pragma once

#include "paint.h"

// The hills, the mountains and the sky, at a bearing in radians and a slope above the horizon.
Color paintLandscape(double bearing, double slope);
