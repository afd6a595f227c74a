/*
 * Reads face tiles and background pictures and deals them out by count between training and
 * held-out sets. The split follows the order in which listPictures returns the files, with no
 * random choice.
 */
#include "data_set.h"

namespace {

constexpr size_t kTilesPerHeldOut = 12, kBackgroundsPerHeldOut = 5;

void readTiles(const std::filesystem::path& folder, const std::string& prefix, std::vector<TestImage> DataSet::*pose,
               SplitData& data) {
  // Runs on from sheet to sheet but starts again with each call, so half-turned and profile tiles
  // are held out separately though they share a list.
  size_t count = 0;
  for (const std::filesystem::path& path : listPictures(folder, prefix)) {
    const TestImage sheet = readPicture(path);
    // Only whole tiles are cut: a sheet 200 wide gives three columns and leaves 8 pixels.
    for (int32_t y = 0; y + kTileSide <= sheet.height; y += kTileSide) {
      for (int32_t x = 0; x + kTileSide <= sheet.width; x += kTileSide) {
        DataSet& set = ++count % kTilesPerHeldOut ? data.training : data.heldOut;
        (set.*pose).push_back(cutLuma(sheet, {x, y, x + kTileSide, y + kTileSide}));
      }
    }
  }
}

void readBackgrounds(const std::filesystem::path& folder, SplitData& data) {
  size_t count = 0;
  for (const std::filesystem::path& path : listPictures(folder)) {
    TestImage picture = readPicture(path);
    // Both reductions must be made before `picture` and `half` are moved away below.
    TestImage half = halveLuma(picture);
    TestImage quarter = halveLuma(half);
    DataSet& set = ++count % kBackgroundsPerHeldOut ? data.training : data.heldOut;
    set.backgrounds.push_back({std::move(picture), std::move(half), std::move(quarter)});
  }
}

}  // namespace

SplitData readDataSet(const std::filesystem::path& folder) {
  SplitData data;
  readTiles(folder / "train", "frontal-", &DataSet::frontal, data);
  readTiles(folder / "train", "half-", &DataSet::turned, data);
  readTiles(folder / "train", "profile-", &DataSet::turned, data);
  readBackgrounds(folder / "background", data);
  return data;
}
