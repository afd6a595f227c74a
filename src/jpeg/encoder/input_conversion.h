// Fills the sample blocks of one MCU from an image of any format that the encoder takes.
#pragma once

#include "image/kvr_sqc_image.h"
#include "jpeg/block.h"

namespace jpeg {

using SampleBlock = std::array<uint8_t, kBlockSize>;  // In rows of 8.

struct SampleBlocks {
  std::array<SampleBlock, kMaxComponentBlocks> luma;  // Two to a row, even in an MCU that is one block wide.
  SampleBlock cb, cr;
};

struct McuWindow {
  RectInt32 pixels;                  // The part of the MCU that lies in the image, from the MCU's top-left pixel on.
  int32_t blocksAcross, blocksDown;  // Of luma: 1 or 2.
};

// Writes only the samples of the window's pixels.
using InputConversion = void(SampleBlocks* samples, const kvr_sqc_Image* image, const McuWindow& window);

// Null for a format without one.
InputConversion* inputConversionFor(ImageFormat format);

}  // namespace jpeg

jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageRgb565;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageRgb888;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageUint8888;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv422Interleaved;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv422Planar;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv422Semiplanar;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv420Planar;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv420Semiplanar;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageYuv444Yuv;
jpeg::InputConversion kvr_sqc_JpegEncFunc_fromImageUint8;
