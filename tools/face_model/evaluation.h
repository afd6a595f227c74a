// Measures a model with the real finder, set up as the panorama sets it up.
#pragma once

#include "data_set.h"
#include "face/cascade/model.h"

struct LabelledFace {
  PointReal centre;
  double side;
};

struct Score {
  int32_t pictures = 0, faces = 0;
  int32_t hits = 0, hitsWithRightTurn = 0;
  int32_t others = 0;  // Detections that are no labelled face.

  Score& operator+=(const Score& other);

  double recallPercent() const { return 100.0 * hits / std::max(faces, 1); }
  double othersPerPicture() const { return static_cast<double>(others) / std::max(pictures, 1); }
};

// The picture and its upright faces are put into the orientation first. A hit has its centre within 0.3 sides of the
// face's, and measures 0.67 to 1.8 sides.
Score scorePicture(const FaceCascadeModel& model, const kvr_swp_Image& picture, std::vector<LabelledFace> faces,
                   int32_t orientation);

// Over the folder's JPEG files, whose faces are the lines "file,x,y,side" of its faces.csv, if it has one. Prints a
// line for each picture with a miss or another detection.
Score scoreFolder(const std::filesystem::path& folder, int32_t orientation);

// Each tile on its own, at some size, place, tilt and orientation.
Score scoreTiles(const FaceCascadeModel& model, const std::vector<TestImage>& tiles, double degrees = 0);
// Each background in all eight orientations.
Score scoreBackgrounds(const FaceCascadeModel& model, const DataSet& data);
