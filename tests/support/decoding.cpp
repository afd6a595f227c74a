/*
 * Produces JPEG files and reference pixels with the cjpeg and djpeg command-line tools, and
 * decodes JPEG data with the library's own still codec. A failing tool is reported as a test
 * failure, and the helpers then return empty or zero bytes so that the caller can carry on.
 */
#include "support/decoding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/numeric.h"
#include "core/status.h"

Bytes runJpegTool(const std::string& command, const Bytes& input) {
  const TemporaryFolder folder;
  writeFile(folder / "in", input);
  const CommandResult result = runCommand(command + " -outfile " + folder / "out" + " " + folder / "in");
  EXPECT_TRUE(result.succeeded) << command << ": " << result.output;
  return result.succeeded ? readFile(folder / "out") : Bytes();
}

Bytes djpegPixels(const Bytes& jpeg, const std::string& options, size_t byteCount) {
  const Bytes file = runJpegTool("djpeg -pnm " + options, jpeg);
  EXPECT_GT(file.size(), byteCount);
  // The text header varies in length, so the pixels are taken from the end of the file. On failure
  // the zeros keep the promised size, and callers can still index them.
  return file.size() > byteCount ? Bytes(file.end() - byteCount, file.end()) : Bytes(byteCount);
}

Bytes makeJpeg(int32_t width, int32_t height, const std::string& options) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes picture(header.begin(), header.end());
  Random random;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Tiles add hard edges in steps of 0, 30 and 60: x = 26, y = 0 gives 60. With waves and
      // noise, samples stay between 12 and 248, so clamping flattens nothing.
      const int32_t tile = (x / 13 + y / 9) % 3 * 30, noise = random.between(-8, 8);
      for (const double wave : {std::sin(x * 0.07), std::cos(y * 0.05), std::sin((x + y) * 0.03)}) {
        picture.push_back(clampToByte(roundToInt32(100 + 80 * wave) + tile + noise));
      }
    }
  }
  return runJpegTool("cjpeg " + options, picture);
}

// Sized for a square picture with sides of the given width.
DecodingCodec::DecodingCodec(int32_t width, const char* format)
    : codec_(kavrin_StillCodec_getBufferSize(format, width, width, 0, 0, KAVRIN_FUNCTION_DECODE)) {}

LibraryStatus DecodingCodec::decode(const Bytes& jpeg, const kvr_sqc_Image& output, const DecodeSettings& settings) {
  const CodecImage image(output);
  const std::string& path = settings.path;
  // Set up before the first call that can fail, so the codec is stopped on every way out.
  const ScopeExit stop([this] { kavrin_StillCodec_stop(&codec_); });
  KVR_TRY(kavrin_StillCodec_setImageFormat(&codec_, image.formatName));
  KVR_TRY(kavrin_StillCodec_setFunction(&codec_, KAVRIN_FUNCTION_DECODE));
  KVR_TRY(kavrin_StillCodec_setDecodeParam(&codec_, &settings.param));
  KVR_TRY(kavrin_StillCodec_setTargetRect(&codec_, &settings.target));
  // A path, if given, takes precedence over the bytes in memory.
  KVR_TRY(path.empty() ? kavrin_StillCodec_setInputData(&codec_, jpeg.data(), jpeg.size())
                       : kavrin_StillCodec_setInputFile(&codec_, path.c_str(), path.size()));
  KVR_TRY(kavrin_StillCodec_start(&codec_));
  KVR_TRY(kavrin_StillCodec_setOutputImageEx(&codec_, &image.data));
  return kavrin_StillCodec_process(&codec_);
}
