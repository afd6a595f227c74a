// libjpeg-turbo as a black box, loaded at run time if it is installed: the decode that the end of a capture is
// measured against, and the jobs that the codec's own paths are measured against.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "image/kvr_swp_image.h"

namespace bench {

// An NV21 still, encoded once at quality 95 with 4:2:0 chroma, and decoded into planar YUV with the fast DCT as often
// as it is timed.
class TurboDecode {
 public:
  explicit TurboDecode(const kvr_swp_Image& still);
  ~TurboDecode();
  TurboDecode(const TurboDecode&) = delete;
  TurboDecode& operator=(const TurboDecode&) = delete;

  // The fastest of a few decodes. Nothing when libjpeg-turbo is not installed or fails.
  std::optional<double> milliseconds();

 private:
  void* decompressor_ = nullptr;
  int width_, height_;
  std::vector<unsigned char> planes_, jpeg_;
  unsigned long size_ = 0;
};

// Its fastest time, in milliseconds, to encode packed RGB888 at quality 95 with the fast DCT, with chroma at 4:2:0 or
// 4:4:4. Nothing when libjpeg-turbo is not installed or fails.
std::optional<double> turboEncodeRgbMilliseconds(const uint8_t* rgb, int width, int pitch, int height, bool subsampled);

// Its fastest time to decode a JPEG into planes of YUV at the file's own sampling, with the fast DCT.
std::optional<double> turboDecodeMilliseconds(std::span<const uint8_t> jpeg, int width, int height);

}  // namespace bench
