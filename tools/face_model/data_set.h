// The photographs that a model learns from, and those that are kept from it and only measure it.
#pragma once

#include "pictures.h"

// A tile is a square of luma with the face square in its middle.
inline constexpr int32_t kTileSide = 64, kTileFaceSide = 32;

struct DataSet {
  std::vector<TestImage> frontal;
  std::vector<TestImage> turned;  // Half-turned or in profile, the nose to the left.
  // Each is a colour picture without faces, followed by its luma at half and at a quarter of the size.
  std::vector<std::array<TestImage, 3>> backgrounds;
};

struct SplitData {
  DataSet training, heldOut;
};

// Reads train/{frontal,half,profile}-*.jpg, which are sheets of tiles, and background/*.jpg. Every twelfth tile and
// every fifth background is held out.
SplitData readDataSet(const std::filesystem::path& folder);
