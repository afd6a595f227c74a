// The end of a sweep, how much it has covered, and its alignment as a block from which a later sweep can be rebuilt.
#pragma once

#include "panorama/engine/sweep/sweep.h"

// Ends the task worker and the engine, and frees the sweep's own preview. Engine version 2 refines its motions and the
// angle of view now, and sets the initial rotation. A later frame gives kErrorState.
LibraryStatus kvr_swp_Panorama4_end(kvr_swp_Panorama4* self);

// The share of a full turn that the selected frames cover, in Q15.
LibraryStatus kvr_swp_Panorama4_roundTheWorld(const kvr_swp_Panorama4* self, uint32_t* coverage);

// The share of a grid of directions that they show, in Q15. `range` has the headings across and the pitches down, in
// Q15 radians and with both ends included; null is the whole sphere.
LibraryStatus kvr_swp_Panorama4_getFillRatio(const kvr_swp_Panorama4* self, uint32_t* ratio, const RectInt32* range);

// Alignment data is the frame size, the engine version, the angle of view and the selected frames' ids and motions, in
// the processor's byte order. The block needs no alignment. One that is too small gives kErrorArgument.
LibraryStatus kvr_swp_Panorama4_getAlignmentDataSize(const kvr_swp_Panorama4* self, int32_t* size);
LibraryStatus kvr_swp_Panorama4_getAlignmentData(const kvr_swp_Panorama4* self, std::span<std::byte> block);

// Initialises the sweep and selects the block's frames, each with a still. A block that is cut short or makes no sense
// gives kErrorData and changes nothing; after any other failure no frame is selected.
LibraryStatus kvr_swp_Panorama4_loadAlignmentData(kvr_swp_Panorama4* self, std::span<const std::byte> block,
                                                  ImageFormat format, int32_t rotation);
