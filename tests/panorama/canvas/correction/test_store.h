// A correspondence store for the tests of those who read it.
#pragma once

#include "panorama/canvas/correction/correspondence_store.h"
#include "support/placement.h"
#include "support/test_env.h"
#include "support/test_image.h"

// Its stills have the ids 0, 1, ... and the given global motions.
struct TestStore : Scoped<kvr_swp_Panorama4CorrespondenceManager> {
  TestStore(kvr_swp_Env* heap, PointInt32 size, std::initializer_list<kvr_swp_Mvec8Real> motions) : Scoped(heap) {
    kvr_swp_Panorama4CorrespondenceManager_init(this, size.x, size.y, 4, SimulatedCamera().viewAngle);
    for (const kvr_swp_Mvec8Real& motion : motions) {
      EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(this, images.size, &motion), kOk);
    }
  }
};

// YUV444_YUV with `value(x, y, channel)`.
template <class Value>
TestImage paint(PointInt32 size, Value value) {
  TestImage image(size.x, size.y, kFormatYuv444Yuv);
  image.fill([&](int32_t x, int32_t y, int) { return value(x / 3, y, x % 3); });
  return image;
}

inline TestImage paintGrey(PointInt32 size, int32_t luma) {
  return paint(size, [luma](int32_t, int32_t, int channel) { return channel == 0 ? luma : 128; });
}
