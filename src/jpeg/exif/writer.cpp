
#include "jpeg/exif/layout.h"
#include "jpeg/markers.h"

namespace {

using Type = kvr_sqc_ExifDataType;

constexpr uint32_t kLengthFieldPosition = 4;  // Behind the SOI and the marker.

// Print Image Matching is 14 bytes of text and version, a 16-bit count, and records of a 16-bit and a 32-bit value.
constexpr uint32_t kPimTextSize = 14;
constexpr uint32_t kPimRecordSize = 6;

struct TiffWriter {
  kvr_sqc_OStream* stream;
  bool bigEndian;

  void write16(uint16_t value) const {
    (bigEndian ? kvr_sqc_OStream_write16BE : kvr_sqc_OStream_write16LE)(stream, value);
  }
  void write32(uint32_t value) const {
    (bigEndian ? kvr_sqc_OStream_write32BE : kvr_sqc_OStream_write32LE)(stream, value);
  }
  void writeBytes(std::span<const uint8_t> bytes) const { stream->write(stream, bytes.data(), bytes.size()); }

  // Writes the word in host order at the front of `bytes`, and drops it from them.
  void takeWord(std::span<const uint8_t>& bytes, uint32_t size) const {
    std::array<uint8_t, sizeof(uint64_t)> word;
    for (uint32_t index = 0; index < size; ++index) word[index] = bytes[bigEndian ? size - 1 - index : index];
    writeBytes({word.data(), size});
    bytes = bytes.subspan(size);
  }
};

void writeValue(const TiffWriter& writer, const kvr_sqc_ExifData& entry) {
  std::span<const uint8_t> rest(entry.values, entry.byteSize);
  if (entry.tag == kTagPrintImageMatching && entry.type == Type::kUndefined &&
      rest.size() >= kPimTextSize + sizeof(uint16_t)) {
    writer.writeBytes(rest.first(kPimTextSize));
    rest = rest.subspan(kPimTextSize);
    writer.takeWord(rest, sizeof(uint16_t));
    while (rest.size() >= kPimRecordSize) {
      writer.takeWord(rest, sizeof(uint16_t));
      writer.takeWord(rest, sizeof(uint32_t));
    }
  } else if (const uint32_t size = jpeg::wordSize(entry.type); size > 1) {
    while (!rest.empty()) writer.takeWord(rest, size);
  }
  writer.writeBytes(rest);
}

// What the entry points at, or 0 when it is an ordinary one.
uint32_t linkedOffset(const ExifListTable& lists, uint32_t tag) {
  switch (tag) {
    case kTagExifIfd: return jpeg::ifdStart(lists, KAVRIN_IFD_EXIF);
    case kTagInteroperabilityIfd: return jpeg::ifdStart(lists, KAVRIN_IFD_INTEROPERABILITY);
    case kTagGpsIfd: return jpeg::ifdStart(lists, KAVRIN_IFD_GPS);
    case kTagThumbnailOffset: return jpeg::ifdStart(lists, kIfdCount);
    default: return 0;
  }
}

void writeInlineValue(const TiffWriter& writer, const ExifListTable& lists, kvr_sqc_ExifData& entry) {
  if (entry.byteSize == jpeg::kValueFieldSize) {
    if (entry.tag == kTagThumbnailLength) entry.offset = writer.stream->tell(writer.stream);
    if (const uint32_t offset = linkedOffset(lists, entry.tag)) return writer.write32(offset);
  }
  writeValue(writer, entry);
  for (uint32_t size = entry.byteSize; size < jpeg::kValueFieldSize; ++size) kvr_sqc_OStream_write8(writer.stream, 0);
}

void writeIfd(const TiffWriter& writer, const ExifListTable& lists, StillCodecIfd ifd) {
  const std::span<kvr_sqc_ExifData> entries = entriesOf(lists[ifd]);
  uint32_t valueOffset = jpeg::ifdStart(lists, ifd) + jpeg::kIfdFrameSize + jpeg::kIfdEntrySize * entries.size();
  writer.write16(entries.size());
  for (kvr_sqc_ExifData& entry : entries) {
    writer.write16(entry.tag);
    writer.write16(static_cast<uint16_t>(entry.type));
    writer.write32(entry.count);
    if (entry.byteSize > jpeg::kValueFieldSize) {
      writer.write32(valueOffset);
      valueOffset += entry.byteSize;
    } else {
      writeInlineValue(writer, lists, entry);
    }
  }

  const bool hasNext = ifd == KAVRIN_IFD_0TH && jpeg::writtenIfdSize(lists, KAVRIN_IFD_1ST) != 0;
  writer.write32(hasNext ? jpeg::ifdStart(lists, KAVRIN_IFD_1ST) : 0);
  for (const kvr_sqc_ExifData& entry : entries) {
    if (entry.byteSize > jpeg::kValueFieldSize) writeValue(writer, entry);
  }
}

}  // namespace

LibraryStatus kvr_sqc_ExifList_write(const ExifListTable& lists, kvr_sqc_OStream* stream, bool bigEndian) {
  return kvr_sqc_ExifList_write2(lists, stream, 0, bigEndian);
}

LibraryStatus kvr_sqc_ExifList_write2(const ExifListTable& lists, kvr_sqc_OStream* stream, uint32_t extraLength,
                                      bool bigEndian) {
  const TiffWriter writer{stream, bigEndian};
  kvr_sqc_OStream_write16BE(stream, jpeg::markerWord(jpeg::kMarkerApp1));
  kvr_sqc_OStream_write16BE(stream, jpeg::kBytesBeforeTiff + jpeg::ifdStart(lists, kIfdCount) + extraLength);
  writer.writeBytes(jpeg::kExifIdentifier);
  writer.writeBytes(bigEndian ? jpeg::kBigEndianMagic : jpeg::kLittleEndianMagic);
  writer.write32(jpeg::kTiffHeaderSize);
  for (StillCodecIfd ifd = 0; ifd < kIfdCount; ++ifd) {
    if (jpeg::writtenIfdSize(lists, ifd) != 0) writeIfd(writer, lists, ifd);
  }
  return stream->error;
}

LibraryStatus kvr_sqc_Exif_updateSize(ExifLists lists, kvr_sqc_OStream* stream, uint32_t segmentLength,
                                      bool bigEndian) {
  const uint32_t position = stream->tell(stream);
  KVR_TRY(stream->seek(stream, kLengthFieldPosition));
  kvr_sqc_OStream_write16BE(stream, segmentLength);

  for (const kvr_sqc_ExifData& entry : entriesOf(&lists[KAVRIN_IFD_1ST])) {
    // A caller may have set the same tag as a DOUBLE, which has no value field to patch.
    if (entry.tag != kTagThumbnailLength || entry.offset == kUnknownOffset) continue;
    KVR_TRY(stream->seek(stream, entry.offset));
    TiffWriter{stream, bigEndian}.write32(segmentLength - jpeg::kBytesBeforeTiff -
                                          jpeg::ifdStart(tableOf(lists), kIfdCount));
  }
  return stream->seek(stream, position) | stream->error;
}

uint32_t kvr_sqc_Exif_getMakerNoteOffset(ExifLists lists) {
  return kLengthFieldPosition + jpeg::kBytesBeforeTiff + jpeg::ifdStart(tableOf(lists), KAVRIN_IFD_EXIF + 1);
}
