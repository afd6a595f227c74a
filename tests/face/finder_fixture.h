#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "face/finder.h"
#include "support/drawn_face.h"
#include "support/test_env.h"

class FinderFixture : public testing::Test {
 protected:
  LibraryStatus init(int32_t width = 160, int32_t height = 120) {
    return kvr_swp_FaceFinder_init(&finder, width, height);
  }

  std::vector<FaceFinderFace> held() const {
    int32_t count = 0;
    kvr_swp_FaceFinder_getFaceNum(&finder, &count);
    std::vector<FaceFinderFace> faces(count);
    for (int32_t index = 0; index < count; ++index) kvr_swp_FaceFinder_getFace(&finder, index, &faces[index]);
    return faces;
  }

  std::vector<FaceFinderFace> detect(const kvr_swp_Image& image) {
    EXPECT_EQ(kvr_swp_FaceFinder_detect(&finder, &image), kOk);
    return held();
  }

  TestEnv env{4 << 20};
  Scoped<kvr_swp_FaceFinder> finder{&env};
};

// Whether the one face found is the drawn one.
inline testing::AssertionResult isJust(const std::vector<FaceFinderFace>& faces, const DrawnFace& drawn) {
  if (faces.size() != 1) return testing::AssertionFailure() << faces.size() << " faces";
  const auto [x, y, size, rotation, id, meanLuma] = faces.front();
  const double distance = std::hypot(x + size / 2.0 - drawn.centre.x, y + size / 2.0 - drawn.centre.y);
  return testing::AssertionResult(distance < 0.3 * drawn.side && size > 0.75 * drawn.side && size < 1.6 * drawn.side &&
                                  rotation == 1u << drawn.turns)
         << "size " << size << " at " << x << ", " << y << ", rotation " << rotation;
}
