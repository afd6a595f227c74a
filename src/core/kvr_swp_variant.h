// How the panorama library's foundation differs from the codec's, which has kvr_sqc_variant.h.
#pragma once

#include <cstdint>

// Takes one diagnostic line, on whichever thread wrote it. The bridge sends the lines to the debug log.
using kvr_swp_DebugLog = void (*)(void* context, const char* line);

// What the environment holds beside the heap. With no debug log, the default, diagnostic lines go nowhere.
struct kvr_swp_EnvExtension {
  kvr_swp_DebugLog debugLog;
  void* debugLogContext;
};

// Images: how many formats are known, how many of them have sub-image views, and whether an empty view is made without
// looking at the format and has null planes.
inline constexpr unsigned kvr_swp_kFormatCount = 66;
inline constexpr unsigned kvr_swp_kViewableFormatCount = 59;
inline constexpr bool kvr_swp_kEmptyViewsAreNull = false;

inline constexpr int32_t kvr_swp_kFewestKernelItems = 1;
