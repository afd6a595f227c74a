// The JPEG decoder: baseline, extended sequential and progressive files, one MCU at a time.
//
// A decode is init, header, moveToScanHead, begin, one readMCUScanline per MCU row, and end. From header to end the
// stream is the decoder's. Damaged entropy-coded data is no failure: the scan is dropped from the next MCU on.
#pragma once

#include <span>

#include "core/point.h"
#include "core/scope.h"
#include "jpeg/decoder/inverse_dct.h"
#include "jpeg/decoder/scan_decoder.h"
#include "jpeg/exif/exif.h"

struct kvr_sqc_JpegMap;

enum JpegSofKind : uint32_t {
  kJpegSofSingleScan = 0xFFC0,
  kJpegSofMultiScan = 0xFFC2,  // Progressive, or sequential with the components in separate scans.
};

namespace jpeg {

// The bits of the decoder's mode.
inline constexpr uint32_t kModeWritePixels = 1;
inline constexpr uint32_t kModeRecordMap = 2;
inline constexpr uint32_t kModeUseMap = 4;
inline constexpr uint32_t kModeRandomAccess = kModeWritePixels | kModeUseMap;

inline constexpr uint32_t kErrorDetailComponentCount = 4096;

inline constexpr int kTableIds = 4;
inline constexpr int kAppKinds = 16;
inline constexpr int kMaxAppRecords = 128;
inline constexpr uint32_t kMaxScaleIndex = 3;
inline constexpr uint32_t kMaxRotation = 3;

struct AppRecord {
  uint32_t position;  // Of the marker's 0xFF.
  uint32_t number;    // The n of APPn.
};

// The APP segments before the frame header.
struct AppSegments {
  std::array<AppRecord, kMaxAppRecords> records;
  int32_t recordCount;
  std::array<uint32_t, kAppKinds> counts;  // Of the records, by number.
};

struct Component {
  int32_t blocksAcross, blocksDown;  // In one MCU: H and V.
  uint32_t quantisationTableId;
  // As it was at the component's scans. A file may then give the id another table, for the next component.
  DequantisationTable dequantisationTable;

  int32_t blockCount() const { return blocksAcross * blocksDown; }
};

struct Frame {
  JpegSofKind sofKind = kJpegSofSingleScan;
  bool progressive;
  bool markedUntransformed;  // An APP14 segment says that the components are not YCbCr.
  int32_t width, height;
  int32_t mcuWidth, mcuHeight;
  int32_t mcuColumns, mcuRows;
  uint32_t componentCount;
  uint32_t lumaId;  // The others' ids follow it.
  std::array<Component, kMaxComponents> components;
};

// A side of the picture as the decoder draws it at 1 / 2^scaleIndex.
constexpr int32_t scaledSide(int32_t side, uint32_t scaleIndex) {
  return std::max((side + (1 << scaleIndex) / 2) >> scaleIndex, 1);
}

// What begin chooses.
struct OutputSetup {
  ImageFormat format;
  uint32_t scaleIndex;  // The scale is 1 / 2^scaleIndex.
  uint32_t rotation;    // Quarter turns. Only readMCUs and the coefficient output heed it.
  int32_t width, height;
  int32_t mcuWidth, mcuHeight;
  InverseDct* inverseDct;
  SharpnessGains gains;
  ClearOperation* clear;  // Both are null for kFormatNone.
  WriteOperation* write;
};

}  // namespace jpeg

struct kvr_sqc_JpegDec {
  uint32_t mode = jpeg::kModeWritePixels;
  kvr_sqc_JpegMap* map;
  uint32_t mapGroup;  // MCUs.

  // The caller sets these between init and begin.
  uint32_t sharpness, contrast, ditherAmount;  // 0 to 255.
  jpeg::DitherState* ditherState;
  bool direct;  // The image is the caller's own, not the drawer's band.

  // Where APP1 goes. With the first list null, no EXIF is parsed.
  ExifListTable lists;
  uint32_t tiffOrder = KAVRIN_TIFF_BIG_ENDIAN;
  ExifThumbnail thumbnail;

  kvr_sqc_IStream* stream;
  bool headerRead;
  uint32_t errorDetail;
  jpeg::AppSegments appSegments;
  uint32_t app0Position, app0Length;  // Of its data.
  jpeg::Frame frame;
  uint32_t restartInterval;
  std::array<jpeg::DequantisationTable, jpeg::kTableIds> dequantisationTables;

  // No slot of the pool is reused, so each scan keeps the tables it began with. Clones share them.
  std::array<const jpeg::DecodingTable*, jpeg::kTableIds> dcTables, acTables;
  jpeg::DecodingTable* tablePool;
  int32_t tableCapacity, tableCount;

  kvr_sqc_JpegScanDec* scans;
  int32_t scanCapacity, scanCount;

  jpeg::OutputSetup output;
  int32_t mcuColumn, mcuRow;  // The next MCU.
  int32_t preparedRow;        // The MCU row that the scans' lower cursors stand in; -1 before the first.
  // The luma blocks of the prepared row's upper block row, which the lower cursors decoded on their way past it. While
  // held, the scans that look ahead leave their upper cursors at the row's start (scan_walk.cpp).
  jpeg::CoefficientBlock* upperRow;
  int32_t upperRowCapacity;  // Blocks.
  bool holdsUpperRow;
  std::array<std::array<jpeg::CoefficientBlock, jpeg::kMaxComponentBlocks>, jpeg::kMaxComponents> coefficients;
  jpeg::McuSamples samples;
  jpeg::DitherState cloneDitherState;

  kvr_sqc_Env* env;
};

LibraryStatus kvr_sqc_construct_JpegDec(kvr_sqc_JpegDec* decoder, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegDec(kvr_sqc_JpegDec* decoder);
KVR_LIFE_CYCLE(kvr_sqc_, JpegDec);

// Makes room for so many Huffman table definitions and scans. A file with more is refused.
LibraryStatus kvr_sqc_JpegDec_init(kvr_sqc_JpegDec* decoder, int32_t huffmanCount, int32_t scanCount);
LibraryStatus kvr_sqc_JpegDec_setMode(kvr_sqc_JpegDec* decoder, uint32_t mode, kvr_sqc_JpegMap* map, uint32_t group);
void kvr_sqc_JpegDec_resetState(kvr_sqc_JpegDec* decoder);
LibraryStatus kvr_sqc_JpegDec_end(kvr_sqc_JpegDec* decoder);

inline std::span<kvr_sqc_JpegScanDec> scansOf(const kvr_sqc_JpegDec* decoder) {
  return {decoder->scans, static_cast<size_t>(decoder->scanCount)};
}

// Headers. A file that is damaged, cut short or of a kind that is not decoded gives kErrorData.

// Reads up to the end of the frame header.
LibraryStatus kvr_sqc_JpegDec_header(kvr_sqc_JpegDec* decoder, kvr_sqc_IStream* stream);
// The same for a cached file, which may begin with EE D8. The APP records are kept.
LibraryStatus kvr_sqc_JpegDec_headerCache(kvr_sqc_JpegDec* decoder, kvr_sqc_IStream* stream);
// Reads the header of every scan that adds to the picture.
LibraryStatus kvr_sqc_JpegDec_moveToScanHead(kvr_sqc_JpegDec* decoder);

// Pixels. `offset` is where the scaled picture's corner lies in the image. A null image decodes without output.

LibraryStatus kvr_sqc_JpegDec_begin(kvr_sqc_JpegDec* decoder, ImageFormat format, uint32_t scaleIndex,
                                    uint32_t rotation);
LibraryStatus kvr_sqc_JpegDec_read(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset);
// The rest of the current MCU row. kErrorState after the last.
LibraryStatus kvr_sqc_JpegDec_readMCUScanline(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset);
// Renames the next MCU; it does not move in the data.
LibraryStatus kvr_sqc_JpegDec_readMCUScanlineAtPosition(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image,
                                                        PointInt32 offset, int32_t column, int32_t row);
LibraryStatus kvr_sqc_JpegDec_clearFailsToRead(kvr_sqc_JpegDec* decoder);

// Random access, in mode kModeRandomAccess.

LibraryStatus kvr_sqc_JpegDec_readMCU(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset, int32_t column,
                                      int32_t row);
// The MCUs under a rectangle of the output.
LibraryStatus kvr_sqc_JpegDec_readMCUs(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset,
                                       const RectInt32& rect);

// For the map, which saves and restores each scan's `cursor`.

// Call it once the cursors are back at this MCU. It sets the MCU position, the restart countdowns and lower cursors.
void kvr_sqc_JpegDec_resumeAt(kvr_sqc_JpegDec* decoder, int32_t column, int32_t row);
// Puts the lower cursors one block row ahead: after a jump (`restart`), or else once for each new MCU row.
LibraryStatus kvr_sqc_JpegDec_nextMCULine(kvr_sqc_JpegDec* decoder, bool restart);
// Passes over one MCU, and into the next MCU line where need be.
LibraryStatus kvr_sqc_JpegDec_skipMCU(kvr_sqc_JpegDec* decoder);

// Quantised coefficients in place of pixels: one INT32 image for each component, with a block's 64 values in a row.
// `offset` is in MCUs.

LibraryStatus kvr_sqc_JpegDec_readDCTCoeff(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images, PointInt32 offset);
LibraryStatus kvr_sqc_JpegDec_readDCTCoeffMCUScanline(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images,
                                                      PointInt32 offset);

// Bands of a single-scan file with restart markers, each decoded by a clone on its own thread.

// Finds where each restart interval starts, from the stream's position, to which it returns. `count` is the table's
// capacity, and then the number found: 0 without a restart interval, or when they do not fit. kErrorData when the
// input ends before the picture's end marker.
LibraryStatus kvr_sqc_JpegDec_scanRestartPoint(kvr_sqc_JpegDec* decoder, uint32_t* table, int32_t* count);
LibraryStatus kvr_sqc_JpegDec_setStreamPosition(kvr_sqc_JpegDec* decoder, uint32_t bytePosition);
// The clone borrows the decoder's Huffman tables, so close it first. Close it after a failure too.
LibraryStatus kvr_sqc_JpegDec_makeJpegDecClone(kvr_sqc_JpegDec* clone, const kvr_sqc_JpegDec* decoder,
                                               kvr_sqc_IStream* stream);
LibraryStatus kvr_sqc_JpegDec_closeJpegDecClone(kvr_sqc_JpegDec* clone);
