/*
 * Puts painted heads into a camera's view by wrapping its scene, the function that gives a colour
 * for a direction. The wrapper projects the direction to a pixel, expresses that in sides of the
 * face, and returns skin, hair or what the wrapped scene shows there. Several faces form a chain
 * of wrappers, the last one in front.
 */
#include "support/drawn_face.h"

#include <cmath>

#include "core/numeric.h"

namespace {

// In sides of the face, from its centre, with x to either side.
struct Ellipse {
  PointReal centre, radii;

  double squaredDistance(PointReal point) const {
    return square((point.x - centre.x) / radii.x) + square((point.y - centre.y) / radii.y);
  }
};

struct Shadow {
  Ellipse place;
  double depth;  // Negative for a highlight.
};

// Skin is tried before hair and reaches lower (0.74 against 0.65), so the chin stays clear of
// hair.
constexpr Ellipse kHair = {{0, -0.2}, {0.72, 0.85}}, kSkin = {{0, -0.02}, {0.58, 0.76}};
constexpr std::array<Shadow, 9> kShadows = {{
    {{{0.24, -0.42}, {0.16, 0.04}}, 0.45},  // Eyebrow.
    {{{0.23, -0.26}, {0.17, 0.11}}, 0.3},   // Socket.
    {{{0.24, -0.25}, {0.08, 0.04}}, 0.65},  // Eye.
    {{{0.27, 0.0}, {0.14, 0.1}}, -0.1},     // Cheek.
    {{{0.0, -0.1}, {0.05, 0.2}}, -0.15},    // Bridge of the nose.
    {{{0.07, 0.11}, {0.08, 0.04}}, 0.4},    // Nostril.
    {{{0.22, 0.18}, {0.05, 0.1}}, 0.12},    // Fold.
    {{{0.0, 0.3}, {0.21, 0.045}}, 0.55},    // Mouth.
    {{{0.62, 0.1}, {0.18, 0.8}}, 0.4},      // Side of the head.
}};

SceneColour skinAt(PointReal point) {
  double light = 1;
  for (const Shadow& shadow : kShadows) light *= 1 - shadow.depth * std::exp(-shadow.place.squaredDistance(point));
  const auto lit = [light](double value) { return static_cast<uint8_t>(value * light); };
  return {lit(205), lit(160), lit(130)};
}

}  // namespace

Scene withFace(const SimulatedCamera& camera, const Rotation& rotation, const DrawnFace& face) {
  const Direction towards = camera.directionOf(rotation, face.centre);
  return [=](const Direction& direction) -> SceneColour {
    // A direction and its opposite project to the same pixel, so without this a second face would
    // show behind the camera.
    if (direction.x * towards.x + direction.y * towards.y + direction.z * towards.z <= 0)
      return camera.scene(direction);
    PointReal point = (camera.pixelOf(rotation, direction) - face.centre) / face.side;
    // The sampling point turns, not the face: (1, 0), to the right, reads the face at (0, 1), its
    // chin side, so the top of the head points left.
    for (int32_t turn = 0; turn < face.turns; ++turn) point = {-point.y, point.x};
    // Follows the turns because the mirror axis is the face's own. The shadows off the axis are
    // listed for one side only.
    point.x = std::abs(point.x);
    if (kSkin.squaredDistance(point) < 1) return skinAt(point);
    return kHair.squaredDistance(point) < 1 ? SceneColour{60, 42, 30} : camera.scene(direction);
  };
}

CameraFrame portraitOf(const std::vector<DrawnFace>& faces, PointInt32 size, ImageFormat format) {
  SimulatedCamera camera = {.width = size.x, .height = size.y};
  camera.scene = [](const Direction&) { return SceneColour{70, 100, 150}; };
  // withFace copies the camera with its present scene, so the new scene calls the earlier one and
  // not itself.
  for (const DrawnFace& face : faces) camera.scene = withFace(camera, cameraRotation(0), face);
  return camera.shoot(cameraRotation(0), format);
}
