/*
 * Checks the camera simulator that other tests can take as ground truth: the bytes it writes for
 * each pixel format, and the direction in which each angle turns the view.
 */
#include "fixtures.h"

namespace {

TEST(SimulatedCamera, WritesAColourInEachLayout) {
  const SimulatedCamera camera = {.width = 2, .height = 2, .gain = 2, .scene = [](const Direction& direction) {
                                    return direction.y < 0 ? SceneColour{100, 0, 0} : SceneColour{100, 0, 50};
                                  }};
  // The gain doubles red to 200 and, in the lower row, blue to 100, giving lumas 60 and 71. The
  // 4:2:0 layouts average the chroma of both rows, (94 + 144) / 2 = 119 and (228 + 220) / 2 = 224,
  // and differ only in which comes first.
  const std::pair<ImageFormat, std::vector<uint8_t>> cases[] = {
      {kFormatYvu420Semiplanar, {60, 60, 71, 71, 224, 119}},
      {kFormatYuv420Planar, {60, 60, 71, 71, 119, 224}},
      {kFormatYuv422Uyvy, {94, 60, 228, 60, 144, 71, 220, 71}},
      {kFormatBgra8888, {0, 0, 200, 255, 0, 0, 200, 255, 100, 0, 200, 255, 100, 0, 200, 255}}};
  for (const auto& [format, bytes] : cases) EXPECT_EQ(camera.shoot(cameraRotation(0), format).bytes, bytes) << format;
}

TEST(SimulatedCamera, TurnsRightUpAndClockwise) {
  const SimulatedCamera camera;
  // Positive y points down, so tilting up makes y negative, and a clockwise roll lowers the
  // right-hand side.
  EXPECT_GT(camera.directionOf(cameraRotation(0.1), {320, 240}).x, 50);
  EXPECT_LT(camera.directionOf(cameraRotation(0, 0.1), {320, 240}).y, -50);
  EXPECT_GT(camera.directionOf(cameraRotation(0, 0, 0.1), {640, 240}).y, 25);
}

}  // namespace
