// The steps of decoding one MCU, which the row, map and coefficient readers share.
#pragma once

#include "jpeg/decoder/decoder.h"

namespace jpeg {

// In pixels of the image.
struct McuRects {
  RectInt32 picture;  // The part of the MCU that holds picture. Empty outside the grid of MCUs.
  RectInt32 clear;    // An edge MCU's whole box inside the image; empty for any other.
};

inline bool canRead(const kvr_sqc_JpegDec* decoder) { return decoder->stream && decoder->headerRead; }

// Fills the coefficient blocks of the next MCU from every scan, and moves the MCU position on.
void decodeCoefficients(kvr_sqc_JpegDec* decoder);

}  // namespace jpeg

// The image may be null.
jpeg::McuRects kvr_sqc_JpegDec_getMCURect(const kvr_sqc_JpegDec* decoder, const kvr_sqc_Image* image, PointInt32 offset,
                                          int32_t column, int32_t row);
void kvr_sqc_JpegDec_decodeMCU(kvr_sqc_JpegDec* decoder, kvr_sqc_Image* image, const jpeg::McuRects& rects);
