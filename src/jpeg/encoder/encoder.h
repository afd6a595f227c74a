// The JPEG encoder: one baseline frame in one interleaved scan, with the Huffman tables of T.81 Annex K.
//
// An image is init, begin, one of the header calls, writeMCU for each MCU in raster order, and end. From the header to
// the end the stream is the encoder's, and every call that writes returns the stream's error so far.
#pragma once

#include "jpeg/encoder/bit_ostream.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/input_conversion.h"
#include "jpeg/exif/exif.h"
#include "jpeg/huffman_table.h"

struct kvr_sqc_JpegMap;

namespace jpeg {

inline constexpr int32_t kMaxSide = 65535;

struct EncoderSettings {
  ImageFormat format;
  int32_t width, height;
  int32_t mcuWidth, mcuHeight;  // 8 or 16.
  int32_t components;           // 1 or 3.
  uint32_t quality;
  uint32_t restartInterval;  // MCUs; 0 for none.
  int32_t appSegmentCount;

  int32_t blocksAcross() const { return mcuWidth / kBlockSide; }
  int32_t blocksDown() const { return mcuHeight / kBlockSide; }
  int32_t mcuColumns() const { return divideUp<int64_t>(width, mcuWidth); }
  int32_t mcuRows() const { return divideUp<int64_t>(height, mcuHeight); }
};

// T.81 codes a lone component block by block, whatever sampling its frame header names.
constexpr EncoderSettings withCodedMcuSize(EncoderSettings settings) {
  if (settings.components == 1) settings.mcuWidth = settings.mcuHeight = kBlockSide;
  return settings;
}

// The tables of luma or of both chromas.
struct EncoderTables {
  kvr_sqc_JpegHuffmanEnc dc, ac;
  QuantisationTable quantisation;
  DivisorTable divisors;
};

struct EncoderWork {
  SampleBlocks samples;
  std::array<CoefficientBlock, kMaxComponentBlocks + 2> coefficients;  // One MCU's, in coding order.
};

}  // namespace jpeg

struct kvr_sqc_JpegEnc {
  // The owner's, set before a header call.
  ExifListTable lists;
  uint32_t tiffOrder = KAVRIN_TIFF_BIG_ENDIAN;
  bool writeAppSegments = true;  // Otherwise the caller's segments are only counted.
  bool headerWritten;            // Set after begin to go on behind a thumbnail, without a second SOI and APP1.

  jpeg::EncoderSettings settings;
  std::array<jpeg::EncoderTables, 2> tables;
  jpeg::InputConversion* convert;
  jpeg::EncoderWork* work;
  uint32_t appSegmentBytes;

  kvr_sqc_OStream* stream;
  uint32_t startPosition, endPosition;
  kvr_sqc_JpegMap* map;
  kvr_sqc_JpegBitOStream bits;
  std::array<int16_t, jpeg::kMaxComponents> dcPredictors;
  int32_t mcuColumn, mcuRow;  // The next MCU.

  kvr_sqc_Env* env;
};

// After kErrorMemory, init tries again.
LibraryStatus kvr_sqc_construct_JpegEnc(kvr_sqc_JpegEnc* encoder, kvr_sqc_Env* env);
LibraryStatus kvr_sqc_destruct_JpegEnc(kvr_sqc_JpegEnc* encoder);
KVR_LIFE_CYCLE(kvr_sqc_, JpegEnc);

LibraryStatus kvr_sqc_JpegEnc_init(kvr_sqc_JpegEnc* encoder);
// kErrorUnsupported for a format without a conversion, kErrorArgument for a side that a frame header cannot hold.
LibraryStatus kvr_sqc_JpegEnc_begin(kvr_sqc_JpegEnc* encoder, const jpeg::EncoderSettings& settings);

// SOI, the EXIF segment, the caller's APP segments, the tables, the frame and the scan. The optional map is filled.
LibraryStatus kvr_sqc_JpegEnc_header(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream, kvr_sqc_JpegMap* map = nullptr);
// The same for a cached file, which begins with EE D8.
LibraryStatus kvr_sqc_JpegEnc_headerCache(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream,
                                          kvr_sqc_JpegMap* map = nullptr);
// The file's SOI and EXIF segment, then the headers of the thumbnail that this encoder is about to write inside that.
LibraryStatus kvr_sqc_JpegEnc_headerWithThumb(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream,
                                              kvr_sqc_JpegMap* map = nullptr);
// The same without the file's SOI.
LibraryStatus kvr_sqc_JpegEnc_headerWithThumb2(kvr_sqc_JpegEnc* encoder, kvr_sqc_OStream* stream,
                                               kvr_sqc_JpegMap* map = nullptr);

// Codes the next MCU from the pixels at (x, y).
LibraryStatus kvr_sqc_JpegEnc_writeMCU(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t x, int32_t y);
// Codes whole MCU rows of the image as one restart interval.
LibraryStatus kvr_sqc_JpegEnc_writeMCURows(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t firstRow,
                                           int32_t endRow);
// Codes whole MCU rows that go on from the MCU before them, with the DC predictors as they are.
LibraryStatus kvr_sqc_JpegEnc_continueMCURows(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t firstRow,
                                              int32_t endRow);
// The DC predictors that coding the MCU at (mcuColumn, mcuRow) leaves, found by transforming it without coding it.
LibraryStatus kvr_sqc_JpegEnc_predictorsAfterMCU(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image,
                                                 int32_t mcuColumn, int32_t mcuRow,
                                                 std::array<int16_t, jpeg::kMaxComponents>* predictors);
// Codes the next MCU from quantised coefficients: one INT32 image for each component, with a block's 64 values in a row
// in natural order. kErrorArgument for other images, an MCU outside them or a value that baseline coding cannot hold.
LibraryStatus kvr_sqc_JpegEnc_writeMCUDCTCoeff(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* images, int32_t mcuX,
                                               int32_t mcuY);
// Ends restart interval number `index`. The DC predictors are left alone.
LibraryStatus kvr_sqc_JpegEnc_writeRST(kvr_sqc_JpegEnc* encoder, uint32_t index);
LibraryStatus kvr_sqc_JpegEnc_end(kvr_sqc_JpegEnc* encoder);
// The bytes since the header call, less the bits that do not make a byte yet.
uint32_t kvr_sqc_JpegEnc_getWriteSize(kvr_sqc_JpegEnc* encoder);

// A clone codes MCUs into a stream of its own, on any thread. It is made after the headers and borrows the encoder's
// Huffman tables, so close it first. Close it after a failure too.
LibraryStatus kvr_sqc_JpegEnc_makeJpegEncClone(kvr_sqc_JpegEnc* clone, const kvr_sqc_JpegEnc* encoder,
                                               kvr_sqc_OStream* stream);
LibraryStatus kvr_sqc_JpegEnc_closeJpegEncClone(kvr_sqc_JpegEnc* clone);
