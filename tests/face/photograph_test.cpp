// The trained finder on real photographs, against the faces that it found there when photograph_faces.txt was written:
// every face, with its place, size, turn and mean luma. A change to how the cascades are evaluated must find exactly
// these. Skipped where the photographs are not at hand; FACE_LIST_WRITE=1 in the environment writes the list anew.
// Then the trained cascades in vector lanes against the same cascades one window at a time, over every window of the
// photographs and of drawn faces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "face/cascade/cascade_tree.h"
#include "face/finder.h"
#include "support/decoding.h"
#include "support/drawn_face.h"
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

// Every window of the picture with contrast, at sizes from the base window to twice it, goes through each of the 20
// slots and through the tree with its routing, in lanes and one at a time. The windows that each slot passes are
// counted into `passes`, so that a caller can see that deep stages were reached.
void expectLanesAsPlain(const kvr_swp_Image& picture, int32_t stride, std::array<int64_t, 20>& passes, int64_t& faces) {
  using namespace face;
  TestEnv env(32 << 20);
  Scoped<kvr_swp_FaceFinderTbl> tables(&env);
  Scoped<kvr_swp_FaceFinderScTbl> scale(&env);
  Scoped<kvr_swp_FaceFinderCascadeTreeSC> tree(&env);
  Scoped<kvr_swp_FaceFinderImage32> integral(&env);
  ASSERT_EQ(kvr_swp_FaceFinderTbl_init(&tables, tables.kUsualSize, tables.kUsualWindow) |
                kvr_swp_FaceFinderScTbl_init(&scale, kBasePoints) |
                kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(&tree, &kTrainedModel) |
                kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(&tree, kFaceAccuracyFine) |
                kvr_swp_FaceFinderImage32_init(&integral, picture.width, picture.height) |
                kvr_swp_FaceFinderImage32_set(&integral, &picture, 0, 0, 1),
            kOk);
  for (const int32_t q15 : {32768, 45000, 65536}) {
    ASSERT_EQ(kvr_swp_FaceFinderScTbl_setScale(&scale, integral.width, q15, kScalePlain) |
                  kvr_swp_FaceFinderCascadeTreeSC_evalStart(&tree, &scale, tables.reciprocal, kFaceAnyInclination),
              kOk);
    // A feature may reach one sample past its window.
    const int32_t side = kBaseWindow * q15 >> 15, last = std::min(integral.width, integral.height) - 2 - side;
    std::vector<const uint32_t*> windows;
    std::vector<int32_t> norms;
    for (int32_t y = 0; y <= integral.height - 2 - side; y += stride) {
      for (int32_t x = 0; x <= integral.width - 2 - side && last >= 0; x += stride) {
        const WindowStatistics statistics = statisticsOf(&integral, x, y, side);
        if (!statistics.suitsFace()) continue;
        windows.push_back(integral.sums + ptrdiff_t{y} * integral.width + x);
        norms.push_back(tables.norm[statistics.variance]);
      }
    }

    std::vector<uint32_t> turns(windows.size());
    evalWindows(&tree, windows, norms, turns);
    for (size_t index = 0; index < windows.size(); ++index) {
      ASSERT_EQ(turns[index], kvr_swp_FaceFinderCascadeTreeSC_eval(&tree, windows[index], norms[index]))
          << "scale " << q15 << ", window " << index;
      faces += turns[index] != 0;
    }
    std::array<bool, kStageBatch> passed;
    for (int32_t slot = 0; slot < kvr_swp_FaceFinderCascadeTreeSC::kSlotCount; ++slot) {
      for (size_t first = 0; first < windows.size(); first += kStageBatch) {
        const size_t count = std::min<size_t>(kStageBatch, windows.size() - first);
        passStages(&tree.slots[slot], std::span(windows).subspan(first, count), std::span(norms).subspan(first, count),
                   std::span(passed).first(count));
        for (size_t index = 0; index < count; ++index) {
          ASSERT_EQ(passed[index],
                    runStages(&tree.slots[slot], windows[first + index], norms[first + index]).has_value())
              << "scale " << q15 << ", slot " << slot << ", window " << first + index;
          passes[slot] += passed[index];
        }
      }
    }
  }
}

TEST(Lanes, PassTheWindowsOfPhotographsThatThePlainCascadesPass) {
  const fs::path photographs = FACE_PHOTOGRAPHS;
  if (!fs::is_directory(photographs / "check")) GTEST_SKIP() << "no photographs in " << photographs;
  std::array<int64_t, 20> passes{};
  int64_t faces = 0;
  for (const fs::path& path : picturesIn(photographs / "check")) {
    SCOPED_TRACE(path.filename());
    ASSERT_NO_FATAL_FAILURE(expectLanesAsPlain(readNv21(path), 5, passes, faces));
  }
  EXPECT_GT(faces, 0);
  for (const int64_t count : passes) EXPECT_GT(count, 0);
}

// Drawn faces in the four turns, large and small, which the trained cascades find.
TEST(Lanes, PassTheWindowsOfDrawnFacesThatThePlainCascadesPass) {
  std::vector<DrawnFace> crowd;
  for (int32_t turns = 0; turns < 4; ++turns) {
    crowd.push_back({{40.0 + 80 * turns, 50}, 44, turns});
    crowd.push_back({{40.0 + 80 * turns, 130}, 30, turns});
  }
  std::array<int64_t, 20> passes{};
  int64_t faces = 0;
  expectLanesAsPlain(portraitOf(crowd, {320, 160}), 1, passes, faces);
  EXPECT_GT(faces, 0);
}

}  // namespace
