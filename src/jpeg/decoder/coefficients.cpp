// Part of JpegDec (jpeg/decoder/decoder.h).
// Output of the quantised coefficients, turned without loss.
#include "jpeg/decoder/mcu.h"

using namespace jpeg;

namespace {

// Where a block of a grid of `size` blocks lies after so many quarter turns anticlockwise.
PointInt32 kvr_sqc_JpegDec_rotateMCUPosition(PointInt32 block, PointInt32 size, uint32_t rotation) {
  for (uint32_t turn = 0; turn < rotation; ++turn) {
    block = {block.y, size.x - 1 - block.x};
    size = {size.y, size.x};
  }
  return block;
}

// In the usual layout, 8v + u. Mirroring a block negates its odd frequencies along that axis.
void storeTurned(int32_t* values, const CoefficientBlock& block, uint32_t rotation) {
  const bool transposes = rotation % 2 != 0;
  const int mirrorsX = rotation == 2 || rotation == 3, mirrorsY = rotation == 1 || rotation == 2;
  for (int v = 0; v < kBlockSide; ++v) {
    for (int u = 0; u < kBlockSide; ++u) {
      const int32_t value = block[transposes ? kBlockSide * v + u : kBlockSide * u + v];
      values[kBlockSide * v + u] = (mirrorsX * u + mirrorsY * v) % 2 ? -value : value;
    }
  }
}

// Calls `visit(image, position in blocks, block)` for each block of the MCU at `mcu`.
template <class Visit>
void forEachBlock(const kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images, PointInt32 mcu, Visit visit) {
  const Frame& frame = decoder->frame;
  for (uint32_t index = 0; index < frame.componentCount; ++index) {
    const int32_t across = frame.components[index].blocksAcross, down = frame.components[index].blocksDown;
    for (int32_t block = 0; block < across * down; ++block) {
      const PointInt32 position{mcu.x * across + block % across, mcu.y * down + block / across};
      const PointInt32 size{frame.mcuColumns * across, frame.mcuRows * down};
      visit(&images[index], kvr_sqc_JpegDec_rotateMCUPosition(position, size, decoder->output.rotation),
            decoder->coefficients[index][block]);
    }
  }
}

// An MCU is written whole or not at all.
void kvr_sqc_JpegDec_decodeMCUDCTCoeff(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images, PointInt32 mcu) {
  decodeCoefficients(decoder);
  bool fits = decoder->mode & kModeWritePixels;
  forEachBlock(decoder, images, mcu, [&](const kvr_sqc_Image* image, PointInt32 at, const CoefficientBlock&) {
    fits &= contains({0, 0, image->width / kBlockSize, image->height}, at.x, at.y);
  });
  if (!fits) return;
  forEachBlock(decoder, images, mcu, [&](kvr_sqc_Image* image, PointInt32 at, const CoefficientBlock& block) {
    storeTurned(rowOf<int32_t>(image, at.y) + at.x * kBlockSize, block, decoder->output.rotation);
  });
}

}  // namespace

LibraryStatus kvr_sqc_JpegDec_readDCTCoeffMCUScanline(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images,
                                                      PointInt32 offset) {
  if (!canRead(decoder)) return kErrorState;
  for (const kvr_sqc_Image& image : std::span(images, decoder->frame.componentCount)) {
    if (image.format != kFormatInt32) return kErrorArgument;
  }
  for (const int32_t row = decoder->mcuRow; row < decoder->frame.mcuRows && decoder->mcuRow == row;) {
    kvr_sqc_JpegDec_decodeMCUDCTCoeff(decoder, images, offset + PointInt32{decoder->mcuColumn, row});
  }
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_readDCTCoeff(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* images, PointInt32 offset) {
  if (!canRead(decoder)) return kErrorState;
  for (const kvr_sqc_Image& image : std::span(images, decoder->frame.componentCount)) {
    if (image.width % kBlockSize != 0) return kErrorArgument;
  }
  while (decoder->mcuRow < decoder->frame.mcuRows) {
    KVR_TRY(kvr_sqc_JpegDec_readDCTCoeffMCUScanline(decoder, images, offset));
  }
  return kOk;
}
