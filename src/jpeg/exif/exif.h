// The EXIF tags of one job: five lists, one for each directory, with their values in host byte order.
#pragma once

#include <array>
#include <span>

#include "core/kvr_sqc_env.h"
#include "jpeg/exif/tags.h"
#include "jpeg/stream/stream.h"

inline constexpr uint32_t kIfdCount = 5;
inline constexpr int32_t kIfdCapacity = 64;
inline constexpr uint32_t kMaxSegmentLength = 65535;
inline constexpr uint32_t kUnknownOffset = 0xFFFFFFFF;

// The field types of TIFF 6.0.
enum class kvr_sqc_ExifDataType : uint32_t {
  kByte = 1,
  kAscii,
  kShort,
  kLong,
  kRational,
  kSByte,
  kUndefined,
  kSShort,
  kSLong,
  kSRational,
  kFloat,
  kDouble,
};

// Bytes per value; 0 for an unknown type.
uint32_t kvr_sqc_ExifDataType_componentSize(kvr_sqc_ExifDataType type);

struct kvr_sqc_Exif;

struct kvr_sqc_ExifData {
  uint32_t tag = 0;
  kvr_sqc_ExifDataType type = kvr_sqc_ExifDataType::kUndefined;
  uint32_t offset = kUnknownOffset;  // Where in the stream the value was read or, for a thumbnail's length, written.
  uint32_t count = 0;
  uint32_t byteSize = 0;
  uint8_t* values = nullptr;
  bool isSet = false;
  kvr_sqc_Exif* list = nullptr;
};

struct kvr_sqc_Exif {
  StillCodecIfd ifd;
  int32_t count, capacity;
  kvr_sqc_ExifData* entries;
  uint32_t totalBytes;  // Of all the values given since the list was initialised or read. It only grows.
  uint32_t ifdBytes;    // What the entries and their out-of-line values take in a file.
  kvr_sqc_Env* env;
};

// The five lists of a job, indexed by StillCodecIfd.
using ExifLists = std::span<kvr_sqc_Exif, kIfdCount>;
// The same for a decoder or an encoder. A null list is left out, and a null first list means no EXIF at all.
using ExifListTable = std::array<kvr_sqc_Exif*, kIfdCount>;

struct ExifThumbnail {
  enum class Kind : uint32_t { kNone, kStrips, kJpeg } kind;
  uint32_t position, length;  // Bytes of the input stream.
};

inline std::span<kvr_sqc_ExifData> entriesOf(const kvr_sqc_Exif* list) {
  return {list->entries, static_cast<size_t>(list->count)};
}

// Releases the entry and gives it `count` zeroed values. Tag 0 of type kUndefined and count 0 only releases it, as does
// a failure: kErrorArgument for an unknown type, kErrorData when the list's values would pass 65,535 bytes.
LibraryStatus kvr_sqc_ExifData_init(kvr_sqc_ExifData* entry, uint32_t tag, kvr_sqc_ExifDataType type, uint32_t count);
// Gives a text that does not end with a zero one more byte for it, so that no letter of it is lost.
LibraryStatus kvr_sqc_ExifData_terminate(kvr_sqc_ExifData* entry);
// Turns the values between host order and the other one: each number, also those inside the structured values of
// Print Image Matching and of a UCS-2 comment.
void kvr_sqc_ExifData_swapByteOrder(kvr_sqc_ExifData* entry);

LibraryStatus kvr_sqc_construct_Exif(kvr_sqc_Exif* list, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_Exif(kvr_sqc_Exif* list);
LibraryStatus kvr_sqc_Exif_init(kvr_sqc_Exif* list, StillCodecIfd ifd, int32_t capacity);
void kvr_sqc_Exif_clear(kvr_sqc_Exif* list);
// Appends an empty entry; kErrorState when the list is full.
LibraryStatus kvr_sqc_Exif_add(kvr_sqc_Exif* list);
// Removes the entries from `first` up to, but not including, `last`.
void kvr_sqc_Exif_del(kvr_sqc_Exif* list, int32_t first, int32_t last);
// Puts the entries in the order that TIFF asks of a directory: by tag, and those of one tag as they were.
void kvr_sqc_Exif_sortByTag(kvr_sqc_Exif* list);

// The index of the first entry with the tag, or the list's count.
int32_t kvr_sqc_Exif_find(const kvr_sqc_Exif* list, uint32_t tag);
// The same index, or kErrorNotFound.
uint32_t kvr_sqc_Exif_findExistence(const kvr_sqc_Exif* list, uint32_t tag);
// The tag's value when that is one LONG or SLONG, else kUnknownOffset.
uint32_t kvr_sqc_Exif_getOffset(const kvr_sqc_Exif* list, uint32_t tag);
uint32_t kvr_sqc_Exif_getOffsetAndDelPointerExif(kvr_sqc_Exif* list, uint32_t tag);

// Appends a copy of the values, a zero behind a text that lacks one, and the pointer entries that lead to the list.
// kErrorArgument when a list or the segment has no room. A failure leaves the entries as they were.
LibraryStatus kvr_sqc_Exif_setEntry(ExifLists lists, StillCodecIfd ifd, kvr_sqc_ExifDataType type, uint32_t tag,
                                    const void* values, uint32_t count);
// Replaces the value of the first entry with the tag; kErrorArgument when there is none.
LibraryStatus kvr_sqc_Exif_setReEntry(ExifLists lists, StillCodecIfd ifd, kvr_sqc_ExifDataType type, uint32_t tag,
                                      const void* values, uint32_t count);

// Reading.

// A TIFF structure as it was read, from its header on. Its offsets count from there.
struct TiffBytes {
  std::span<const uint8_t> bytes;
  uint32_t position;  // Of the header in the input stream.
  bool bigEndian;
};

LibraryStatus kvr_sqc_ExifData_readValue(kvr_sqc_ExifData* entry, const TiffBytes& tiff, uint32_t offset);
// Appends one directory's entries. The optional `next` gets the offset of the next directory.
LibraryStatus kvr_sqc_Exif_readIfd(kvr_sqc_Exif* list, uint32_t* next, const TiffBytes& tiff, uint32_t offset);
// Reads the `length` bytes that follow an APP1 segment's length field. What was read before a fault stays in the lists.
LibraryStatus kvr_sqc_Exif_read(const ExifListTable& lists, ExifThumbnail* thumbnail, uint32_t* byteOrder,
                                kvr_sqc_IStream* stream, uint32_t length);

// Writing. The segment directly follows an SOI at position 0, and a thumbnail may follow it. These return the
// stream's error.

LibraryStatus kvr_sqc_ExifList_write(const ExifListTable& lists, kvr_sqc_OStream* stream, bool bigEndian);
// Adds `extraLength` to the segment's length field.
LibraryStatus kvr_sqc_ExifList_write2(const ExifListTable& lists, kvr_sqc_OStream* stream, uint32_t extraLength,
                                      bool bigEndian);
// Patches the lengths of the segment and of the thumbnail once that has been written.
LibraryStatus kvr_sqc_Exif_updateSize(ExifLists lists, kvr_sqc_OStream* stream, uint32_t segmentLength, bool bigEndian);
// The file position just past the Exif directory's values, where a maker note that is filled in last will lie.
uint32_t kvr_sqc_Exif_getMakerNoteOffset(ExifLists lists);

constexpr ExifListTable tableOf(ExifLists lists) { return {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4]}; }
