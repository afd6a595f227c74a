// What process does for a decode.
#pragma once

#include "jpeg/output/drawer.h"

struct StillCodecInstance;

// Draws the whole picture of a decode whose start succeeded into the output image. It holds no memory afterwards but
// the drawer's. The caller sets the state.
LibraryStatus kvr_sqc_StillCodec_decode(StillCodecInstance* instance);

// The share, in Q15, of the picture's MCUs that reach `clip`. The placement and the clip are in the output turned back
// by the rotation.
uint32_t kavrin_StillCodec_calcDecodeAreaRatio(const kvr_sqc_JpegDec* decoder, const jpeg::Placement& placement,
                                               const RectInt32& clip);
