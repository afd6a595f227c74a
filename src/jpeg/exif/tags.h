// The tags that are not plain values: which of them the codec writes itself, which lead to another directory, which
// the bridge rewrites, and which a JPEG's EXIF must hold. The reader, the writer, the setters and the bridge all ask
// this one table.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "kavrin/still_codec.h"

enum ExifTag : uint16_t {
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagCompression = 259,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagFreeOffsets = 288,
  kTagResolutionUnit = 296,
  kTagTileOffsets = 324,
  kTagSubIfds = 330,
  kTagThumbnailOffset = 513,
  kTagThumbnailLength = 514,
  kTagJpegQTables = 519,
  kTagJpegDcTables = 520,
  kTagJpegAcTables = 521,
  kTagYCbCrPositioning = 531,
  kTagVendorIfd = 33424,  // A registered private tag that leads to a directory of its own.
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  kTagMakerNote = 37500,
  kTagUserComment = 37510,
  kTagPixelXDimension = 40962,
  kTagPixelYDimension = 40963,
  kTagInteroperabilityIfd = 40965,
  kTagPrintImageMatching = 50341,
};

enum class TagRole : uint8_t {
  kLink,             // The offset of the directory `leadsTo`. The reader follows and drops it; the writer computes it.
  kThumbnailOffset,  // The writer computes it.
  kThumbnailLength,  // The writer patches it once the thumbnail is written.
  kStripOffsets,     // With kStripByteCounts, the reader's way to an uncompressed thumbnail.
  kStripByteCounts,
  kMakerNote,     // Filled in at start through the makerNote callback.
  kRequired,      // A JPEG's EXIF must have it: the codec writes `value` when the caller set none.
  kPictureWidth,  // The bridge writes the panorama's size in place of the source photograph's.
  kPictureHeight,
  kOrientation,         // The bridge writes the panorama's own.
  kUnicodeComment,      // After an 8-byte character code, text that may be UCS-2 in the file's byte order.
  kPrintImageMatching,  // 14 bytes of text and version, a 16-bit count, and records of a 16-bit and a 32-bit value.
  kFileOffset,          // Where something of its own file lies, which a copy into another file does not take along.
};

// For a directory of its own, a tag that may stand in any.
inline constexpr StillCodecIfd kAnyIfd = 5;

// One SHORT, or one RATIONAL of these two.
struct TagDefault {
  bool isRational;
  uint32_t numerator, denominator;
};

struct TagRule {
  ExifTag tag;
  StillCodecIfd ifd;
  TagRole role;
  StillCodecIfd leadsTo = 0;
  TagDefault value{};
};

inline constexpr uint32_t kDotsPerInch = 72, kInches = 2, kJpegCompression = 6, kCentredChroma = 1;

// The links come in the order in which the reader follows them: a directory's parent before it.
inline constexpr std::array kTagRules{
    TagRule{kTagExifIfd, KAVRIN_IFD_0TH, TagRole::kLink, KAVRIN_IFD_EXIF},
    TagRule{kTagInteroperabilityIfd, KAVRIN_IFD_EXIF, TagRole::kLink, KAVRIN_IFD_INTEROPERABILITY},
    TagRule{kTagGpsIfd, KAVRIN_IFD_0TH, TagRole::kLink, KAVRIN_IFD_GPS},
    TagRule{kTagThumbnailOffset, KAVRIN_IFD_1ST, TagRole::kThumbnailOffset},
    TagRule{kTagThumbnailLength, KAVRIN_IFD_1ST, TagRole::kThumbnailLength},
    TagRule{kTagStripOffsets, KAVRIN_IFD_1ST, TagRole::kStripOffsets},
    TagRule{kTagStripByteCounts, KAVRIN_IFD_1ST, TagRole::kStripByteCounts},
    TagRule{kTagMakerNote, kAnyIfd, TagRole::kMakerNote},
    // Exif 2.3 asks for these in the 0th directory of every JPEG, and in the 1st beside a JPEG thumbnail.
    TagRule{kTagXResolution, KAVRIN_IFD_0TH, TagRole::kRequired, 0, {true, kDotsPerInch, 1}},
    TagRule{kTagYResolution, KAVRIN_IFD_0TH, TagRole::kRequired, 0, {true, kDotsPerInch, 1}},
    TagRule{kTagResolutionUnit, KAVRIN_IFD_0TH, TagRole::kRequired, 0, {false, kInches}},
    TagRule{kTagYCbCrPositioning, KAVRIN_IFD_0TH, TagRole::kRequired, 0, {false, kCentredChroma}},
    TagRule{kTagCompression, KAVRIN_IFD_1ST, TagRole::kRequired, 0, {false, kJpegCompression}},
    TagRule{kTagXResolution, KAVRIN_IFD_1ST, TagRole::kRequired, 0, {true, kDotsPerInch, 1}},
    TagRule{kTagYResolution, KAVRIN_IFD_1ST, TagRole::kRequired, 0, {true, kDotsPerInch, 1}},
    TagRule{kTagResolutionUnit, KAVRIN_IFD_1ST, TagRole::kRequired, 0, {false, kInches}},
    TagRule{kTagImageWidth, KAVRIN_IFD_0TH, TagRole::kPictureWidth},
    TagRule{kTagImageLength, KAVRIN_IFD_0TH, TagRole::kPictureHeight},
    TagRule{kTagPixelXDimension, KAVRIN_IFD_EXIF, TagRole::kPictureWidth},
    TagRule{kTagPixelYDimension, KAVRIN_IFD_EXIF, TagRole::kPictureHeight},
    TagRule{kTagOrientation, KAVRIN_IFD_0TH, TagRole::kOrientation},
    TagRule{kTagUserComment, KAVRIN_IFD_EXIF, TagRole::kUnicodeComment},
    TagRule{kTagPrintImageMatching, kAnyIfd, TagRole::kPrintImageMatching},
    // After the 1st directory's strips, so that those stay a thumbnail.
    TagRule{kTagStripOffsets, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagFreeOffsets, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagTileOffsets, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagSubIfds, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagJpegQTables, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagJpegDcTables, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagJpegAcTables, kAnyIfd, TagRole::kFileOffset},
    TagRule{kTagVendorIfd, kAnyIfd, TagRole::kFileOffset},
};

// What the tag is in that directory, if it is anything but a plain value.
constexpr const TagRule* ruleFor(uint32_t tag, StillCodecIfd ifd) {
  const auto found = std::ranges::find_if(
      kTagRules, [=](const TagRule& rule) { return rule.tag == tag && (rule.ifd == ifd || rule.ifd == kAnyIfd); });
  return found != kTagRules.end() ? &*found : nullptr;
}

constexpr std::optional<TagRole> roleOf(uint32_t tag, StillCodecIfd ifd) {
  const TagRule* rule = ruleFor(tag, ifd);
  return rule ? std::optional(rule->role) : std::nullopt;
}

constexpr bool isThumbnailPosition(TagRole role) {
  return role == TagRole::kThumbnailOffset || role == TagRole::kThumbnailLength;
}

// The codec computes these wherever a caller would put them, so no caller may set them.
constexpr bool isWrittenByTheCodec(uint32_t tag) {
  return std::ranges::any_of(kTagRules, [=](const TagRule& rule) {
    return rule.tag == tag &&
           (rule.role == TagRole::kLink || rule.role == TagRole::kMakerNote || isThumbnailPosition(rule.role));
  });
}

constexpr bool isThumbnailPositionTag(uint32_t tag) {
  const std::optional<TagRole> role = roleOf(tag, KAVRIN_IFD_1ST);
  return role && isThumbnailPosition(*role);
}

// The link that leads to the directory, if any does.
constexpr const TagRule* linkTo(StillCodecIfd ifd) {
  const auto found = std::ranges::find_if(
      kTagRules, [=](const TagRule& rule) { return rule.role == TagRole::kLink && rule.leadsTo == ifd; });
  return found != kTagRules.end() ? &*found : nullptr;
}
