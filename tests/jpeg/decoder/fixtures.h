/*
 * Decodes JPEG bytes into test images, counts the pixels that fail a check, and recodes a JPEG so
 * that the same coefficients arrive in another file layout. The recoding goes through jpegtran or,
 * for fill bytes, edits the file directly. Tests can therefore ask for exactly equal pixels from a
 * file and its variants.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/status.h"
#include "jpeg/markers.h"
#include "support/decoding.h"
#include "support/pixels.h"

inline DecodeSettings stretched() { return {{.fitMode = KAVRIN_FIT_STRETCH}}; }

inline CodecTestImage decoded(DecodingCodec& codec, const Bytes& jpeg, int32_t width, int32_t height,
                              ImageFormat format, const DecodeSettings& settings = {}) {
  CodecTestImage image(width, height, format, 5);
  EXPECT_EQ(codec.decode(jpeg, image, settings), kOk);
  EXPECT_TRUE(image.paddingIsUntouched());
  return image;
}

// How many (x, y) of a width x height grid fail the check.
template <class Check>
int countFailures(int32_t width, int32_t height, Check check) {
  // Calls run row by row from the left, once per position. The dither test needs this order,
  // because its checks advance random generators.
  int failures = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) failures += !check(x, y);
  }
  return failures;
}

// Where the prefix of the first such marker lies.
inline size_t findMarker(const Bytes& jpeg, uint8_t marker, size_t from = 0) {
  const uint8_t bytes[] = {jpeg::kMarkerPrefix, marker};
  // Gives jpeg.size() when there is no such marker.
  return std::search(jpeg.begin() + from, jpeg.end(), bytes, bytes + 2) - jpeg.begin();
}

// The same coefficients in the scans of a jpegtran script.
inline Bytes rescanned(const Bytes& jpeg, const std::string& script, const std::string& options = "") {
  const TemporaryFolder folder;
  writeFile(folder / "scans", Bytes(script.begin(), script.end()));
  return runJpegTool("jpegtran " + options + " -scans " + folder / "scans", jpeg);
}

// One to three fill bytes before each restart marker.
inline Bytes withFillBytes(const Bytes& jpeg) {
  Bytes filled;
  for (size_t i = 0; i < jpeg.size(); ++i) {
    // Pairs before the first SOS are left alone: table bytes may look like a restart marker, and a
    // longer segment would contradict its length field. At i = 301, 1 + 301 % 3 = 2 fill bytes go
    // in.
    if (jpeg[i] == jpeg::kMarkerPrefix && i > findMarker(jpeg, jpeg::kMarkerSos) && jpeg::isRestart(jpeg[i + 1])) {
      filled.insert(filled.end(), 1 + i % 3, jpeg::kMarkerPrefix);
    }
    filled.push_back(jpeg[i]);
  }
  return filled;
}

// Other codings of the same coefficients, by name.
inline std::map<std::string, Bytes> variantsOf(const Bytes& jpeg) {
  std::map<std::string, Bytes> variants;
  for (const std::string options :
       {"-optimize", "-progressive", "-restart 1", "-restart 2", "-restart 7B", "-progressive -restart 5B"}) {
    variants[options] = runJpegTool("jpegtran " + options, jpeg);
  }
  // Stands after the loop because operator[] would insert an empty file for a name not yet made.
  variants["fill bytes"] = withFillBytes(variants["-restart 1"]);
  variants["fill bytes within rows"] = withFillBytes(variants["-restart 7B"]);
  variants["separate scans"] = rescanned(jpeg, "0; 1; 2;", "-restart 3B");
  variants["chroma first"] = rescanned(jpeg, "1 2; 0;");
  // The luma DC comes in three steps, the last two after all AC scans: a DC of 13 is first sent as
  // 3, then refined to 6 and to 13.
  variants["late refinements"] = rescanned(jpeg,
                                           "0: 0-0, 0, 2; 1 2: 0-0, 0, 0; 0: 1-2, 0, 1; 0: 3-30, 0, 1; 0: 31-63, 0, 0;"
                                           "1: 1-63, 0, 0; 2: 1-63, 0, 0; 0: 1-30, 1, 0; 0: 0-0, 2, 1; 0: 0-0, 1, 0;");
  return variants;
}
