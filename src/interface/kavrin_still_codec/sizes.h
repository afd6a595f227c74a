// The terms of a codec's work buffer, which kavrin_StillCodec_getBufferSize (sizes.cpp) adds up. In bytes.
#pragma once

#include <cstdint>

namespace codec {

// A job's own share, the larger of its decode's and its encode's, by whether the job reads or writes EXIF. A decode's
// share also holds the drawer's rows, as wide as the picture, at the format's bytes per pixel.
inline constexpr int64_t kPlainJobBytes = 0x40000;
inline constexpr int64_t kExifJobBytes = 0x9B000;
inline constexpr int64_t kDrawerRows = 44;
// Added once for each direction that the functions take.
inline constexpr int64_t kDirectionReserve = 0x200000;

}  // namespace codec
