// Part of JpegDec (jpeg/decoder/decoder.h).
// Everything in a file but the entropy-coded data: markers, tables, and the headers of the frame and the scans.
#include <bit>
#include <numeric>

#include "jpeg/decoder/entropy.h"
#include "jpeg/decoder/marker_finder.h"
#include "jpeg/decoder/mcu.h"
#include "jpeg/map.h"

using namespace jpeg;

namespace {

constexpr int kStartAttempts = 1024;
constexpr uint32_t kMaxComponentId = 3;

constexpr uint32_t highNibble(uint32_t byte) { return byte >> 4; }
constexpr uint32_t lowNibble(uint32_t byte) { return byte & 0xF; }

// Reads the fields of a segment, from its length on. Fields beyond the end of the input are 0, and spoil the status.
class Segment {
 public:
  // The stream must stand just after the marker, at the length field. start_ is taken before the
  // length is read, so positions counted from it include that field.
  explicit Segment(kvr_sqc_IStream* stream) : stream_(stream), start_(stream->tell(stream)), length_(word()) {}

  void read(std::span<uint8_t> bytes) { status_ |= kvr_sqc_IStream_readExactly(stream_, bytes.data(), bytes.size()); }

  uint32_t byte() {
    uint8_t value = 0;
    read({&value, 1});
    return value;
  }

  uint32_t word() {
    // The first byte needs a statement of its own: C++ does not fix the order in which the
    // operands of | are evaluated.
    const uint32_t high = byte();
    return high << 8 | byte();
  }

  LibraryStatus status() const { return status_; }
  uint32_t length() const { return length_; }
  uint32_t start() const { return start_; }
  // The length counts its own field. A broken length of 0 or 1 gives 0 here instead of wrapping
  // round to about four billion.
  uint32_t dataLength() const { return std::max(length_, kLengthSize) - kLengthSize; }
  bool hasMore() const { return !failed(status_) && stream_->tell(stream_) - start_ < length_; }

  // Goes by the segment's start, not by the current position, so it works wherever a reader of the
  // data has left the stream.
  LibraryStatus skip() {
    stream_->seek(stream_, start_ + kLengthSize + dataLength());
    return status_;
  }

 private:
  // The order of these members matters: the constructor fills length_ through word(), which needs
  // stream_ and status_ ready, and start_ must be taken before that read moves the stream.
  kvr_sqc_IStream* stream_;
  LibraryStatus status_ = kOk;
  uint32_t start_, length_;
};

// One segment may hold several tables, each led by a byte with the precision in the high nibble
// and the id in the low one. 0x11 announces 16-bit divisors for table 1.
LibraryStatus kvr_sqc_JpegDec_readDQT(kvr_sqc_JpegDec* decoder) {
  Segment segment(decoder->stream);
  do {
    const uint32_t kind = segment.byte(), id = lowNibble(kind);
    const bool isWide = highNibble(kind) % 2 != 0;
    if (id >= kTableIds) return kErrorData;
    // The divisors come in zigzag order. Each is stored at its place in the transposed block, with
    // the transform's scale already multiplied in, so the inverse DCT can use the table as it is.
    for (const uint8_t position : std::span(kTransposedZigzag).first<kBlockSize>()) {
      const uint32_t divisor = isWide ? segment.word() : segment.byte();
      decoder->dequantisationTables[id][position] = dequantisationMultiplier(divisor, position);
    }
  } while (segment.hasMore());
  return segment.status();
}

LibraryStatus kvr_sqc_JpegDec_readDHT(kvr_sqc_JpegDec* decoder) {
  Segment segment(decoder->stream);
  while (segment.hasMore()) {
    const uint32_t kind = segment.byte();
    HuffmanCounts counts{};
    segment.read(counts);
    // The counts give the number of codes of each length, and each code has one symbol. Their sum
    // must be checked before it sizes the read, or first() would reach beyond the array.
    const int symbolCount = std::accumulate(counts.begin(), counts.end(), 0);
    if (decoder->tableCount == decoder->tableCapacity || symbolCount > kHuffmanSymbols) return kErrorData;
    std::array<uint8_t, kHuffmanSymbols> symbols{};
    segment.read(std::span(symbols).first(symbolCount));

    const bool isAc = highNibble(kind) % 2 != 0;
    DecodingTable* table = &decoder->tablePool[decoder->tableCount++];
    initDecodingTable(table, isAc ? TableClass::kAc : TableClass::kDc, counts, symbols.data(), decoder->env);
    (isAc ? decoder->acTables : decoder->dcTables)[kind % kTableIds] = table;
  }
  return segment.status();
}

LibraryStatus readRestartInterval(kvr_sqc_JpegDec* decoder) {
  Segment segment(decoder->stream);
  if (segment.dataLength() != sizeof(uint16_t)) return kErrorData;
  decoder->restartInterval = segment.word();
  return segment.status();
}

// The APP14 segment of ITU T.872: an identifier, a version, two words of flags and the colour transform.
bool saysNoColourTransform(Segment& segment) {
  constexpr std::array<uint8_t, 5> kIdentifier{'A', 'd', 'o', 'b', 'e'};
  std::array<uint8_t, 12> data{};
  if (segment.dataLength() < data.size()) return false;
  segment.read(data);
  return std::equal(kIdentifier.begin(), kIdentifier.end(), data.begin()) && data.back() == 0;
}

// Broken EXIF is no reason to refuse the picture, but sound tags must not go missing for want of memory.
LibraryStatus readExif(kvr_sqc_JpegDec* decoder, uint32_t length) {
  const LibraryStatus status =
      kvr_sqc_Exif_read(decoder->lists, &decoder->thumbnail, &decoder->tiffOrder, decoder->stream, length);
  return ranOutOfMemory(status) ? kErrorMemory : kOk;
}

LibraryStatus readAppSegment(kvr_sqc_JpegDec* decoder, uint8_t marker) {
  Segment segment(decoder->stream);
  KVR_TRY(segment.status());
  // Markers are read again for each scan, and once more when the scans are revisited. Recording
  // stops once the frame header is read, so those passes add nothing.
  if (AppSegments& segments = decoder->appSegments; !decoder->headerRead && segments.recordCount < kMaxAppRecords) {
    const uint32_t number = marker - kMarkerApp0;
    segments.records[segments.recordCount++] = {segment.start() - kMarkerSize, number};
    ++segments.counts[number];
  }
  if (marker == kMarkerApp0) {
    decoder->app0Position = segment.start() + kLengthSize;
    decoder->app0Length = segment.dataLength();
  } else if (marker == kMarkerApp1 && decoder->lists[0]) {
    KVR_TRY(readExif(decoder, segment.dataLength()));
  } else if (marker == kMarkerApp14) {
    decoder->frame.markedUntransformed |= saysNoColourTransform(segment);
  }
  return segment.skip();
}

LibraryStatus readMarker(kvr_sqc_IStream* stream, uint8_t* marker) {
  do {
    KVR_TRY(kvr_sqc_IStream_read8(stream, marker));
  } while (*marker != kMarkerPrefix);
  // A marker may be preceded by any number of 0xFF fill bytes: 0xFF 0xFF 0xDB yields 0xDB.
  do {
    KVR_TRY(kvr_sqc_IStream_read8(stream, marker));
  } while (*marker == kMarkerPrefix || *marker == 0);
  return kOk;
}

// Takes in tables and passes over all else, up to a marker that starts a frame or a scan or ends the picture.
LibraryStatus kvr_sqc_JpegDec_readMarkers(kvr_sqc_JpegDec* decoder, uint8_t* marker) {
  // On success the stream stands just after the marker, where the caller's Segment starts. Tables
  // met on the way stay in the decoder and serve the scans that follow.
  for (;;) {
    KVR_TRY(readMarker(decoder->stream, marker));
    switch (*marker) {
      case kMarkerSof0:
      case kMarkerSof1:
      case kMarkerSof2:
      case kMarkerSos:
      case kMarkerEoi: return kOk;
      case kMarkerDht: KVR_TRY(kvr_sqc_JpegDec_readDHT(decoder)); break;
      case kMarkerDqt: KVR_TRY(kvr_sqc_JpegDec_readDQT(decoder)); break;
      case kMarkerDri: KVR_TRY(readRestartInterval(decoder)); break;
      case kMarkerCom: KVR_TRY(Segment(decoder->stream).skip()); break;
      default:
        if (isApp(*marker)) KVR_TRY(readAppSegment(decoder, *marker));
    }
  }
}

LibraryStatus refuseComponentCount(kvr_sqc_JpegDec* decoder) {
  decoder->errorDetail = kErrorDetailComponentCount;
  return kErrorData;
}

// The components are told apart by their ids, which must be consecutive but may come in any order.
LibraryStatus readFrameComponents(Segment& segment, Frame& frame) {
  const auto isSamplingFactor = [](uint32_t blocks) {
    return std::has_single_bit(blocks) && blocks <= kMaxComponentBlocks;
  };
  std::array<Component, kMaxComponentId + 1> byId{};
  uint32_t ids = 0;
  for (uint32_t i = 0; i < frame.componentCount; ++i) {
    const uint32_t id = segment.byte(), sampling = segment.byte(), tableId = segment.byte();
    // With one component the MCU is a single block whatever the file says, so the factors are
    // replaced before they are checked.
    const uint32_t across = frame.componentCount == 1 ? 1 : highNibble(sampling);
    const uint32_t down = frame.componentCount == 1 ? 1 : lowNibble(sampling);
    if (id > kMaxComponentId || !isSamplingFactor(across) || !isSamplingFactor(down) || tableId >= kTableIds) {
      return kErrorData;
    }
    byId[id] = {static_cast<int32_t>(across), static_cast<int32_t>(down), tableId};
    ids |= 1 << id;
  }
  // Ids 1, 2 and 3 make the mask 0b1110: the lowest is 1, and shifted down by it the mask is
  // 0b111, as three components need. A gap or a repeated id fails: 1, 1 and 2 leave only 0b11. The
  // caller has ruled out a count of 0, for which the shift would be undefined.
  frame.lumaId = std::countr_zero(ids);
  if (ids >> frame.lumaId != (1u << frame.componentCount) - 1) return kErrorData;
  std::copy_n(&byId[frame.lumaId], frame.componentCount, frame.components.begin());
  return segment.status();
}

LibraryStatus layOutMcus(Frame& frame) {
  const int32_t across = std::ranges::max(frame.components, {}, &Component::blocksAcross).blocksAcross;
  const int32_t down = std::ranges::max(frame.components, {}, &Component::blocksDown).blocksDown;
  if (across * down > kMaxComponentBlocks || (frame.progressive && down > 2)) return kErrorData;
  frame.mcuWidth = kBlockSide * across;
  frame.mcuHeight = kBlockSide * down;
  frame.mcuColumns = divideUp(frame.width, frame.mcuWidth);
  frame.mcuRows = divideUp(frame.height, frame.mcuHeight);
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_readFrameHeader(kvr_sqc_JpegDec* decoder) {
  uint8_t marker;
  KVR_TRY(kvr_sqc_JpegDec_readMarkers(decoder, &marker));
  if (marker == kMarkerSos || marker == kMarkerEoi) return kErrorData;

  Frame& frame = decoder->frame;
  frame.progressive = marker == kMarkerSof2;
  // Provisional for a sequential frame: kvr_sqc_JpegDec_readScanHeader turns it into
  // kJpegSofMultiScan when a scan leaves out a component.
  frame.sofKind = frame.progressive ? kJpegSofMultiScan : kJpegSofSingleScan;
  Segment segment(decoder->stream);
  const uint32_t sampleBits = segment.byte();
  frame.height = static_cast<int32_t>(segment.word());
  frame.width = static_cast<int32_t>(segment.word());
  const uint32_t componentCount = segment.byte();
  if (failed(segment.status()) || sampleBits != kSampleBits || frame.width == 0 || frame.height == 0) return kErrorData;
  if (componentCount != 1 && componentCount != kMaxComponents) return refuseComponentCount(decoder);
  frame.componentCount = componentCount;
  KVR_TRY(readFrameComponents(segment, frame));
  return layOutMcus(frame);
}

LibraryStatus findStartOfImage(kvr_sqc_IStream* stream, uint8_t otherPrefix) {
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    uint8_t byte;
    KVR_TRY(kvr_sqc_IStream_read8(stream, &byte));
    if (byte != kMarkerPrefix && byte != otherPrefix) continue;
    KVR_TRY(kvr_sqc_IStream_read8(stream, &byte));
    if (byte == kMarkerSoi) return kOk;
  }
  return kErrorData;
}

LibraryStatus readHeader(kvr_sqc_JpegDec* decoder, kvr_sqc_IStream* stream, uint8_t otherPrefix) {
  kvr_sqc_JpegDec_resetState(decoder);
  decoder->stream = stream;
  KVR_TRY(findStartOfImage(stream, otherPrefix));
  KVR_TRY(kvr_sqc_JpegDec_readFrameHeader(decoder));
  decoder->headerRead = true;
  return kOk;
}

LibraryStatus parseScanHeader(kvr_sqc_JpegDec* decoder, ScanHeader& header) {
  const Frame& frame = decoder->frame;
  Segment segment(decoder->stream);
  header.componentCount = segment.byte();
  // The length field takes 2 bytes, the count 1, each component 2, and the band and bits 3. That
  // makes 2n + 6, or 12 for three components.
  if (failed(segment.status()) || segment.length() != 2 * (header.componentCount + 3)) return kErrorData;
  if (header.componentCount < 1 || header.componentCount > kMaxComponents) return refuseComponentCount(decoder);
  for (ScanComponent& component : std::span(header.components).first(header.componentCount)) {
    // An id below lumaId wraps round to a huge index, so the one comparison refuses ids on both
    // sides of the range.
    const uint32_t index = segment.byte() - frame.lumaId, tableIds = segment.byte();
    if (index >= frame.componentCount) return kErrorData;
    component = {index, highNibble(tableIds) % kTableIds, tableIds % kTableIds};
  }
  const uint32_t first = segment.byte() % kBlockSize, last = segment.byte() % kBlockSize, bits = segment.byte();
  // The first scan starts at the DC value whatever the file says. The map depends on this: for
  // scan 0 it saves DC predictors and no end-of-band run.
  header.bandFirst = decoder->scanCount == 0 ? 0 : first;
  if (last < header.bandFirst) return kErrorData;
  if (frame.progressive) {
    header.bandLast = last;
    header.bitHigh = highNibble(bits);
    header.bitLow = lowNibble(bits);
  } else {
    // A sequential scan codes the whole block. bitHigh and bitLow keep the zeros of the caller's
    // ScanHeader, which isPictureComplete() takes for full precision.
    header.bandFirst = 0;
    header.bandLast = kBlockSize - 1;
  }
  return segment.status();
}

// The writers would take such samples for YCbCr. APP0, which is JFIF's segment, overrules the mark.
bool holdsRgb(const kvr_sqc_JpegDec* decoder) {
  return decoder->frame.componentCount > 1 && decoder->frame.markedUntransformed && decoder->app0Length == 0;
}

// A table that the file has not defined is all zeros, and would make the picture flat grey.
LibraryStatus takeDequantisationTables(kvr_sqc_JpegDec* decoder, const ScanHeader& header) {
  for (const ScanComponent& scanned : std::span(header.components).first(header.componentCount)) {
    Component& component = decoder->frame.components[scanned.index];
    // Copied for each scan rather than with the frame header, because a DQT segment may come after
    // that header or between scans.
    component.dequantisationTable = decoder->dequantisationTables[component.quantisationTableId];
    if (component.dequantisationTable == DequantisationTable{}) return kErrorData;
  }
  return kOk;
}

// Adds a scan, unless the picture ends first.
LibraryStatus kvr_sqc_JpegDec_readScanHeader(kvr_sqc_JpegDec* decoder) {
  uint8_t marker;
  KVR_TRY(kvr_sqc_JpegDec_readMarkers(decoder, &marker));
  if (marker == kMarkerEoi && decoder->scanCount > 0) return kOk;
  // The colour check waits until here because APP0 and APP14 may also stand between the frame
  // header and the scan.
  if (marker != kMarkerSos || decoder->scanCount == decoder->scanCapacity || holdsRgb(decoder)) return kErrorData;
  ScanHeader header{};
  KVR_TRY(parseScanHeader(decoder, header));
  KVR_TRY(takeDequantisationTables(decoder, header));
  KVR_TRY(kvr_sqc_JpegScanDec_init(&decoder->scans[decoder->scanCount], &header, decoder));
  // Counted only once it is set up, so a failure leaves scanCount as it was. findScans() compares
  // the count to tell a new scan from the end of the picture.
  ++decoder->scanCount;
  if (header.componentCount < decoder->frame.componentCount) decoder->frame.sofKind = kJpegSofMultiScan;
  return kOk;
}

// Whether the scans so far give every coefficient its last bit.
bool isPictureComplete(const kvr_sqc_JpegDec* decoder) {
  if (decoder->frame.sofKind == kJpegSofSingleScan) return true;
  std::array<uint64_t, kMaxComponents> finished{};
  for (const kvr_sqc_JpegScanDec& scan : scansOf(decoder)) {
    const ScanHeader& header = scan.header;
    // One bit for each coefficient from bandFirst to bandLast: a band of 1 to 5 gives 0b111110.
    // Both shifts stay within 0 to 63.
    const uint64_t band = UINT64_MAX << header.bandFirst & UINT64_MAX >> (kBlockSize - 1 - header.bandLast);
    // A scan with bitLow above 0 leaves lower bits to come, so it finishes nothing.
    for (uint32_t slot = 0; header.bitLow == 0 && slot < header.componentCount; ++slot) {
      finished[header.components[slot].index] |= band;
    }
  }
  return std::ranges::count(finished, UINT64_MAX) == decoder->frame.componentCount;
}

// Moves to the marker that ends the scan's data. False when the input ends first.
bool skipEntropyCodedData(kvr_sqc_IStream* stream) {
  MarkerFinder finder(stream);
  while (const std::optional<uint8_t> marker = finder.nextMarker()) {
    // Restart markers belong to the data. The finder reads ahead in large pieces, so the stream
    // must be moved back to the marker for kvr_sqc_JpegDec_readMarkers to find it.
    if (!isRestart(*marker)) return stream->seek(stream, finder.position() - kMarkerSize) == kOk;
  }
  return false;
}

LibraryStatus findScans(kvr_sqc_JpegDec* decoder) {
  // Stops as soon as the picture is complete, without searching the last scan's data. Input that
  // ends inside a scan's data also ends the loop without an error, and the scans found are kept.
  do {
    // Taken before the tables that precede the scan header, so that readMappedScans() meets them
    // again when it starts from here.
    const uint32_t position = decoder->stream->tell(decoder->stream);
    const int32_t earlierScans = decoder->scanCount;
    KVR_TRY(kvr_sqc_JpegDec_readScanHeader(decoder));
    if (decoder->scanCount == earlierScans) break;
    if (decoder->mode & kModeRecordMap) KVR_TRY(kvr_sqc_JpegMap_addScanPos(decoder->map, position));
  } while (!isPictureComplete(decoder) && skipEntropyCodedData(decoder->stream));
  return kOk;
}

LibraryStatus findScansForMap(kvr_sqc_JpegDec* decoder) {
  const Frame& frame = decoder->frame;
  kvr_sqc_JpegMap* map = decoder->map;
  KVR_TRY(kvr_sqc_JpegMap_init(map, frame.width, frame.height, frame.mcuWidth, frame.mcuHeight, frame.componentCount));
  // Room for scanCapacity positions is enough, as kvr_sqc_JpegDec_readScanHeader refuses further
  // scans. The groups must wait until after the search: their size depends on the number of scans
  // found.
  KVR_TRY(kvr_sqc_JpegMap_allocScanPos(map, decoder->scanCapacity));
  KVR_TRY(findScans(decoder));
  return kvr_sqc_JpegMap_allocMCUGroup(map, decoder->mapGroup * decoder->scanCount);
}

LibraryStatus readMappedScans(kvr_sqc_JpegDec* decoder) {
  for (int32_t index = 0; index < decoder->map->scanCount; ++index) {
    KVR_TRY(decoder->stream->seek(decoder->stream, kvr_sqc_JpegMap_scanPos(decoder->map, index)));
    KVR_TRY(kvr_sqc_JpegDec_readScanHeader(decoder));
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_sqc_JpegDec_header(kvr_sqc_JpegDec* decoder, kvr_sqc_IStream* stream) {
  decoder->appSegments = {};
  return readHeader(decoder, stream, kMarkerPrefix);
}

LibraryStatus kvr_sqc_JpegDec_headerCache(kvr_sqc_JpegDec* decoder, kvr_sqc_IStream* stream) {
  return readHeader(decoder, stream, kCachedFilePrefix);
}

LibraryStatus kvr_sqc_JpegDec_moveToScanHead(kvr_sqc_JpegDec* decoder) {
  if (!canRead(decoder)) return kErrorData;
  decoder->scanCount = 0;
  decoder->preparedRow = -1;
  // Recording wins when both modes are set. A map without scans cannot guide the reader, so the
  // scans are then searched for as usual.
  if (decoder->mode & kModeRecordMap) {
    KVR_TRY(findScansForMap(decoder));
  } else if (decoder->mode & kModeUseMap && decoder->map->scanCount > 0) {
    KVR_TRY(readMappedScans(decoder));
  } else {
    KVR_TRY(findScans(decoder));
  }
  if (decoder->mode & (kModeRecordMap | kModeUseMap)) kvr_sqc_JpegMap_begin(decoder->map, decoder);
  return kOk;
}
