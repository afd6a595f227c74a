// The markers of ITU T.81 that the codec reads or writes. Each is the prefix and one byte.
#pragma once

#include <cstdint>

namespace jpeg {

inline constexpr uint8_t kMarkerPrefix = 0xFF;
inline constexpr uint8_t kCachedFilePrefix = 0xEE;  // In its place, before the SOI of a cached file.

enum Marker : uint8_t {
  kMarkerSof0 = 0xC0,  // Baseline.
  kMarkerSof1 = 0xC1,  // Extended sequential.
  kMarkerSof2 = 0xC2,  // Progressive.
  kMarkerDht = 0xC4,
  kMarkerRst0 = 0xD0,
  kMarkerRst7 = 0xD7,
  kMarkerSoi = 0xD8,
  kMarkerEoi = 0xD9,
  kMarkerSos = 0xDA,
  kMarkerDqt = 0xDB,
  kMarkerDri = 0xDD,
  kMarkerApp0 = 0xE0,
  kMarkerApp1 = 0xE1,
  kMarkerApp14 = 0xEE,
  kMarkerApp15 = 0xEF,
  kMarkerCom = 0xFE,
};

inline constexpr uint32_t kMarkerSize = 2;
inline constexpr uint32_t kLengthSize = 2;  // Of the field that opens a segment, and counts itself.

// With its prefix, as the big-endian word that a file holds.
constexpr uint16_t markerWord(Marker marker) { return kMarkerPrefix << 8 | marker; }

constexpr bool isRestart(uint8_t marker) { return marker >= kMarkerRst0 && marker <= kMarkerRst7; }
constexpr bool isApp(uint8_t marker) { return marker >= kMarkerApp0 && marker <= kMarkerApp15; }

}  // namespace jpeg
