// JPEG files from an independent encoder, and decode jobs through the codec's public interface.
#pragma once

#include "support/test_codec.h"
#include "support/test_image.h"

// Runs cjpeg, djpeg or jpegtran on the bytes. Empty when it fails.
Bytes runJpegTool(const std::string& command, const Bytes& input);

// The `byteCount` bytes of pixels that djpeg makes of a file with these options. A warning fails the test.
Bytes djpegPixels(const Bytes& jpeg, const std::string& options, size_t byteCount);

// A picture of smooth colours, edges and noise, as cjpeg codes it with these options.
Bytes makeJpeg(int32_t width, int32_t height, const std::string& options);

struct DecodeSettings {
  kavrin_StillCodecDecodeParam param;
  RectInt32 target;
  std::string path;  // Read in place of the bytes when given.
};

// An instance with the work buffer that the codec asks for, for pictures up to that width.
class DecodingCodec {
 public:
  explicit DecodingCodec(int32_t width = 512, const char* format = "RGBA8888");

  // One job. Returns the status of the first call that fails.
  LibraryStatus decode(const Bytes& jpeg, const kvr_sqc_Image& output, const DecodeSettings& settings = {});

 private:
  TestCodec codec_;
};
