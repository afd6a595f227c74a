
/*
 * Writes the directories as one APP1 segment, front to back, with offsets computed from the
 * entries' sizes before the bytes they point to exist. What is known only later, the final segment
 * length and the thumbnail's length, is patched by kvr_sqc_Exif_updateSize, which relies on the
 * stream position that writing left in the entry's offset. The lists must therefore stay unchanged
 * between the two calls.
 */
#include "jpeg/exif/layout.h"
#include "jpeg/markers.h"

namespace {

constexpr uint32_t kLengthFieldPosition = 4;  // Behind the SOI and the marker.

// Fields of the TIFF structure go through here; the marker and the segment length are big-endian
// whatever the flag says.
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
  void writeZeros(uint32_t count) const {
    for (; count != 0; --count) kvr_sqc_OStream_write8(stream, 0);
  }
};

// The values are turned to the file's order for the write, and back.
void writeValue(const TiffWriter& writer, kvr_sqc_ExifData& entry) {
  if (writer.bigEndian) kvr_sqc_ExifData_swapByteOrder(&entry);
  writer.writeBytes({entry.values, entry.byteSize});
  if (writer.bigEndian) kvr_sqc_ExifData_swapByteOrder(&entry);
}

void writeInlineValue(const TiffWriter& writer, const ExifListTable& lists, StillCodecIfd ifd,
                      kvr_sqc_ExifData& entry) {
  // Only a value that fills the whole field can be replaced by a computed offset. A link's stored
  // number is ignored, and the thumbnail's offset is the end of the structure, so the thumbnail
  // must follow directly.
  const TagRule* rule = entry.byteSize == jpeg::kValueFieldSize ? ruleFor(entry.tag, ifd) : nullptr;
  if (rule && rule->role == TagRole::kLink) return writer.write32(jpeg::ifdStart(lists, rule->leadsTo));
  if (rule && rule->role == TagRole::kThumbnailOffset) return writer.write32(jpeg::ifdStart(lists, kIfdCount));
  // Remembers where the field lies in the stream, for kvr_sqc_Exif_updateSize to patch.
  if (rule && rule->role == TagRole::kThumbnailLength) entry.offset = writer.stream->tell(writer.stream);
  writeValue(writer, entry);
  writer.writeZeros(jpeg::kValueFieldSize - entry.byteSize);
}

void writeIfd(const TiffWriter& writer, const ExifListTable& lists, StillCodecIfd ifd) {
  // Sorted before both loops, so that the values written in the second land at the offsets given
  // out in the first.
  kvr_sqc_Exif_sortByTag(lists[ifd]);
  const std::span<kvr_sqc_ExifData> entries = entriesOf(lists[ifd]);
  // With 3 entries in a directory at 8, values start at 8 + 6 + 36 = 50. One of 5 bytes takes 6
  // with its padding, so the next lies at 56.
  uint32_t valueOffset = jpeg::ifdStart(lists, ifd) + jpeg::kIfdFrameSize + jpeg::kIfdEntrySize * entries.size();
  writer.write16(entries.size());
  for (kvr_sqc_ExifData& entry : entries) {
    writer.write16(entry.tag);
    writer.write16(static_cast<uint16_t>(entry.type));
    writer.write32(entry.count);
    if (entry.byteSize > jpeg::kValueFieldSize) {
      writer.write32(valueOffset);
      valueOffset += jpeg::outOfLineSize(entry.byteSize);
    } else {
      writeInlineValue(writer, lists, ifd, entry);
    }
  }

  const bool hasNext = ifd == KAVRIN_IFD_0TH && jpeg::writtenIfdSize(lists, KAVRIN_IFD_1ST) != 0;
  writer.write32(hasNext ? jpeg::ifdStart(lists, KAVRIN_IFD_1ST) : 0);
  for (kvr_sqc_ExifData& entry : entries) {
    if (entry.byteSize <= jpeg::kValueFieldSize) continue;
    writeValue(writer, entry);
    writer.writeZeros(jpeg::outOfLineSize(entry.byteSize) - entry.byteSize);
  }
}

}  // namespace

LibraryStatus kvr_sqc_ExifList_write(const ExifListTable& lists, kvr_sqc_OStream* stream, bool bigEndian) {
  return kvr_sqc_ExifList_write2(lists, stream, 0, bigEndian);
}

// `extraLength` is counted in the length field but not written here: the caller appends those
// bytes. Failed writes show up only in the error returned at the end.
LibraryStatus kvr_sqc_ExifList_write2(const ExifListTable& lists, kvr_sqc_OStream* stream, uint32_t extraLength,
                                      bool bigEndian) {
  const TiffWriter writer{stream, bigEndian};
  kvr_sqc_OStream_write16BE(stream, jpeg::markerWord(jpeg::kMarkerApp1));
  kvr_sqc_OStream_write16BE(stream, jpeg::kBytesBeforeTiff + jpeg::ifdStart(lists, kIfdCount) + extraLength);
  writer.writeBytes(jpeg::kExifIdentifier);
  writer.writeBytes(bigEndian ? jpeg::kBigEndianMagic : jpeg::kLittleEndianMagic);
  writer.write32(jpeg::kTiffHeaderSize);
  // The same order in which ifdStart adds up the sizes; another would break the links.
  for (StillCodecIfd ifd = 0; ifd < kIfdCount; ++ifd) {
    if (jpeg::writtenIfdSize(lists, ifd) != 0) writeIfd(writer, lists, ifd);
  }
  return stream->error;
}

// The stream must begin with the SOI at position 0. `segmentLength` includes the length field
// itself: with 5208 and a structure that ends at 200, the thumbnail has 5208 - 8 - 200 = 5000
// bytes.
LibraryStatus kvr_sqc_Exif_updateSize(ExifLists lists, kvr_sqc_OStream* stream, uint32_t segmentLength,
                                      bool bigEndian) {
  const uint32_t position = stream->tell(stream);
  KVR_TRY(stream->seek(stream, kLengthFieldPosition));
  kvr_sqc_OStream_write16BE(stream, segmentLength);

  for (const kvr_sqc_ExifData& entry : entriesOf(&lists[KAVRIN_IFD_1ST])) {
    // A caller may have set the same tag as a DOUBLE, which has no value field to patch.
    if (roleOf(entry.tag, KAVRIN_IFD_1ST) != TagRole::kThumbnailLength || entry.offset == kUnknownOffset) continue;
    KVR_TRY(stream->seek(stream, entry.offset));
    TiffWriter{stream, bigEndian}.write32(segmentLength - jpeg::kBytesBeforeTiff -
                                          jpeg::ifdStart(tableOf(lists), kIfdCount));
  }
  return stream->seek(stream, position) | stream->error;
}

// The note's value lands behind those of the entries that sort before it, once it is longer than its placeholder.
uint32_t kvr_sqc_Exif_getMakerNoteOffset(ExifLists lists) {
  kvr_sqc_Exif* list = &lists[KAVRIN_IFD_EXIF];
  // Puts the entries in the order that writeIfd will use. The note's placeholder must already be
  // in the list, as its 12 bytes shift the values.
  kvr_sqc_Exif_sortByTag(list);
  uint32_t offset =
      jpeg::ifdStart(tableOf(lists), KAVRIN_IFD_EXIF) + jpeg::kIfdFrameSize + jpeg::kIfdEntrySize * list->count;
  for (const kvr_sqc_ExifData& entry : entriesOf(list)) {
    if (roleOf(entry.tag, KAVRIN_IFD_EXIF) == TagRole::kMakerNote) break;
    offset += jpeg::outOfLineSize(entry.byteSize);
  }
  // Turns the offset from the TIFF header into a position in the file, where that header lies at 4
  // + 8 = 12.
  return kLengthFieldPosition + jpeg::kBytesBeforeTiff + offset;
}
