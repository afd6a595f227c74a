// What process does for a decode.
#pragma once

#include "interface/kavrin_still_codec/instance.h"

// Draws the whole picture of a decode whose start succeeded into the output image. It holds no memory afterwards but
// the drawer's. The caller sets the state.
LibraryStatus kvr_sqc_StillCodec_decode(StillCodecInstance* instance);

// The pixels that the decode of a started job writes into an output of `outputSize`, in the output's own frame:
// empty when the picture lies wholly outside.
RectInt32 kvr_sqc_StillCodec_drawnRect(const StillCodecInstance* instance, PointInt32 outputSize);
