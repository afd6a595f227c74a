// Where the pieces of an EXIF segment lie.
#pragma once

#include "jpeg/exif/exif.h"

namespace jpeg {

inline constexpr std::array<uint8_t, 6> kExifIdentifier{'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::array<uint8_t, 4> kLittleEndianMagic{'I', 'I', 42, 0};
inline constexpr std::array<uint8_t, 4> kBigEndianMagic{'M', 'M', 0, 42};

inline constexpr uint32_t kTiffHeaderSize = 8;
inline constexpr uint32_t kBytesBeforeTiff = 8;  // The length field and the identifier.
inline constexpr uint32_t kIfdFrameSize = 6;     // The count of entries and the offset of the next directory.
inline constexpr uint32_t kIfdEntrySize = 12;
inline constexpr uint32_t kValueFieldSize = 4;  // A longer value lies out of line, behind the directory.

// TIFF wants every value on a word boundary, so one of odd size is followed by a zero.
constexpr uint64_t outOfLineSize(uint64_t byteSize) {
  return byteSize > kValueFieldSize ? byteSize + (byteSize & 1) : 0;
}

// An entry's share of its list's ifdBytes.
constexpr uint64_t writtenEntrySize(uint64_t byteSize) { return kIfdEntrySize + outOfLineSize(byteSize); }

// The 0th directory is written even when it is empty.
inline uint32_t writtenIfdSize(const ExifListTable& lists, StillCodecIfd ifd) {
  const uint32_t bytes = lists[ifd] ? lists[ifd]->ifdBytes : 0;
  return bytes != 0 || ifd == KAVRIN_IFD_0TH ? bytes + kIfdFrameSize : 0;
}

// From the TIFF header. For kIfdCount it is the end of the structure.
inline uint32_t ifdStart(const ExifListTable& lists, StillCodecIfd ifd) {
  uint32_t offset = kTiffHeaderSize;
  for (StillCodecIfd earlier = 0; earlier < ifd; ++earlier) offset += writtenIfdSize(lists, earlier);
  return offset;
}

// The bytes that change places together when the byte order does.
inline uint32_t wordSize(kvr_sqc_ExifDataType type) {
  const bool isPair = type == kvr_sqc_ExifDataType::kRational || type == kvr_sqc_ExifDataType::kSRational;
  return kvr_sqc_ExifDataType_componentSize(type) / (isPair ? 2 : 1);
}

}  // namespace jpeg
