// Part of JpegEnc (jpeg/encoder/encoder.h).
// The segments before the entropy-coded data. No write is checked: the stream keeps its error.
#include "core/kvr_sqc_allocation.h"
#include "jpeg/encoder/encoder.h"
#include "jpeg/map.h"
#include "jpeg/markers.h"

using namespace jpeg;

namespace {

constexpr uint16_t kSoi = markerWord(kMarkerSoi);
constexpr uint16_t kCacheSoi = kCachedFilePrefix << 8 | kMarkerSoi;
constexpr uint8_t kAcClass = 0x10;
// The length field does not count the marker, so a whole segment can be larger than the longest
// length by the marker's size.
constexpr uint32_t kLargestSegment = kMarkerSize + kMaxSegmentLength;
constexpr int32_t kMapScans = 16;
constexpr int32_t kMapGroupSize = 16;

// Collects a segment's body, and writes the whole segment at the end of its scope.
class Segment {
 public:
  Segment(kvr_sqc_OStream* stream, Marker marker) : stream_(stream), marker_(marker) {}
  // The length precedes the body and is known only once the body is complete, hence the buffer. It
  // counts its own two bytes but not the marker. The stream must outlive the object.
  ~Segment() {
    kvr_sqc_OStream_write16BE(stream_, markerWord(marker_));
    kvr_sqc_OStream_write16BE(stream_, kLengthSize + size_);
    kvr_sqc_OStream_writeExactly(stream_, body_.data(), size_);
  }

  // Keeps the low byte of each argument, which add16 relies on: 0x1234 is added as 0x12 and then
  // 0x34. There is no bounds check, so a segment's writer must know that its body fits the array.
  void add(std::integral auto... bytes) { ((body_[size_++] = static_cast<uint8_t>(bytes)), ...); }
  void add16(uint16_t value) { add(value >> 8, value); }

 private:
  kvr_sqc_OStream* stream_;
  Marker marker_;
  uint32_t size_ = 0;
  // That is two DC tables of 1 + 16 + 12 bytes and two AC tables of 1 + 16 + 162.
  std::array<uint8_t, 512> body_;  // The longest, DHT, takes 416.
};

// A lone component uses only the luma tables, so the chroma ones are not written.
int tableCount(const kvr_sqc_JpegEnc* encoder) { return encoder->settings.components == 1 ? 1 : 2; }

void writeQuantisationTables(const kvr_sqc_JpegEnc* encoder) {
  Segment segment(encoder->stream, kMarkerDqt);
  for (int id = 0; id < tableCount(encoder); ++id) {
    // The high half of this byte is the precision, where 0 means steps of one byte. That is why
    // quantisationTable keeps them to 255.
    segment.add(id);
    // The file wants zigzag order, while the table is stored transposed like a coefficient block,
    // so the transposed zigzag picks the steps.
    for (int k = 0; k < kBlockSize; ++k) segment.add(encoder->tables[id].quantisation[kTransposedZigzag[k]]);
  }
}

// The counts say how many codes each length from 1 to 16 has, and the symbols follow in code
// order. A decoder rebuilds the codes from these alone.
void addHuffmanTable(Segment& segment, int classAndId, const kvr_sqc_JpegHuffmanEnc* table) {
  HuffmanCounts counts;
  std::array<uint8_t, kHuffmanSymbols> symbols;
  kvr_sqc_JpegHuffmanEnc_getHuffmanTable(table, &counts, symbols.data());
  segment.add(classAndId);
  for (const uint8_t count : counts) segment.add(count);
  for (const uint8_t symbol : std::span(symbols).first(table->count)) segment.add(symbol);
}

// The encoder's tables must have been started by attach before this reads them.
void writeHuffmanTables(const kvr_sqc_JpegEnc* encoder) {
  Segment segment(encoder->stream, kMarkerDht);
  for (int id = 0; id < tableCount(encoder); ++id) {
    addHuffmanTable(segment, id, &encoder->tables[id].dc);
    addHuffmanTable(segment, kAcClass | id, &encoder->tables[id].ac);
  }
}

// Components are numbered from 1. The first has table 0 of each kind, and the others table 1.
void writeFrameHeader(const kvr_sqc_JpegEnc* encoder) {
  const EncoderSettings& settings = encoder->settings;
  Segment segment(encoder->stream, kMarkerSof0);
  segment.add(kSampleBits);
  // Height comes before width in a frame header.
  segment.add16(settings.height);
  segment.add16(settings.width);
  segment.add(settings.components);
  // The sampling factors share a byte, horizontal in the high half: an MCU of 16 by 8 gives 0x21.
  // A lone component gives 0x11, because begin has set its MCU to one block.
  segment.add(1, settings.blocksAcross() << 4 | settings.blocksDown(), 0);
  for (int id = 2; id <= settings.components; ++id) segment.add(id, 0x11, 1);
}

void writeScanHeader(const kvr_sqc_JpegEnc* encoder) {
  Segment segment(encoder->stream, kMarkerSos);
  segment.add(encoder->settings.components);
  // The DC table's number is in the high half and the AC table's in the low half.
  for (int id = 1; id <= encoder->settings.components; ++id) segment.add(id, id == 1 ? 0x00 : 0x11);
  segment.add(0, kBlockSize - 1, 0);  // Every coefficient, whole.
}

// The start position is taken before anything is written, so the size reported later includes the
// headers. These go straight to the stream and not through the bit buffer, so they must be
// finished before the first MCU is coded.
void attach(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map) {
  encoder->stream = stream;
  encoder->startPosition = stream->tell(stream);
  encoder->map = map;
  auto& [luma, chroma] = encoder->tables;
  kvr_sqc_JpegHuffmanEnc_startLuminanceDC(&luma.dc);
  kvr_sqc_JpegHuffmanEnc_startLuminanceAC(&luma.ac);
  kvr_sqc_JpegHuffmanEnc_startChrominanceDC(&chroma.dc);
  kvr_sqc_JpegHuffmanEnc_startChrominanceAC(&chroma.ac);
  kvr_sqc_JpegBitOStream_open(&encoder->bits, stream);
}

void writeExif(const kvr_sqc_JpegEnc* encoder) {
  // Without a 0th IFD there is no EXIF segment at all. Any order other than little endian is
  // written as big endian.
  if (encoder->lists[KAVRIN_IFD_0TH])
    kvr_sqc_ExifList_write(encoder->lists, encoder->stream, encoder->tiffOrder != KAVRIN_TIFF_LITTLE_ENDIAN);
}

// Bytes that are not one whole APP segment would leave the rest of the file unreadable.
bool isWholeAppSegment(std::span<const uint8_t> segment) {
  // The size is tested first, so that the four bytes read exist. FF E1 00 08 needs 10 bytes in
  // all: 2 for the marker and 8 that the length counts, itself included.
  return segment.size() >= kMarkerSize + kLengthSize && segment[0] == kMarkerPrefix && isApp(segment[1]) &&
         kMarkerSize + (segment[2] << 8 | segment[3]) == segment.size();
}

// Without a source there are none. A source that fails, or hands over anything but nothing or a whole APP segment,
// fails the header, and none of those bytes are written.
LibraryStatus kvr_sqc_JpegEnc_writeAppSegments(kvr_sqc_JpegEnc* encoder) {
  const kavrin_StillCodecCallback& callbacks = encoder->env->callbacks;
  if (encoder->settings.appSegmentCount == 0 || !callbacks.getAppSegmentData) return kOk;
  const kvr_sqc_Scratch<uint8_t> buffer(encoder->env, kLargestSegment);
  if (!buffer) return kErrorMemory;
  // A source that fills less than it reports must not put the heap's old contents into the file.
  std::fill(buffer.begin(), buffer.end(), 0);
  for (int32_t index = 0; index < encoder->settings.appSegmentCount; ++index) {
    // On entry this is the room in the buffer, and afterwards the number of bytes that the source
    // reports. It is set again for each segment, since the call changes it.
    uint32_t size = buffer.size();
    if (callbacks.getAppSegmentData(callbacks.user, buffer.data(), &size, index) != 0) return kErrorData;
    // This has to come before the buffer is cut to that size. Segments accepted earlier have
    // already been written by then.
    if (size > buffer.size()) return kErrorArgument;
    if (size != 0 && !isWholeAppSegment(buffer.first(size))) return kErrorData;
    encoder->appSegmentBytes += size;
    if (encoder->writeAppSegments) KVR_TRY(kvr_sqc_OStream_writeExactly(encoder->stream, buffer.data(), size));
  }
  return kOk;
}

// The scan position is where the SOS marker will start, as the caller asks the stream just before
// writing it.
LibraryStatus beginMap(kvr_sqc_JpegMap* map, const EncoderSettings& settings, uint32_t scanPosition) {
  KVR_TRY(kvr_sqc_JpegMap_init(map, settings.width, settings.height, settings.mcuWidth, settings.mcuHeight,
                               settings.components));
  KVR_TRY(kvr_sqc_JpegMap_allocScanPos(map, kMapScans));
  KVR_TRY(kvr_sqc_JpegMap_addScanPos(map, scanPosition));
  KVR_TRY(kvr_sqc_JpegMap_allocMCUGroup(map, kMapGroupSize));
  kvr_sqc_JpegMap_begin(map, nullptr);
  return kOk;
}

LibraryStatus writeTablesAndFrame(kvr_sqc_JpegEnc* encoder, uint32_t restartInterval, kvr_sqc_JpegMap* mapToBegin) {
  kvr_sqc_OStream* stream = encoder->stream;
  writeQuantisationTables(encoder);
  writeHuffmanTables(encoder);
  // The temporary ends with this statement, so its destructor writes the DRI segment here, ahead
  // of the frame header.
  if (restartInterval != 0) Segment(stream, kMarkerDri).add16(restartInterval);
  writeFrameHeader(encoder);
  if (mapToBegin) KVR_TRY(beginMap(mapToBegin, encoder->settings, stream->tell(stream)));
  writeScanHeader(encoder);
  // A further header call would now leave out the first marker and the EXIF segment. Since begin
  // clears this, an owner that wants that for its next image sets it again after begin.
  encoder->headerWritten = true;
  return stream->error;
}

LibraryStatus kvr_sqc_JpegEnc_writeHeaders(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map,
                                           uint16_t firstMarker) {
  attach(encoder, stream, map);
  if (!encoder->headerWritten) {
    kvr_sqc_OStream_write16BE(stream, firstMarker);
    writeExif(encoder);
  }
  // The APP segments are handled even when the first marker and EXIF were left out, so they land
  // behind the thumbnail and before the tables.
  KVR_TRY(kvr_sqc_JpegEnc_writeAppSegments(encoder));
  return writeTablesAndFrame(encoder, encoder->settings.restartInterval, map);
}

// The thumbnail's SOI follows the EXIF data directly. It gets no restart interval, whatever the
// settings say, and none of the caller's APP segments.
LibraryStatus writeThumbnailHeaders(kvr_sqc_JpegEnc* encoder) {
  writeExif(encoder);
  kvr_sqc_OStream_write16BE(encoder->stream, kSoi);
  return writeTablesAndFrame(encoder, 0, nullptr);
}

}  // namespace

LibraryStatus kvr_sqc_JpegEnc_header(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map) {
  return kvr_sqc_JpegEnc_writeHeaders(encoder, stream, map, kSoi);
}

LibraryStatus kvr_sqc_JpegEnc_headerCache(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map) {
  return kvr_sqc_JpegEnc_writeHeaders(encoder, stream, map, kCacheSoi);
}

LibraryStatus kvr_sqc_JpegEnc_headerWithThumb(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map) {
  // Attaching before the SOI is written makes getWriteSize count the file's SOI and EXIF data
  // along with the thumbnail.
  attach(encoder, stream, map);
  kvr_sqc_OStream_write16BE(stream, kSoi);
  return writeThumbnailHeaders(encoder);
}

LibraryStatus kvr_sqc_JpegEnc_headerWithThumb2(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream,
                                               kvr_sqc_JpegMap* map) {
  attach(encoder, stream, map);
  return writeThumbnailHeaders(encoder);
}
