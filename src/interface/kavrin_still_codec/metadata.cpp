// The calls for EXIF tags, the thumbnail, the maker note and APP segments.
#include "interface/kavrin_still_codec/call_rules.h"
#include "jpeg/markers.h"

using namespace codec;
using Type = kvr_sqc_ExifDataType;

namespace {

constexpr int kLeastThumbnailSide = 4;
// Limits the area and not the sides: 640 by 120 is also 76800 pixels and passes.
constexpr int64_t kMostThumbnailPixels = 320 * 240;

LibraryStatus setTag(kavrin_StillCodec* codec, Type type, StillCodecIfd ifd, uint32_t tag, const void* values,
                     uint32_t count) {
  // EXIF tag numbers have 16 bits, so a larger number is refused before it is looked up.
  const bool isAllowed =
      tag <= UINT16_MAX && (!isWrittenByTheCodec(tag) || (type == Type::kDouble && isThumbnailPositionTag(tag)));
  KVR_TRY(admit(codec, kSetExif, require(values && ifd < kIfdCount && isAllowed)));
  return kvr_sqc_Exif_setEntry(codec->instance->lists, ifd, type, tag, values, count);
}

// Gives out a pointer to the entry's own values, not a copy, so the caller must be done with it
// before stop resets the lists.
LibraryStatus getTag(kavrin_StillCodec* codec, Type type, StillCodecIfd ifd, uint32_t tag, const void** values,
                     uint32_t* count) {
  const bool isAllowed = type != Type::kSShort || !isWrittenByTheCodec(tag);
  KVR_TRY(admitRead(codec, kGetExif, require(values && ifd < kIfdCount && isAllowed)));
  const kvr_sqc_Exif* list = &codec->instance->lists[ifd];
  const uint32_t index = kvr_sqc_Exif_findExistence(list, tag);
  // The lookup returns either an index or kErrorNotFound in the same integer, so this test has to
  // come before the result is used as an index.
  if (index == kErrorNotFound) return kErrorNotFound;
  const kvr_sqc_ExifData& entry = list->entries[index];
  // The type must match exactly and nothing is converted: asking for 16-bit values of a tag stored
  // as kLong gives kErrorArgument.
  if (entry.type != type) return kErrorArgument;
  *values = entry.values;
  if (count) *count = entry.count;
  return kOk;
}

// The writer fills in both.
LibraryStatus addThumbnailTags(ExifLists lists) {
  const uint32_t zero = 0;
  KVR_TRY(kvr_sqc_Exif_setEntry(lists, KAVRIN_IFD_1ST, Type::kLong, kTagThumbnailOffset, &zero, 1));
  const LibraryStatus status = kvr_sqc_Exif_setEntry(lists, KAVRIN_IFD_1ST, Type::kLong, kTagThumbnailLength, &zero, 1);
  kvr_sqc_Exif* list = &lists[KAVRIN_IFD_1ST];
  // Keeps the pair whole. If the length cannot be added, the offset entry added just before is
  // taken off the end again: a list that went from 3 entries to 4 loses the one at index 3. This
  // relies on the offset being the last entry.
  if (status != kOk) kvr_sqc_Exif_del(list, list->count - 1, list->count);
  return status;
}

// The tags are added once for a job, and a further call only changes the box. The flag is set
// after the tags are in, so after a failure the next call tries to add them again. A box of 0 by 0
// asks for the default size with borders.
LibraryStatus askForThumbnail(StillCodecInstance* instance, int32_t width, int32_t height) {
  StillCodecJob& job = instance->job;
  if (!job.thumbnailWanted) KVR_TRY(addThumbnailTags(instance->lists));
  job.thumbnailWanted = true;
  job.thumbnailBox = {width, height};
  return kOk;
}

// `index` counts only the records of the wanted number, since the decrement is not reached for
// others. With records numbered 1, 2, 1, a search for number 1 at index 1 passes the first, skips
// the second and returns the third.
const jpeg::AppRecord* findAppRecord(const jpeg::AppSegments& segments, uint32_t number, int index) {
  for (const jpeg::AppRecord& record : std::span(segments.records).first(segments.recordCount)) {
    if (record.number == number && index-- == 0) return &record;
  }
  return nullptr;
}

// `position` is where the segment's marker stands, and `offset` counts from there, so the marker
// and the length field can be read too. `size` holds the room in `out` on entry and the number of
// bytes read on return.
LibraryStatus readFromSegment(kvr_sqc_IStream* stream, uint32_t position, uint32_t offset, void* out, uint32_t* size) {
  uint16_t marker, length;
  stream->seek(stream, position);
  kvr_sqc_IStream_read16BE(stream, &marker);
  kvr_sqc_IStream_read16BE(stream, &length);
  // The length field counts its own two bytes, so a smaller value cannot belong to a segment.
  // Anything but APP0 to APP15 at this place is refused as well.
  if (marker < markerWord(jpeg::kMarkerApp0) || marker > markerWord(jpeg::kMarkerApp15) || length < sizeof length)
    return kErrorState;
  const uint32_t total = sizeof marker + length;
  // A length of 16 makes a total of 18, so offset 4 leaves at most 14 bytes. This test also keeps
  // the subtraction below from wrapping round.
  if (offset >= total) return kErrorArgument;
  stream->seek(stream, position + offset);
  *size = stream->read(stream, out, std::min(*size, total - offset));
  return kOk;
}

}  // namespace

// Defines a setter and a getter for one value type. The setter's pointer is typed, but the getter
// hands back an untyped one, which the caller must read as the same `Value`.
#define KVR_TAG_CALLS(Name, Value, type)                                                                      \
  LibraryStatus kavrin_StillCodec_setExifTag##Name(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag, \
                                                   const Value* values, uint32_t count) {                     \
    return setTag(codec, type, ifd, tag, values, count);                                                      \
  }                                                                                                           \
  LibraryStatus kavrin_StillCodec_getExifTag##Name(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag, \
                                                   const void** values, uint32_t* count) {                    \
    return getTag(codec, type, ifd, tag, values, count);                                                      \
  }

// setTag sees only an untyped pointer, so the C type on each line must fit the elements of its
// `Type`. Rationals are passed as 32-bit parts.
KVR_TAG_CALLS(Uint8, uint8_t, Type::kByte)
KVR_TAG_CALLS(Ascii, char, Type::kAscii)
KVR_TAG_CALLS(Uint16, uint16_t, Type::kShort)
KVR_TAG_CALLS(Uint32, uint32_t, Type::kLong)
KVR_TAG_CALLS(Urational, uint32_t, Type::kRational)
KVR_TAG_CALLS(Int8, int8_t, Type::kSByte)
KVR_TAG_CALLS(Undefined, uint8_t, Type::kUndefined)
KVR_TAG_CALLS(Int16, int16_t, Type::kSShort)
KVR_TAG_CALLS(Int32, int32_t, Type::kSLong)
KVR_TAG_CALLS(Rational, int32_t, Type::kSRational)
KVR_TAG_CALLS(Float, float, Type::kFloat)
KVR_TAG_CALLS(Double, double, Type::kDouble)

LibraryStatus kavrin_StillCodec_setTiffEndian(kavrin_StillCodec* codec, uint32_t order) {
  KVR_TRY(admit(codec, kSetExif, require(order <= KAVRIN_TIFF_BIG_ENDIAN)));
  // Kept in the job, so it must be set again after stop.
  codec->instance->job.tiffOrder = order;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setDcfThumbnail(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kSetExif));
  return askForThumbnail(codec->instance, 0, 0);
}

// The size is a box to fit the picture into, so the thumbnail may come out smaller on one side.
// The product is taken in 64 bits because two large sides would overflow an int before they could
// be refused.
LibraryStatus kavrin_StillCodec_setExifThumbnail(kavrin_StillCodec* codec, int width, int height) {
  const bool isValid =
      std::min(width, height) >= kLeastThumbnailSide && int64_t{width} * height <= kMostThumbnailPixels;
  KVR_TRY(admit(codec, kSetExif, require(isValid)));
  return askForThumbnail(codec->instance, width, height);
}

LibraryStatus kavrin_StillCodec_setExifMakernote(kavrin_StillCodec* codec) {
  KVR_TRY(admit(codec, kSetExif));
  const uint8_t placeholder = 0;
  // A single zero byte gives the tag its entry in the list. The flag is raised only once that
  // entry is there.
  KVR_TRY(
      kvr_sqc_Exif_setEntry(codec->instance->lists, KAVRIN_IFD_EXIF, Type::kUndefined, kTagMakerNote, &placeholder, 1));
  codec->instance->job.makerNoteWanted = true;
  return kOk;
}

LibraryStatus kavrin_StillCodec_setAppSegment(kavrin_StillCodec* codec, int count) {
  KVR_TRY(admit(codec, kSetAppSegments, require(count >= 0)));
  codec->instance->job.appSegmentCount = count;
  return kOk;
}

// Answers for the decoded file. The order given to kavrin_StillCodec_setTiffEndian is kept in the
// job and is not what comes back here.
LibraryStatus kavrin_StillCodec_getTiffEndian(kavrin_StillCodec* codec, uint32_t* order) {
  KVR_TRY(admitRead(codec, kGetExif, require(order)));
  *order = codec->instance->decoder.tiffOrder;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getExifTagCount(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t* count) {
  KVR_TRY(admitRead(codec, kGetExif, require(count && ifd < kIfdCount)));
  *count = codec->instance->lists[ifd].count;
  return kOk;
}

LibraryStatus kavrin_StillCodec_getExifTagsInfo(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                kavrin_StillCodecTagInfo* out, int max) {
  KVR_TRY(admitRead(codec, kGetExif, require(out && ifd < kIfdCount && max != 0)));
  const kvr_sqc_Exif& list = codec->instance->lists[ifd];
  // With 12 entries and `max` 5, the first 5 are written and the call still succeeds;
  // kavrin_StillCodec_getExifTagCount tells how many there are. A negative `max` writes none,
  // while 0 was refused above.
  for (int32_t index = 0; index < std::min(max, list.count); ++index) {
    const kvr_sqc_ExifData& entry = list.entries[index];
    out[index].tag = entry.tag;
    out[index].type = static_cast<uint32_t>(entry.type);
    out[index].count = entry.count;
    out[index].byteSize = entry.byteSize;
  }
  return kOk;
}

LibraryStatus kavrin_StillCodec_getAppSegmentInfo(kavrin_StillCodec* codec, kavrin_StillCodecAppSegmentInfo* out) {
  KVR_TRY(admitRead(codec, kGetAppSegments, require(out)));
  const auto& counts = codec->instance->decoder.appSegments.counts;
  std::copy(counts.begin(), counts.end(), out->count);
  return kOk;
}

LibraryStatus kavrin_StillCodec_getAppSegmentPartial(kavrin_StillCodec* codec, uint32_t n, int index, void* dst,
                                                     uint32_t* size, uint16_t offset) {
  KVR_TRY(admitRead(codec, kGetAppSegments, require(dst && size && n < jpeg::kAppKinds && index >= 0)));
  const jpeg::AppRecord* record = findAppRecord(codec->instance->decoder.appSegments, n, index);
  if (!record) return kErrorState;
  kvr_sqc_IStream* stream = codec->instance->job.inputStream;
  // The decoder reads from this same stream, so its place is noted before the segment is sought
  // and restored on each way out, errors included. Otherwise a later process would go on from the
  // wrong byte.
  const ScopeExit goBack([stream, position = stream->tell(stream)] { stream->seek(stream, position); });
  return readFromSegment(stream, record->position, offset, dst, size);
}
