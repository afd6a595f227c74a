// Part of JpegDec (jpeg/decoder/decoder.h).
// From coefficients to pixels: the choice of scale and writer, and the reading of MCUs into an image.
#include <bit>

#include "image/colour.h"
#include "jpeg/decoder/mcu.h"
#include "jpeg/map.h"

using namespace jpeg;

namespace {

struct Scale {
  InverseDct* inverseDct;
  void (*initGains)(SharpnessGains* gains, uint32_t sharpness);
  uint32_t coefficientLimit;  // The transform reads so many, in zigzag order.
};

// Indexed by scaleIndex; the block side goes 8, 4, 2, 1. A limit ends just past the zigzag
// position of the block's far corner: (3, 3) is position 24, hence 25, and (1, 1) is position 4,
// hence 5. The 1x1 transform also reads two AC coefficients.
constexpr std::array<Scale, kMaxScaleIndex + 1> kScales{{
    {kvr_sqc_JpegDecFunc_inverseDCT8x8NEON, kvr_sqc_JpegDecIDCTFunc8x8_initSharpnessGain, 64},
    {kvr_sqc_JpegDecFunc_inverseDCT4x4NEON, kvr_sqc_JpegDecIDCTFunc4x4_initSharpnessGain, 25},
    {kvr_sqc_JpegDecFunc_inverseDCT2x2NEON, kvr_sqc_JpegDecIDCTFunc2x2_initSharpnessGain, 5},
    {kvr_sqc_JpegDecFunc_inverseDCT1x1NEON, kvr_sqc_JpegDecIDCTFunc1x1_initSharpnessGain, 3},
}};

// Null means that no writer takes the format, which begin accepts for kFormatNone alone.
const kvr_sqc_JpegDecImageFunc* findWriter(const kvr_sqc_JpegDec* decoder, ImageFormat format) {
  if (kvr_sqc_Image_isUint8888(format)) return &kvr_sqc_JpegDecImageFuncUint8888;
  if (kvr_sqc_Image_isYuv422Interleaved(format)) return &kvr_sqc_JpegDecImageFuncYuv422Interleaved;
  switch (format) {
    case kFormatRgb565:
      if (decoder->ditherAmount == 0) return &kvr_sqc_JpegDecImageFuncRgb565;
      // The drawer dithers after it has resampled, so its band is RGB888.
      return decoder->direct ? &kvr_sqc_JpegDecImageFuncRgb565WithDither : &kvr_sqc_JpegDecImageFuncRgb888;
    case kFormatRgb888:
    case kFormatBgr888: return &kvr_sqc_JpegDecImageFuncRgb888;
    case kFormatYuv422Planar: return &kvr_sqc_JpegDecImageFuncYuv422Planar;
    case kFormatYuv422Semiplanar:
    case kFormatYvu422Semiplanar: return &kvr_sqc_JpegDecImageFuncYuv422Semiplanar;
    case kFormatYuv420Planar: return &kvr_sqc_JpegDecImageFuncYuv420Planar;
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar: return &kvr_sqc_JpegDecImageFuncYuv420Semiplanar;
    case kFormatYuv444Yuv: return &kvr_sqc_JpegDecImageFuncYuv444Yuv;
    case kFormatUint8: return &kvr_sqc_JpegDecImageFuncUint8;
    default: return nullptr;
  }
}

// Decides between the two writers of a format: 4:2:0, with 2x2 luma blocks and one of each chroma,
// may take the fast one, a luma four blocks wide may not.
bool hasCommonSampling(const Frame& frame) {
  const auto& [luma, cb, cr] = frame.components;
  return luma.blocksAcross <= 2 && luma.blocksDown <= 2 && cb.blockCount() <= 1 && cr.blockCount() <= 1;
}

void prepareSamples(kvr_sqc_JpegDec* decoder) {
  const Frame& frame = decoder->frame;
  McuSamples& samples = decoder->samples;
  // transformBlocks fills the planes of the frame's own components, so the chroma planes of a
  // greyscale picture keep this value.
  for (SamplePlane& plane : samples.planes) plane.fill(colour::kNeutralChroma);
  samples.subsampling = {};
  for (uint32_t index = 0; index < frame.componentCount; ++index) {
    // Log2 of the component's subsampling. With mcuWidth 16, two luma blocks give 16 / 16 = 1 and
    // shift 0, one chroma block gives 16 / 8 = 2 and shift 1. Scaling leaves this ratio alone.
    const auto shift = [](int32_t mcuSide, int32_t blocks) {
      return std::countr_zero(static_cast<uint32_t>(mcuSide / (kBlockSide * blocks)));
    };
    samples.subsampling[index] = {shift(frame.mcuWidth, frame.components[index].blocksAcross),
                                  shift(frame.mcuHeight, frame.components[index].blocksDown)};
  }
  samples.blockSide = kBlockSide >> decoder->output.scaleIndex;
  // The comparison relies on the order of the ImageFormat values: those up to kFormatArgb8888 get
  // the RGB table.
  const auto makeContrastTable = decoder->output.format <= kFormatArgb8888 ? kvr_sqc_JpegDec_makeContrastTableRgb
                                                                           : kvr_sqc_JpegDec_makeContrastTableYuv;
  makeContrastTable(&samples.contrastTable, decoder->contrast);
  samples.hasContrast = decoder->contrast != 0;
  samples.ditherAmount = decoder->ditherAmount;
  samples.ditherState = decoder->ditherState;
}

// A refinement can only be followed when its whole band is known, so it makes the earlier scans of that band needed.
void setCoefficientLimits(kvr_sqc_JpegDec* decoder, uint32_t limit) {
  // Walks backwards, so that a refinement can raise the limit for the scans before it. With limit
  // 5, a luma refinement of 1 to 63 raises luma's limit to 64. An earlier luma scan of 6 to 63
  // then counts as needed, since 6 < 64; without the refinement it would be skipped.
  std::array<uint32_t, kMaxComponents> limits{limit, limit, limit};
  for (int32_t index = decoder->scanCount - 1; index >= 0; --index) {
    kvr_sqc_JpegScanDec& scan = decoder->scans[index];
    const ScanHeader& header = scan.header;
    uint32_t& componentLimit = limits[header.components[0].index];
    scan.coefficientLimit = componentLimit;
    if (header.isRefinement() && header.bandFirst < componentLimit) {
      componentLimit = std::max(componentLimit, header.bandLast + 1);
    }
  }
}

// Takes the blocks row by row, the order in which the scans filled them. Scaled blocks lie packed
// in the plane: at side 4, the block at v = 1, h = 1 starts four rows down and four samples in.
void transformBlocks(kvr_sqc_JpegDec* decoder) {
  const int32_t side = decoder->samples.blockSide;
  for (uint32_t index = 0; index < decoder->frame.componentCount; ++index) {
    const Component& component = decoder->frame.components[index];
    const int32_t across = component.blocksAcross, down = component.blocksDown;
    CoefficientBlock* block = decoder->coefficients[index].data();
    for (int32_t v = 0; v < down; ++v) {
      for (int32_t h = 0; h < across; ++h) {
        uint8_t* samples = &decoder->samples.planes[index][(v * kSamplePitch + h) * side];
        decoder->output.inverseDct(samples, *block++, component.dequantisationTable, decoder->output.gains);
      }
    }
  }
}

// The rectangle in the frame of the unturned picture, measured from its corner.
RectInt32 turnBack(const RectInt32& rect, PointInt32 offset, uint32_t rotation) {
  // A turn takes the point (x, y) to (y, -x). Negation swaps the old left and right, so the result
  // stays ordered: {10, 20, 30, 50} becomes {20, -30, 50, -10}.
  RectInt32 turned = translated(rect, -offset.x, -offset.y);
  for (uint32_t turn = 0; turn < rotation; ++turn) turned = {turned.top, -turned.right, turned.bottom, -turned.left};
  return turned;
}

}  // namespace

// Must succeed before MCUs are read. The new setup replaces the old one as a whole, so a refused
// format or scale leaves no transform or writer from an earlier call behind.
LibraryStatus kvr_sqc_JpegDec_begin(kvr_sqc_JpegDec* decoder, ImageFormat format, uint32_t scaleIndex,
                                    uint32_t rotation) {
  OutputSetup& output = decoder->output = {format, scaleIndex, rotation};
  decoder->mcuColumn = decoder->mcuRow = 0;
  const kvr_sqc_JpegDecImageFunc* writer = findWriter(decoder, format);
  // Also keeps scaleIndex inside kScales below. With kFormatNone the setup goes on without a
  // writer, and decodeMCU then stops after the coefficients.
  if (scaleIndex > kMaxScaleIndex || (!writer && format != kFormatNone)) return kErrorUnsupported;

  const Frame& frame = decoder->frame;
  const auto scaled = [scaleIndex](int32_t side) { return scaledSide(side, scaleIndex); };
  output.width = scaled(frame.width);
  output.height = scaled(frame.height);
  output.mcuWidth = scaled(frame.mcuWidth);
  output.mcuHeight = scaled(frame.mcuHeight);

  const Scale& scale = kScales[scaleIndex];
  output.inverseDct = scale.inverseDct;
  scale.initGains(&output.gains, decoder->sharpness);
  if (writer) {
    output.clear = writer->clearImage;
    output.write = hasCommonSampling(frame) ? writer->toImageFast : writer->toImageAll;
  }
  // Reads the format and scale index from decoder->output, so it has to follow their check.
  prepareSamples(decoder);
  // A map must serve every scale.
  setCoefficientLimits(decoder, decoder->mode & kModeRecordMap ? kBlockSize : scale.coefficientLimit);
  if (decoder->scanCount > 0) decoder->scans[0].cursor.dcPredictors = {};
  return kOk;
}

McuRects kvr_sqc_JpegDec_getMCURect(const kvr_sqc_JpegDec* decoder, const kvr_sqc_Image* image, PointInt32 offset,
                                    int32_t column, int32_t row) {
  const Frame& frame = decoder->frame;
  const OutputSetup& output = decoder->output;
  const int32_t left = offset.x + column * output.mcuWidth, top = offset.y + row * output.mcuHeight;
  const RectInt32 box{left, top, left + output.mcuWidth, top + output.mcuHeight};
  if (contains({0, 0, frame.mcuColumns - 1, frame.mcuRows - 1}, column, row)) return {box, {}};

  // The clear box takes in the picture part too, so it has to be painted before the pixels are
  // written.
  McuRects rects{{}, image ? intersection(box, boundsOf(image)) : RectInt32{}};
  if (contains({0, 0, frame.mcuColumns, frame.mcuRows}, column, row)) {
    rects.picture = box;
    // Gives 1 to mcuWidth rather than 0 for a full last column: with MCUs 16 wide, a width of 100
    // leaves 99 % 16 + 1 = 4 pixels, and 96 leaves 95 % 16 + 1 = 16.
    if (column == frame.mcuColumns - 1) rects.picture.right = left + (output.width - 1) % output.mcuWidth + 1;
    if (row == frame.mcuRows - 1) rects.picture.bottom = top + (output.height - 1) % output.mcuHeight + 1;
  }
  return rects;
}

// The coefficients are decoded even when nothing will be drawn, because the next MCU's codes can
// be found only by reading through this one's. It also moves mcuColumn and mcuRow on, so callers
// must not.
void kvr_sqc_JpegDec_decodeMCU(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, const McuRects& rects) {
  decodeCoefficients(decoder);
  const OutputSetup& output = decoder->output;
  if (!image || !output.write) return;
  if (!isEmpty(rects.clear)) output.clear(image, rects.clear);
  // An MCU beside the image needs no transform; its bits have been consumed already.
  if (!(decoder->mode & kModeWritePixels) || isEmpty(intersection(rects.picture, boundsOf(image)))) return;

  transformBlocks(decoder);
  // A right edge at 101 becomes 102 in a 16-wide MCU that starts at 96. In a one-pixel MCU at 100
  // the cap keeps it at 101.
  RectInt32 rect = rects.picture;
  // Completes the last pair of pixels, which may share its chroma.
  rect.right = std::min(roundUp(rect.right, 2), rect.left + output.mcuWidth);
  output.write(image, decoder->samples, rect);
}

LibraryStatus kvr_sqc_JpegDec_readMCUScanlineAtPosition(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image,
                                                        PointInt32 offset, int32_t column, int32_t row) {
  if (!canRead(decoder)) return kErrorState;
  // This sets the position but moves no cursor, so the scans must already stand at this MCU. The
  // loop's own column runs in step with mcuColumn, which decodeCoefficients wraps to 0 on the next
  // row.
  decoder->mcuColumn = column;
  decoder->mcuRow = row;
  if (row >= decoder->frame.mcuRows) return kErrorState;
  for (; column < decoder->frame.mcuColumns; ++column) {
    kvr_sqc_JpegDec_decodeMCU(decoder, image, kvr_sqc_JpegDec_getMCURect(decoder, image, offset, column, row));
  }
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_readMCUScanline(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset) {
  return kvr_sqc_JpegDec_readMCUScanlineAtPosition(decoder, image, offset, decoder->mcuColumn, decoder->mcuRow);
}

// The body runs before the test, so a decoder already past its last row returns kErrorState.
// Damaged scan data does not end the loop, as decodeMCU reports no status.
LibraryStatus kvr_sqc_JpegDec_read(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset) {
  do {
    KVR_TRY(kvr_sqc_JpegDec_readMCUScanline(decoder, image, offset));
  } while (decoder->mcuRow < decoder->frame.mcuRows);
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_readMCU(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset, int32_t column,
                                      int32_t row) {
  if (!canRead(decoder) || decoder->mode != kModeRandomAccess) return kErrorState;
  const McuRects rects = kvr_sqc_JpegDec_getMCURect(decoder, image, offset, column, row);
  // Outside the grid there is nothing to decode, and the map is not asked. A clear box that is not
  // empty implies an image, since getMCURect leaves it empty for a null one.
  if (isEmpty(rects.picture)) {
    if (!isEmpty(rects.clear) && decoder->output.clear) decoder->output.clear(image, rects.clear);
    return kOk;
  }
  // decodeMCU reads on from wherever the cursors stand, so the state of this MCU has to be in
  // place first.
  KVR_TRY(kvr_sqc_JpegMap_loadState(decoder->map, column, row));
  kvr_sqc_JpegDec_decodeMCU(decoder, image, rects);
  return kOk;
}

LibraryStatus kvr_sqc_JpegDec_readMCUs(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, PointInt32 offset,
                                       const RectInt32& rect) {
  const OutputSetup& output = decoder->output;
  // begin sets inverseDct after the MCU sizes, so a null one also means that the divisions below
  // have no valid divisor.
  if (!canRead(decoder) || !output.inverseDct || output.rotation > kMaxRotation) return kErrorState;
  const RectInt32 area = turnBack(rect, offset, output.rotation);
  // From pixels to MCU indices, with exclusive ends. At 16 pixels per MCU, an area from 20 to 40
  // gives 20 / 16 = 1 and 40 / 16 + 1 = 3, thus columns 1 and 2. The grid cuts off the rest.
  const RectInt32 mcus = intersection({area.left / output.mcuWidth, area.top / output.mcuHeight,
                                       area.right / output.mcuWidth + 1, area.bottom / output.mcuHeight + 1},
                                      {0, 0, decoder->frame.mcuColumns, decoder->frame.mcuRows});
  // decodeCoefficients stops at a needed scan marked as failed, so a mark from an earlier read
  // would keep that scan and the later ones out of these MCUs.
  kvr_sqc_JpegDec_clearFailsToRead(decoder);
  for (int32_t row = mcus.top; row < mcus.bottom; ++row) {
    for (int32_t column = mcus.left; column < mcus.right; ++column) {
      KVR_TRY(kvr_sqc_JpegDec_readMCU(decoder, image, offset, column, row));
    }
  }
  return kOk;
}
