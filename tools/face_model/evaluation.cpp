/*
 * Counts how well the finder's detections agree with labelled faces. scorePicture matches the
 * detections in one picture, and the other functions prepare its input and add up the scores. A
 * folder is scored one picture after another, while tiles and backgrounds go through totalOf,
 * which spreads them over threads. Each tile view seeds its random numbers from its own index, so
 * that two models are measured on the same views.
 */
#include "evaluation.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "face/still_faces.h"
#include "image/colour.h"
#include "parallel.h"
#include "support/test_env.h"

namespace {

constexpr double kMaxHitDistance = 0.3, kMinHitSize = 0.67, kMaxHitSize = 1.8;  // In sides of the labelled face.
// A step is in tile pixels per picture pixel, so a tile comes out about 1.5 (1 / 0.65) to 5 (1 /
// 0.2) times as large.
constexpr double kMinTileStep = 0.2, kMaxTileStep = 0.65, kMaxTileOffset = 4, kTileTiltSigma = 7;
constexpr size_t kViewsPerTile = 4;

bool isHit(const FaceFinderFace& found, const LabelledFace& face) {
  const double distance =
      std::hypot(found.x + found.size / 2.0 - face.centre.x, found.y + found.size / 2.0 - face.centre.y);
  return distance <= kMaxHitDistance * face.side && found.size >= kMinHitSize * face.side &&
         found.size <= kMaxHitSize * face.side;
}

// A file that cannot be opened gives no labels, and a line whose numbers do not parse is skipped.
// The corner becomes a centre: "a.jpg,10,20,40" is stored as centre (30, 40) with side 40.
std::map<std::string, std::vector<LabelledFace>> readLabels(const std::filesystem::path& path) {
  std::map<std::string, std::vector<LabelledFace>> labels;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    double x, y, side;
    char comma;
    if (std::getline(fields, name, ',') >> x >> comma >> y >> comma >> side)
      labels[name].push_back({{x + side / 2, y + side / 2}, side});
  }
  return labels;
}

// scoreOne runs on several threads at once, so it must not write to anything shared.
template <class ScoreOne>
Score totalOf(size_t count, ScoreOne scoreOne) {
  Score total;
  for (const Score& score : gatherInParallel(count, [&](size_t index) { return std::vector{scoreOne(index)}; }))
    total += score;
  return total;
}

// Grey counts as skin, so that only the model decides.
TestImage withGreyChroma(const TestImage& luma) {
  TestImage picture(luma.width, luma.height, kFormatYvu420Semiplanar);
  picture.fill([&](int32_t x, int32_t y, int plane) { return plane == 0 ? luma.at(x, y) : colour::kNeutralChroma; });
  return picture;
}

}  // namespace

Score& Score::operator+=(const Score& other) {
  // A new counter has to be listed here too, or the totals leave it out.
  for (const auto count : {&Score::pictures, &Score::faces, &Score::hits, &Score::hitsWithRightTurn, &Score::others})
    this->*count += other.*count;
  return *this;
}

Score scorePicture(const FaceCascadeModel& model, const kvr_swp_Image& picture, std::vector<LabelledFace> faces,
                   int32_t orientation) {
  const TestImage oriented = orientPicture(picture, orientation);
  for (LabelledFace& face : faces) face.centre = orientPoint(face.centre, picture, orientation);
  Score score = {1, static_cast<int32_t>(faces.size())};
  const auto count = [&](const FaceFinderFace& found) {
    const auto face = std::find_if(faces.begin(), faces.end(), [&](const auto& label) { return isHit(found, label); });
    if (face == faces.end()) return void(++score.others);
    // Each label can be hit once; a second detection of the same face counts among the others.
    faces.erase(face);
    ++score.hits;
    // The remainder is taken before the shift: orientation 6, a mirror image with two turns,
    // expects 1 << 2.
    score.hitsWithRightTurn += found.rotation == 1u << orientation % face::kTurnCount;
  };
  TestEnv env(kvr_swp_FaceFinder_getBufferSize(oriented.width, oriented.height));
  if (failed(face::forEachFaceIn(&oriented, &env, count, &model))) throw std::runtime_error("the finder failed");
  return score;
}

Score scoreFolder(const std::filesystem::path& folder, int32_t orientation) {
  auto labels = readLabels(folder / "faces.csv");
  Score total;
  for (const std::filesystem::path& path : listPictures(folder)) {
    // A picture without labels gets an empty list here, so whatever is found in it counts as
    // other.
    const Score score = scorePicture(face::kTrainedModel, readPicture(path), labels[path.filename()], orientation);
    if (score.hits < score.faces || score.others > 0)
      std::printf("%s: %d of %d found, %d other\n", path.filename().c_str(), score.hits, score.faces, score.others);
    total += score;
  }
  return total;
}

Score scoreTiles(const FaceCascadeModel& model, const std::vector<TestImage>& tiles, double degrees) {
  // Index 13 is a view of tile 3 (13 / 4) in orientation 5 (13 % 8).
  return totalOf(tiles.size() * kViewsPerTile, [&](size_t index) {
    Random random(index);
    const View view = {{kTileSide / 2.0 + random.uniform(-kMaxTileOffset, kMaxTileOffset),
                        kTileSide / 2.0 + random.uniform(-kMaxTileOffset, kMaxTileOffset)},
                       random.uniform(kMinTileStep, kMaxTileStep),
                       degrees + random.normal(kTileTiltSigma)};
    const int32_t side = roundToInt32(kTileSide / view.step);
    // A view that is turned the other way leads from the tile back into the picture.
    const View back = {{side / 2.0, side / 2.0}, 1 / view.step, -view.degrees};
    // With step 0.5 and no tilt, a view centred 2 pixels right of the tile's centre has its face 4
    // pixels left of the picture's centre.
    const LabelledFace face = {back.sourceOf(PointReal{kTileSide / 2.0, kTileSide / 2.0} - view.centre),
                               kTileFaceSide / view.step};
    return scorePicture(model, withGreyChroma(render(tiles[index / kViewsPerTile], view, side, random)), {face},
                        index % face::kOrientationCount);
  });
}

// No labels are passed, so every detection counts as other, and each background counts as eight
// pictures.
Score scoreBackgrounds(const FaceCascadeModel& model, const DataSet& data) {
  return totalOf(data.backgrounds.size() * face::kOrientationCount, [&](size_t index) {
    return scorePicture(model, data.backgrounds[index / face::kOrientationCount].front(), {},
                        index % face::kOrientationCount);
  });
}
