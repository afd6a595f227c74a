// Part of JpegEnc (jpeg/encoder/encoder.h).
#include "jpeg/encoder/encoder.h"

#include "core/kvr_sqc_allocation.h"
#include "jpeg/encoder/block_coder.h"
#include "jpeg/map.h"
#include "jpeg/markers.h"

using namespace jpeg;

namespace {

// Each buffer is made only while its pointer is null, so a call after kErrorMemory makes just what
// is still missing. It also serves a clone, whose pointers start out null.
LibraryStatus kvr_sqc_JpegEnc_allocWorkBuffers(kvr_sqc_JpegEnc* encoder) {
  if (!encoder->bits.buffer) KVR_TRY(kvr_sqc_construct_JpegBitOStream(&encoder->bits, encoder->env));
  if (!encoder->work) encoder->work = kvr_sqc_allocate<EncoderWork>(encoder->env);
  return encoder->work ? kOk : kErrorMemory;
}

// The statuses are joined with a bitwise or, which has no short circuit, so the work is released
// even if the bit stream reports an error.
LibraryStatus releaseWorkBuffers(kvr_sqc_JpegEnc* encoder) {
  return kvr_sqc_destruct_JpegBitOStream(&encoder->bits) | kvr_sqc_release(encoder->env, encoder->work);
}

// The block's first `columns` columns are filled.
void kvr_sqc_JpegEnc_replicateRightColumn(SampleBlock& block, int32_t columns, int32_t rows) {
  // At least one column must be filled, because the last filled one is the source. With 5 columns,
  // samples 5 to 7 of a row take the value of sample 4, and with 8 nothing changes.
  for (uint8_t* row = block.data(); rows > 0; --rows, row += kBlockSide)
    std::fill(row + columns, row + kBlockSide, row[columns - 1]);
}

void kvr_sqc_JpegEnc_replicateBottomRow(SampleBlock& block, int32_t rows) {
  // Going upwards lets a copy feed the next row. With 6 rows, samples 48 to 55 copy 40 to 47, and
  // then 56 to 63 copy 48 to 55. For 8 rows or more the loop does not run, so the count needs no
  // clamp.
  for (int32_t index = kBlockSide * rows; index < kBlockSize; ++index) block[index] = block[index - kBlockSide];
}

// The right side comes first, so that the rows copied downwards are already complete. Both counts
// must be at least 1, and may exceed a block's side when the MCU has more blocks.
void padBlock(SampleBlock& block, int32_t columns, int32_t rows) {
  kvr_sqc_JpegEnc_replicateRightColumn(block, std::min(columns, kBlockSide), std::min(rows, kBlockSide));
  kvr_sqc_JpegEnc_replicateBottomRow(block, rows);
}

// A block wholly outside the image is made flat, which costs few bits and does not depend on the MCU before.
void padMcu(SampleBlocks& samples, const McuWindow& window) {
  // Gives every block of the MCU its 64 samples when the window is smaller than the MCU, since the
  // transform reads them all.
  const int32_t width = widthOf(window.pixels), height = heightOf(window.pixels);
  for (int32_t index = 0; index < kMaxComponentBlocks; ++index) {
    // The luma blocks form a grid two wide. In a window 10 wide, the left blocks get 10 columns,
    // clamped to 8 later, and the right ones 2. In a window 8 wide the right ones get 0 and are
    // made flat.
    const int32_t columns = width - index % 2 * kBlockSide, rows = height - index / 2 * kBlockSide;
    if (columns > 0 && rows > 0) {
      padBlock(samples.luma[index], columns, rows);
    } else {
      // Block 0 has samples in every window and is padded first, so its last sample is by now the
      // valid bottom right corner.
      samples.luma[index].fill(samples.luma[0].back());
    }
  }
  // Rounding up keeps a chroma sample that only part of its pixels reach: 11 pixels with two
  // blocks across fill 6 chroma columns.
  for (SampleBlock* block : {&samples.cb, &samples.cr})
    padBlock(*block, divideUp(width, window.blocksAcross), divideUp(height, window.blocksDown));
}

// Calls `action(index, component, column, row)` for the blocks of an MCU in coding order.
template <class Action>
void forEachBlock(const EncoderSettings& settings, Action action) {
  // The index is the block's place in the work's coefficients. With 16 by 16 MCUs and three
  // components, 0 to 3 are luma, 4 is Cb and 5 is Cr.
  int index = 0;
  for (int row = 0; row < settings.blocksDown(); ++row) {
    for (int column = 0; column < settings.blocksAcross(); ++column) action(index++, 0, column, row);
  }
  for (int component = 1; component < settings.components; ++component) action(index++, component, 0, 0);
}

// Codes the work's coefficients as the next MCU.
LibraryStatus codeMcu(kvr_sqc_JpegEnc* encoder) {
  // The map takes the position and predictors from before this MCU, so this must precede the
  // coding, which changes both.
  if (encoder->map)
    kvr_sqc_JpegMap_saveState4Enc(encoder->map, kvr_sqc_JpegBitOStream_pos(&encoder->bits), encoder->dcPredictors,
                                  nullptr);
  const EncoderSettings& settings = encoder->settings;
  // The span below covers the luma blocks and one block for each further component: 4 + 3 - 1 = 6
  // in the largest case, and 1 + 1 - 1 = 1 for a lone component.
  const int32_t lumaBlocks = settings.blocksAcross() * settings.blocksDown();
  kvr_sqc_JpegEncFunc_huffmanEncMcu(&encoder->bits, encoder->tables, encoder->dcPredictors,
                                    std::span(encoder->work->coefficients).first(lumaBlocks + settings.components - 1),
                                    lumaBlocks);
  // A row ends when the next MCU would start at or beyond the right edge. At width 100 with MCUs
  // of 16, column 6 starts at 96 and is still coded, and column 7 would start at 112, so the row
  // wraps.
  if (++encoder->mcuColumn * encoder->settings.mcuWidth >= encoder->settings.width) {
    encoder->mcuColumn = 0;
    ++encoder->mcuRow;
  }
  // The codes may still wait in the bit buffer, so a failing write can show up only at a later
  // MCU.
  return encoder->stream->error;
}

// The block's column and row count that component's blocks.
bool loadCoefficients(CoefficientBlock& block, const kvr_sqc_Image* image, int64_t column, int64_t row) {
  // One image row holds one row of blocks, at 64 values a block. On failure the block may be
  // partly filled, so the caller must not code it.
  if (image->format != kFormatInt32 || image->width % kBlockSize != 0) return false;
  if (column < 0 || column >= image->width / kBlockSize || row < 0 || row >= image->height) return false;
  const int32_t* values = rowOf<int32_t>(image, row) + column * kBlockSize;
  for (int natural = 0; natural < kBlockSize; ++natural) {
    const auto value = static_cast<int16_t>(values[natural]);
    // Two DC values in this range differ by at most 2047, which is the last difference that the
    // coder's table of value codes covers.
    if (value > kMaxCoefficient || value < -kMaxCoefficient - (natural == 0)) return false;
    // Coefficient blocks are stored transposed: natural position 1, in row 0 and column 1, goes to
    // 8, and natural position 8 goes to 1.
    block[natural % kBlockSide * kBlockSide + natural / kBlockSide] = value;
  }
  return true;
}

// Fills the work's coefficients with those of the next MCU, from the pixels at (x, y).
LibraryStatus transformMcu(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t x, int32_t y) {
  const EncoderSettings& settings = encoder->settings;
  // The stream is null before a header call and after the end. The row check refuses MCUs beyond
  // those that the frame header announces.
  if (!encoder->stream || encoder->mcuRow * settings.mcuHeight >= settings.height) return kErrorState;
  if (image->format != settings.format || !contains(boundsOf(image), x, y)) return kErrorArgument;
  // The window is cut by the MCU, by what the image has beyond x, and by what the frame has left.
  // At frame width 100, column 6 gets 100 - 96 = 4 pixels, and padding supplies the other 12.
  const int32_t width =
      std::min({settings.mcuWidth, image->width - x, settings.width - encoder->mcuColumn * settings.mcuWidth});
  const int32_t height =
      std::min({settings.mcuHeight, image->height - y, settings.height - encoder->mcuRow * settings.mcuHeight});
  const McuWindow window{{x, y, x + width, y + height}, settings.blocksAcross(), settings.blocksDown()};

  SampleBlocks& samples = encoder->work->samples;
  encoder->convert(&samples, image, window);
  if (width < settings.mcuWidth || height < settings.mcuHeight) padMcu(samples, window);
  forEachBlock(settings, [&](int index, int component, int column, int row) {
    // The luma samples keep two blocks to a row whatever the sampling. With one block across and
    // two down, the second block coded is therefore luma[2], not luma[1].
    const SampleBlock& block = component == 0   ? samples.luma[2 * row + column]
                               : component == 1 ? samples.cb
                                                : samples.cr;
    kvr_sqc_JpegEncFunc_forwardDCT_SIMD(&encoder->work->coefficients[index], block.data(),
                                        encoder->tables[component != 0].divisors);
  });
  return kOk;
}

}  // namespace

// The work is left for init to allocate, and init also constructs the bit stream again if it has
// no buffer by then.
LibraryStatus kvr_sqc_construct_JpegEnc(kvr_sqc_JpegEnc* encoder, kvr_sqc_Env* env) {
  clearRecord(encoder);
  encoder->env = env;
  for (EncoderTables& tables : encoder->tables) {
    kvr_sqc_construct_JpegHuffmanEnc(&tables.dc, env);
    kvr_sqc_construct_JpegHuffmanEnc(&tables.ac, env);
  }
  return kvr_sqc_construct_JpegBitOStream(&encoder->bits, env);
}

// Everything is released whatever fails on the way, and the statuses are gathered into one.
LibraryStatus kvr_sqc_destruct_JpegEnc(kvr_sqc_JpegEnc* encoder) {
  LibraryStatus status = releaseWorkBuffers(encoder);
  for (EncoderTables& tables : encoder->tables)
    status |= kvr_sqc_destruct_JpegHuffmanEnc(&tables.dc) | kvr_sqc_destruct_JpegHuffmanEnc(&tables.ac);
  return status;
}

// This must succeed before any MCU is given, because the transform uses the work without checking
// it.
LibraryStatus kvr_sqc_JpegEnc_init(kvr_sqc_JpegEnc* encoder) {
  for (EncoderTables& tables : encoder->tables) {
    KVR_TRY(kvr_sqc_JpegHuffmanEnc_init(&tables.dc));
    KVR_TRY(kvr_sqc_JpegHuffmanEnc_init(&tables.ac));
  }
  return kvr_sqc_JpegEnc_allocWorkBuffers(encoder);
}

LibraryStatus kvr_sqc_JpegEnc_begin(kvr_sqc_JpegEnc* encoder, const EncoderSettings& settings) {
  encoder->convert = inputConversionFor(settings.format);
  if (!encoder->convert) return kErrorUnsupported;
  // The frame header stores each side in 16 bits, and the DRI segment does the same with the
  // restart interval.
  if (std::max(settings.width, settings.height) > kMaxSide || settings.restartInterval > UINT16_MAX)
    return kErrorArgument;

  encoder->settings = withCodedMcuSize(settings);
  for (const bool isChroma : {false, true}) {
    EncoderTables& tables = encoder->tables[isChroma];
    kvr_sqc_JpegHuffmanEnc_begin(&tables.dc);
    kvr_sqc_JpegHuffmanEnc_begin(&tables.ac);
    // The steps go into the file and the divisors into the transform. Both must come from the same
    // table, or a decoder would scale the coefficients wrongly.
    tables.quantisation = quantisationTable(isChroma, settings.quality);
    tables.divisors = divisorsOf(tables.quantisation);
  }
  // With no stream, MCU calls give kErrorState until a header call attaches one.
  encoder->stream = nullptr;
  encoder->map = nullptr;
  encoder->headerWritten = false;
  encoder->appSegmentBytes = encoder->startPosition = encoder->endPosition = 0;
  encoder->dcPredictors = {};
  encoder->mcuColumn = encoder->mcuRow = 0;
  return kOk;
}

// If the transform refuses the MCU, nothing is coded, and the position and predictors stay as they
// were.
LibraryStatus kvr_sqc_JpegEnc_writeMCU(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t x, int32_t y) {
  KVR_TRY(transformMcu(encoder, image, x, y));
  return codeMcu(encoder);
}

// Prediction starts from zero in each restart interval. The marker between intervals is not
// written here but by writeRST.
LibraryStatus kvr_sqc_JpegEnc_writeMCURows(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t firstRow,
                                           int32_t endRow) {
  encoder->dcPredictors = {};
  return kvr_sqc_JpegEnc_continueMCURows(encoder, image, firstRow, endRow);
}

// codeMcu moves the position on, which is why the loop has no step of its own. Pixels are looked
// up at the MCU's place in the frame, so the image must be the whole picture and not a strip.
LibraryStatus kvr_sqc_JpegEnc_continueMCURows(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, int32_t firstRow,
                                              int32_t endRow) {
  encoder->mcuColumn = 0;
  for (encoder->mcuRow = firstRow; encoder->mcuRow < endRow;) {
    KVR_TRY(kvr_sqc_JpegEnc_writeMCU(encoder, image, encoder->mcuColumn * encoder->settings.mcuWidth,
                                     encoder->mcuRow * encoder->settings.mcuHeight));
  }
  return kOk;
}

// This overwrites the work's coefficients and leaves the encoder's position at the given MCU. The
// encoder's own predictors do not change.
LibraryStatus kvr_sqc_JpegEnc_predictorsAfterMCU(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image,
                                                 int32_t mcuColumn, int32_t mcuRow,
                                                 std::array<int16_t, kMaxComponents>* predictors) {
  const EncoderSettings& settings = encoder->settings;
  encoder->mcuColumn = mcuColumn;
  encoder->mcuRow = mcuRow;
  KVR_TRY(transformMcu(encoder, image, mcuColumn * settings.mcuWidth, mcuRow * settings.mcuHeight));
  // A predictor is the DC value of its component's last block, so earlier MCUs do not matter. With
  // 4 luma blocks these are coefficients 3, 4 and 5.
  const int32_t lumaBlocks = settings.blocksAcross() * settings.blocksDown();
  *predictors = {};
  (*predictors)[0] = encoder->work->coefficients[lumaBlocks - 1][0];
  for (int32_t component = 1; component < settings.components; ++component)
    (*predictors)[component] = encoder->work->coefficients[lumaBlocks + component - 1][0];
  return kOk;
}

LibraryStatus kvr_sqc_JpegEnc_writeMCUDCTCoeff(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* images, int32_t mcuX,
                                               int32_t mcuY) {
  if (!encoder->stream) return kErrorState;
  const EncoderSettings& settings = encoder->settings;
  bool isValid = true;
  forEachBlock(settings, [&](int index, int component, int column, int row) {
    // Luma has several blocks to an MCU and chroma one. With two blocks across, MCU column 3 takes
    // luma columns 6 and 7 but chroma column 3. The 64-bit type keeps the products from
    // overflowing.
    const int64_t across = component == 0 ? settings.blocksAcross() : 1,
                  down = component == 0 ? settings.blocksDown() : 1;
    isValid &= loadCoefficients(encoder->work->coefficients[index], &images[component], across * mcuX + column,
                                down * mcuY + row);
  });
  // One bad block refuses the whole MCU before any of its bits are put.
  return isValid ? codeMcu(encoder) : kErrorArgument;
}

LibraryStatus kvr_sqc_JpegEnc_writeRST(kvr_sqc_JpegEnc* encoder, uint32_t index) {
  if (!encoder->stream) return kErrorState;
  // A marker must start on a byte boundary, so the open byte is filled up first.
  KVR_TRY(kvr_sqc_JpegBitOStream_fill_code(&encoder->bits));
  // The eight restart markers repeat in turn: index 7 gives RST7, index 8 gives RST0 again.
  return kvr_sqc_OStream_write16BE(encoder->stream, markerWord(kMarkerRst0) + index % (kMarkerRst7 - kMarkerRst0 + 1));
}

LibraryStatus kvr_sqc_JpegEnc_end(kvr_sqc_JpegEnc* encoder) {
  // Taking the stream away first makes a second call harmless and later MCU calls fail with
  // kErrorState.
  kvr_sqc_OStream* stream = std::exchange(encoder->stream, nullptr);
  if (!stream) return kOk;
  kvr_sqc_JpegBitOStream_close(&encoder->bits);
  kvr_sqc_OStream_write16BE(stream, markerWord(kMarkerEoi));
  // Kept because getWriteSize can no longer ask the stream after this.
  encoder->endPosition = stream->tell(stream);
  return stream->error;
}

uint32_t kvr_sqc_JpegEnc_getWriteSize(kvr_sqc_JpegEnc* encoder) {
  if (!encoder->stream) return encoder->endPosition - encoder->startPosition;
  // Whole bytes still in the bit buffer are not yet in the stream's position, so they are written
  // first.
  kvr_sqc_JpegBitOStream_flush(&encoder->bits);
  return encoder->stream->tell(encoder->stream) - encoder->startPosition;
}

LibraryStatus kvr_sqc_JpegEnc_makeJpegEncClone(kvr_sqc_JpegEnc* clone, const kvr_sqc_JpegEnc* encoder,
                                               kvr_sqc_OStream* stream) {
  *clone = *encoder;
  // The copy above also took the encoder's buffer pointers. Clearing them makes allocWorkBuffers
  // give the clone its own, so that closing it does not release the encoder's.
  clone->work = nullptr;
  clone->bits = {.env = encoder->env};
  clone->map = nullptr;  // Its positions would not be the file's.
  clone->stream = stream;
  clone->startPosition = stream->tell(stream);
  KVR_TRY(kvr_sqc_JpegEnc_allocWorkBuffers(clone));
  kvr_sqc_JpegBitOStream_open(&clone->bits, stream);
  return kOk;
}

// Only the clone's own buffers are released, because the Huffman tables belong to the encoder. The
// last byte is padded with one-bits, and no EOI is written.
LibraryStatus kvr_sqc_JpegEnc_closeJpegEncClone(kvr_sqc_JpegEnc* clone) {
  const LibraryStatus status = kvr_sqc_JpegBitOStream_close(&clone->bits);
  return status | releaseWorkBuffers(clone);
}
