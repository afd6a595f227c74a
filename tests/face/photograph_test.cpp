// The trained finder on real photographs, against the faces that it found there when photograph_faces.txt was written:
// every face, with its place, size, turn and mean luma. A change to how the cascades are evaluated must find exactly
// these. Skipped where the photographs are not at hand; FACE_LIST_WRITE=1 in the environment writes the list anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "face/finder.h"
#include "support/decoding.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

namespace fs = std::filesystem;

TestImage readNv21(const fs::path& path) {
  const Bytes jpeg = readFile(path);
  uint32_t width = 0, height = 0;
  TestCodec header;
  EXPECT_EQ(kavrin_StillCodec_setFunction(&header, KAVRIN_FUNCTION_DECODE_HEADER) |
                kavrin_StillCodec_setInputData(&header, jpeg.data(), jpeg.size()) | kavrin_StillCodec_start(&header) |
                kavrin_StillCodec_getImageSize(&header, &width, &height) | kavrin_StillCodec_stop(&header),
            kOk);
  const CodecTestImage decoded(width, height, kFormatYvu420Semiplanar);
  EXPECT_EQ(DecodingCodec(std::max(width, height)).decode(jpeg, decoded), kOk) << path;
  TestImage picture(width, height, decoded.format);
  picture.fill([&](int32_t x, int32_t y, int plane) { return decoded.at(x, y, plane); });
  return picture;
}

// One line for each face, in the order that the finder gives them. Without colour, every window with contrast reaches
// the cascades, so far more of them run deep.
std::string facesIn(const kvr_swp_Image& picture, bool useColour) {
  TestEnv env(kvr_swp_FaceFinder_getBufferSize(picture.width, picture.height));
  Scoped<kvr_swp_FaceFinder> finder(&env);
  EXPECT_EQ(kvr_swp_FaceFinder_init(&finder, picture.width, picture.height), kOk);
  kvr_swp_FaceFinder_setAccuracy(&finder, kFaceAccuracyFine);
  kvr_swp_FaceFinder_setUseColorMode(&finder, useColour);
  EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &picture), kOk);
  int32_t count = 0;
  kvr_swp_FaceFinder_getFaceNum(&finder, &count);
  std::ostringstream lines;
  for (int32_t index = 0; index < count; ++index) {
    FaceFinderFace face{};
    kvr_swp_FaceFinder_getFace(&finder, index, &face);
    lines << (useColour ? " colour " : " grey ") << face.x << ' ' << face.y << ' ' << face.size << ' ' << face.rotation
          << ' ' << face.meanLuma << '\n';
  }
  return lines.str();
}

std::vector<fs::path> picturesIn(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const fs::path& path : fs::directory_iterator(folder)) {
    if (path.extension() == ".jpg") paths.push_back(path);
  }
  std::ranges::sort(paths);
  return paths;
}

TEST(Photographs, GiveTheFacesThatTheyGaveBefore) {
  const fs::path photographs = FACE_PHOTOGRAPHS;
  if (!fs::is_directory(photographs / "check")) GTEST_SKIP() << "no photographs in " << photographs;
  std::ostringstream found;
  for (const char* folder : {"check", "background"}) {
    for (const fs::path& path : picturesIn(photographs / folder)) {
      const TestImage picture = readNv21(path);
      const std::string name = fs::path(folder) / path.filename();
      for (const bool useColour : {true, false}) {
        std::istringstream lines(facesIn(picture, useColour));
        for (std::string line; std::getline(lines, line);) found << name << line << '\n';
      }
    }
  }

  const char* write = std::getenv("FACE_LIST_WRITE");
  if (write && std::string(write) == "1") {
    std::ofstream(FACE_LIST) << found.str();
    GTEST_SKIP() << "wrote " << FACE_LIST;
  }
  std::ifstream stored(FACE_LIST);
  ASSERT_TRUE(stored) << "cannot read " << FACE_LIST;
  std::ostringstream expected;
  expected << stored.rdbuf();
  EXPECT_EQ(found.str(), expected.str());
}

}  // namespace
