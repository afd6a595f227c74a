// Photographs, and views of them: turned, scaled and lit differently each time.
#pragma once

#include <filesystem>
#include <string>

#include "core/point.h"
#include "support/test_image.h"

// The folder's JPEG files whose names start with `prefix`, sorted. Like readPicture, it throws when it cannot read.
std::vector<std::filesystem::path> listPictures(const std::filesystem::path& folder, const std::string& prefix = "");

// As NV21, the format of a camera's stills.
TestImage readPicture(const std::filesystem::path& path);

// A part of the first plane, as UINT8.
TestImage cutLuma(const kvr_swp_Image& picture, const RectInt32& rect);
TestImage halveLuma(const kvr_swp_Image& picture);

// An NV21 picture in one of face::Geometry's orientations, which an upright face takes on.
TestImage orientPicture(const kvr_swp_Image& picture, int32_t orientation);
PointReal orientPoint(PointReal point, const kvr_swp_Image& picture, int32_t orientation);

struct View {
  PointReal centre;  // In the source, whose first pixel spans 0 to 1.
  double step;       // Source pixels per pixel of the view.
  double degrees = 0;
  bool mirrored = false;
  double aspect = 1;

  // The source point that lies so many of the view's pixels from its centre.
  PointReal sourceOf(PointReal offset) const;
};

// A square UINT8 picture of the source's first plane, which is reflected at its edges. Sharpness, tone, lighting and
// noise are drawn at random, in the same way for faces and for everything else, so that they tell nothing.
TestImage render(const kvr_swp_Image& source, const View& view, int32_t side, Random& random);
