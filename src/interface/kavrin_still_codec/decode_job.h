// What process does for a decode.
#pragma once

#include "interface/kavrin_still_codec/instance.h"

// Draws the whole picture of a decode whose start succeeded into the output image. It holds no memory afterwards but
// the drawer's. The caller sets the state.
LibraryStatus kvr_sqc_StillCodec_decode(StillCodecInstance* instance);
