// Part of ImageMaker2 (panorama/engine/makers/final_maker.h): the overlapped end of incremental output, and the steps
// of the maker that it shares with final_maker.cpp.
#pragma once

#include "concurrent/kvr_swp_parallel_executor.h"
#include "panorama/canvas/tiles/render_sink.h"
#include "panorama/engine/makers/final_maker.h"

namespace engine::final_maker {

// Q15. Each of the three corrections counts for a fifth, and the rendering for the rest.
constexpr int32_t kProgressStep = 6552;

// Renders the next deferred still while the last one is corrected beside it (overlapped_end.cpp).
LibraryStatus renderBesideTheNext(kvr_swp_Panorama4ImageMaker2* self, uint32_t flags);

// In final_maker.cpp.
void report(const kvr_swp_Panorama4ImageMaker2* self, int32_t progress);
LibraryStatus protectFoundFaces(kvr_swp_Panorama4ImageMaker2* self);
LibraryStatus buildNextMesh(kvr_swp_Panorama4ImageMaker2* self, uint32_t id);
LibraryStatus stitch(kvr_swp_Panorama4ImageMaker2* self, uint32_t flags, uint32_t id, const kvr_swp_Image* still,
                     const kvr_swp_Panorama4WarpMesh* mesh, canvas::RenderSink sink,
                     const kvr_swp_Panorama4StitchCover* cover = nullptr);
canvas::RenderSink renderSinkFor(const kvr_swp_Panorama4ImageMaker2* self, bool incremental,
                                 kvr_swp_ParallelExecutor* executor);
LibraryStatus correctColours(kvr_swp_Panorama4ImageMaker2* self, uint32_t flags, int32_t next, bool besideTask = false);
void enableStillsFrom(kvr_swp_Panorama4ImageMaker2* self, int32_t first, bool enabled);

}  // namespace engine::final_maker
