// How the inner engine finds its pairs. All of it runs on the worker's thread, or after the worker has been joined.
#pragma once

#include "panorama/engine/version2/inner_engine.h"

// Compares a new frame with the earlier ones and keeps it, or forgets a frame that is taken back. A frame without the
// gate slot is passed over. After a failure the frame has no view, and the pairs that it got stay.
LibraryStatus kvr_swp_Panorama4Engine2_processFrame(kvr_swp_Panorama4Engine2* self, const Panorama4Engine2Frame* frame);

namespace engine {

// The pyramid level on which motions are judged.
inline constexpr int32_t kScoredLevel = 1;

// Drops the views and the pairs of the frames from this id on.
void forgetFramesFrom(kvr_swp_Panorama4Engine2* self, int32_t id);

// Measures, by their descriptors, the overlapping frames that only a short chain of pairs joins.
LibraryStatus closeLoops(kvr_swp_Panorama4Engine2* self);
// Adds pairs, with the chain's motion, for those that are still not joined.
LibraryStatus addChainedPairs(kvr_swp_Panorama4Engine2* self);

}  // namespace engine
