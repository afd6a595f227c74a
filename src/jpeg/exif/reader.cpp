// The file is not trusted: every offset is held against the bytes that were really read.
#include <algorithm>

#include "core/kvr_sqc_allocation.h"
#include "core/kvr_sqc_integer.h"
#include "core/numeric.h"
#include "jpeg/exif/layout.h"

namespace {

using Type = kvr_sqc_ExifDataType;

constexpr uint32_t kMaxPayload = 65536;
constexpr uint32_t kEntryHeadSize = 8;  // The tag, the type and the count.
constexpr uint16_t kIfdType = 13;       // Of TIFF's later notes: a LONG that holds a directory's offset.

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
  // Only a link's is read as a LONG: the directory that another such entry leads to is not read.
  if (type == kIfdType && roleOf(tag, entry->list->ifd) == TagRole::kLink) type = static_cast<uint16_t>(Type::kLong);
  KVR_TRY(kvr_sqc_ExifData_init(entry, tag, Type{type}, count));
  if (count == 0) return kOk;

  uint32_t valueOffset = offset;
  if (entry->byteSize > jpeg::kValueFieldSize) KVR_TRY(take(tiff, offset, &valueOffset));
  return kvr_sqc_ExifData_readValue(entry, tiff, valueOffset);
}

// The offsets of the directories read so far. A link back to one of them would read it again, or for ever.
class Visited {
 public:
  bool admits(uint32_t offset) {
    const std::span<const uint32_t> seen = std::span(offsets_).first(count_);
    if (std::ranges::find(seen, offset) != seen.end()) return false;
    offsets_[count_++] = offset;
    return true;
  }

 private:
  std::array<uint32_t, kIfdCount> offsets_;
  uint32_t count_ = 0;
};

// The link's own directory, or, as some writers put it, another that holds it.
kvr_sqc_Exif* holderOf(const ExifListTable& lists, const TagRule& link) {
  const auto holds = [&](const kvr_sqc_Exif* list) {
    return list && list != lists[link.leadsTo] && kvr_sqc_Exif_findExistence(list, link.tag) != kErrorNotFound;
  };
  if (holds(lists[link.ifd])) return lists[link.ifd];
  const auto found = std::ranges::find_if(lists, holds);
  return found != lists.end() ? *found : nullptr;
}

LibraryStatus readLinkedIfd(const ExifListTable& lists, const TagRule& link, const TiffBytes& tiff, Visited& visited) {
  kvr_sqc_Exif* parent = holderOf(lists, link);
  if (!parent) return kOk;
  const int32_t offset = kvr_sqc_Exif_getOffsetAndDelPointerExif(parent, link.tag);
  if (offset <= 0 || !lists[link.leadsTo]) return kOk;
  return visited.admits(offset) ? kvr_sqc_Exif_readIfd(lists[link.leadsTo], nullptr, tiff, offset) : kErrorData;
}

ExifThumbnail findThumbnail(const kvr_sqc_Exif* list, const TiffBytes& tiff) {
  const struct {
    ExifThumbnail::Kind kind;
    TagRole offsetRole, lengthRole;
  } forms[] = {{ExifThumbnail::Kind::kJpeg, TagRole::kThumbnailOffset, TagRole::kThumbnailLength},
               {ExifThumbnail::Kind::kStrips, TagRole::kStripOffsets, TagRole::kStripByteCounts}};
  const auto valueOf = [list](TagRole role) {
    const auto rule = std::ranges::find(kTagRules, role, &TagRule::role);
    return kvr_sqc_Exif_getOffset(list, rule->tag);
  };
  for (const auto& form : forms) {
    const uint32_t offset = valueOf(form.offsetRole), length = valueOf(form.lengthRole);
    if (offset != 0 && length != 0 && holds(tiff, offset, length)) return {form.kind, tiff.position + offset, length};
  }
  return {};
}

// A directory that fails does not stop the others.
LibraryStatus readDirectories(const ExifListTable& lists, ExifThumbnail* thumbnail, const TiffBytes& tiff) {
  uint32_t offset = jpeg::kBigEndianMagic.size(), first, next = 0;
  KVR_TRY(take(tiff, offset, &first));
  Visited visited;
  visited.admits(first);
  LibraryStatus status = kvr_sqc_Exif_readIfd(lists[KAVRIN_IFD_0TH], &next, tiff, first);
  for (const TagRule& rule : kTagRules) {
    if (rule.role == TagRole::kLink) status |= readLinkedIfd(lists, rule, tiff, visited);
  }

  *thumbnail = {};
  if (next != 0 && lists[KAVRIN_IFD_1ST]) {
    status |= visited.admits(next) ? kvr_sqc_Exif_readIfd(lists[KAVRIN_IFD_1ST], nullptr, tiff, next) : kErrorData;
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
  std::copy_n(tiff.bytes.data() + offset, entry->byteSize, entry->values);
  if (tiff.bigEndian) kvr_sqc_ExifData_swapByteOrder(entry);
  KVR_TRY(kvr_sqc_ExifData_terminate(entry));
  entry->offset = tiff.position + offset;
  return kOk;
}

// An entry that cannot be read, of a type that TIFF 6.0 does not have or with a value beyond the segment, is left out
// and the others are read, as other readers do. The directory ends where its entries leave the segment.
LibraryStatus kvr_sqc_Exif_readIfd(kvr_sqc_Exif* list, uint32_t* next, const TiffBytes& tiff, uint32_t offset) {
  uint16_t count;
  KVR_TRY(take(tiff, offset, &count));
  LibraryStatus status = kOk;
  for (; count != 0; --count, offset += jpeg::kIfdEntrySize) {
    if (!holds(tiff, offset, kEntryHeadSize)) return status | kErrorData;
    if (const LibraryStatus full = kvr_sqc_Exif_add(list); full != kOk) return status | full;
    if (const LibraryStatus entryStatus = readEntry(&list->entries[list->count - 1], tiff, offset);
        entryStatus != kOk) {
      // A half-read entry would pass for a tag whose values are zero.
      kvr_sqc_Exif_del(list, list->count - 1, list->count);
      status |= entryStatus;
    }
  }
  return status | (next ? take(tiff, offset, next) : kOk);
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
