// The file is not trusted: every offset is held against the bytes that were really read.
#include <algorithm>

#include "core/kvr_sqc_allocation.h"
#include "core/kvr_sqc_integer.h"
#include "core/numeric.h"
#include "jpeg/exif/layout.h"

namespace {

using Type = kvr_sqc_ExifDataType;

constexpr uint32_t kMaxPayload = 65536;

bool holds(const TiffBytes& tiff, uint64_t offset, uint64_t size) { return offset + size <= tiff.bytes.size(); }

// Reads the field at `offset` and steps over it.
template <class T>
LibraryStatus take(const TiffBytes& tiff, uint32_t& offset, T* value) {
  if (!holds(tiff, offset, sizeof(T))) return kErrorData;
  *value = loadUnaligned<T>(&tiff.bytes[offset]);
  if (tiff.bigEndian) kvr_sqc_swapbo<sizeof(T)>(value);
  offset += sizeof(T);
  return kOk;
}

LibraryStatus readEntry(kvr_sqc_ExifData* entry, const TiffBytes& tiff, uint32_t offset) {
  uint16_t tag, type;
  uint32_t count;
  KVR_TRY(take(tiff, offset, &tag));
  KVR_TRY(take(tiff, offset, &type));
  KVR_TRY(take(tiff, offset, &count));
  KVR_TRY(kvr_sqc_ExifData_init(entry, tag, Type{type}, count));
  if (count == 0) return kOk;

  uint32_t valueOffset = offset;
  if (entry->byteSize > jpeg::kValueFieldSize) KVR_TRY(take(tiff, offset, &valueOffset));
  return kvr_sqc_ExifData_readValue(entry, tiff, valueOffset);
}

// Follows and removes a pointer entry.
LibraryStatus readLinkedIfd(kvr_sqc_Exif* parent, uint32_t tag, const ExifListTable& lists, StillCodecIfd ifd,
                            const TiffBytes& tiff) {
  if (!parent) return kOk;
  const int32_t offset = kvr_sqc_Exif_getOffsetAndDelPointerExif(parent, tag);
  return offset > 0 && lists[ifd] ? kvr_sqc_Exif_readIfd(lists[ifd], nullptr, tiff, offset) : kOk;
}

ExifThumbnail findThumbnail(const kvr_sqc_Exif* list, const TiffBytes& tiff) {
  const struct {
    ExifThumbnail::Kind kind;
    uint32_t offsetTag, lengthTag;
  } forms[] = {{ExifThumbnail::Kind::kJpeg, kTagThumbnailOffset, kTagThumbnailLength},
               {ExifThumbnail::Kind::kStrips, kTagStripOffsets, kTagStripByteCounts}};
  for (const auto& form : forms) {
    const uint32_t offset = kvr_sqc_Exif_getOffset(list, form.offsetTag);
    const uint32_t length = kvr_sqc_Exif_getOffset(list, form.lengthTag);
    if (offset != 0 && length != 0 && holds(tiff, offset, length)) return {form.kind, tiff.position + offset, length};
  }
  return {};
}

// A directory that fails does not stop the others.
LibraryStatus readDirectories(const ExifListTable& lists, ExifThumbnail* thumbnail, const TiffBytes& tiff) {
  uint32_t offset = jpeg::kBigEndianMagic.size(), first, next = 0;
  KVR_TRY(take(tiff, offset, &first));
  kvr_sqc_Exif* root = lists[KAVRIN_IFD_0TH];
  LibraryStatus status = kvr_sqc_Exif_readIfd(root, &next, tiff, first);
  status |= readLinkedIfd(root, kTagExifIfd, lists, KAVRIN_IFD_EXIF, tiff);
  status |= readLinkedIfd(lists[KAVRIN_IFD_EXIF], kTagInteroperabilityIfd, lists, KAVRIN_IFD_INTEROPERABILITY, tiff);
  status |= readLinkedIfd(root, kTagGpsIfd, lists, KAVRIN_IFD_GPS, tiff);

  *thumbnail = {};
  if (next != 0 && lists[KAVRIN_IFD_1ST]) {
    status |= kvr_sqc_Exif_readIfd(lists[KAVRIN_IFD_1ST], nullptr, tiff, next);
    *thumbnail = findThumbnail(lists[KAVRIN_IFD_1ST], tiff);
  }
  return status;
}

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

LibraryStatus kvr_sqc_ExifData_readValue(kvr_sqc_ExifData* entry, const TiffBytes& tiff, uint32_t offset) {
  if (!holds(tiff, offset, entry->byteSize)) return kErrorData;
  entry->offset = tiff.position + offset;
  uint8_t* end = std::copy_n(tiff.bytes.data() + offset, entry->byteSize, entry->values);
  if (entry->type == Type::kAscii && entry->byteSize != 0) end[-1] = 0;
  if (tiff.bigEndian) {
    const uint32_t size = jpeg::wordSize(entry->type);
    for (uint8_t* word = entry->values; word != end; word += size) std::reverse(word, word + size);
  }
  return kOk;
}

LibraryStatus kvr_sqc_Exif_readIfd(kvr_sqc_Exif* list, uint32_t* next, const TiffBytes& tiff, uint32_t offset) {
  uint16_t count;
  KVR_TRY(take(tiff, offset, &count));
  for (; count != 0; --count, offset += jpeg::kIfdEntrySize) {
    KVR_TRY(kvr_sqc_Exif_add(list));
    if (const LibraryStatus status = readEntry(&list->entries[list->count - 1], tiff, offset); status != kOk) {
      // A half-read entry would pass for a tag whose values are zero.
      kvr_sqc_Exif_del(list, list->count - 1, list->count);
      return status;
    }
  }
  return next ? take(tiff, offset, next) : kOk;
}

LibraryStatus kvr_sqc_Exif_read(const ExifListTable& lists, ExifThumbnail* thumbnail, uint32_t* byteOrder,
                                kvr_sqc_IStream* stream, uint32_t length) {
  if (!lists[KAVRIN_IFD_0TH] || length > kMaxPayload) return kErrorArgument;
  const kvr_sqc_Scratch<uint8_t> buffer(lists[KAVRIN_IFD_0TH]->env, length);
  if (!buffer) return kErrorMemory;
  const uint32_t tiffPosition = stream->tell(stream) + jpeg::kExifIdentifier.size();
  const std::span<const uint8_t> payload = buffer.first(stream->read(stream, buffer.data(), length));
  for (kvr_sqc_Exif* list : lists) {
    if (list) list->totalBytes = 0;
  }

  if (!startsWith(payload, jpeg::kExifIdentifier)) return kErrorData;
  const std::span<const uint8_t> bytes = payload.subspan(jpeg::kExifIdentifier.size());
  const bool bigEndian = startsWith(bytes, jpeg::kBigEndianMagic);
  if (!bigEndian && !startsWith(bytes, jpeg::kLittleEndianMagic)) return kErrorData;
  *byteOrder = bigEndian ? KAVRIN_TIFF_BIG_ENDIAN : KAVRIN_TIFF_LITTLE_ENDIAN;
  return readDirectories(lists, thumbnail, {bytes, tiffPosition, bigEndian});
}
