/*
 * Simulates a camera that turns about a fixed point. For a rotation, it casts a ray through each
 * pixel, asks the scene for the colour in that direction, applies gain and noise, and stores the
 * picture in the wanted format. Formats are described as lists of components, so one routine
 * writes them all. Everything random has a fixed or given seed, so the same camera and rotation
 * give the same frame if the scene does.
 */
#include "support/simulated_camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "core/numeric.h"
#include "image/component_order.h"

namespace {

// The sphere's texture, on the six faces of a cube.
class PaintedCube {
 public:
  // The generator keeps its default seed, so the texture is the same in every run. Reordering the
  // draws below would change it.
  PaintedCube() : texels_(new uint32_t[kFaces * kSide * kSide]) {
    for (int face = 0; face < kFaces; ++face) paintFace(&texels_[face * kSide * kSide]);
  }

  // `across` and `down` run from -depth to depth.
  SceneColour sample(int face, double across, double down, double depth) const {
    // In 1/256 of a texel: 1022 * 128 = 130816. Coordinates thus run from 0 to 261632, whose texel
    // is 1022, and its right and lower neighbours at 1023 still lie on the face.
    constexpr int kMiddle = (kSide - 2) * 256 / 2;
    const double scale = kMiddle / depth;
    const int u = kMiddle + static_cast<int>(across * scale);
    const int v = kMiddle + static_cast<int>(down * scale);
    // The faces lie one below another in a single array, so a face is a step of kSide rows.
    const uint32_t* texel = &texels_[(face * kSide + (v >> 8)) * kSide + (u >> 8)];
    const uint32_t colour =
        mix(mix(texel[0], texel[1], u & 255), mix(texel[kSide], texel[kSide + 1], u & 255), v & 255);
    // Red is in the low byte, and randomColour draws it last.
    return {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
  }

 private:
  static constexpr int kFaces = 6;
  static constexpr int kSide = 1024;

  static uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    // Red and blue are blended in one multiplication, as the gap between them holds the eight
    // extra bits: 0xFF00FF * 256 just fits into 32 bits. The weight is that of b, from 0 to 255.
    const auto part = [&](uint32_t mask) { return ((a & mask) * (256 - weight) + (b & mask) * weight) >> 8 & mask; };
    return part(0xFF00FF) | part(0x00FF00);
  }

  // Each size of shape covers about a fifth of what the larger ones left.
  void paintFace(uint32_t* face) {
    std::fill_n(face, kSide * kSide, randomColour());
    // The largest shapes come first, so that the finer ones stay visible on top of them.
    for (int i = 0; i < 100; ++i) paintShape(face, 128);
    for (int reach = 64; reach >= 4; reach /= 2) {
      // The number grows as the area shrinks: 32 shapes for a reach of 64, and 8192 for a reach of
      // 4.
      for (int i = 0; i < square(kSide / reach) / 8; ++i) paintShape(face, reach);
    }
  }

  // A box, a slanted box or a diamond.
  void paintShape(uint32_t* face, int reach) {
    const int centerX = below(kSide);
    const int centerY = below(kSide);
    // From half the reach to just under all of it, so 64 to 127 for 128. It is at least 2 for the
    // smallest reach, so the divisions by halfHeight below are never by zero.
    const int halfWidth = reach / 2 + below(reach / 2);
    const int halfHeight = reach / 2 + below(reach / 2);
    // 0 is slanted and 1 is a diamond. 2 and 3 are both plain boxes, which makes half of all
    // shapes plain.
    const int shape = below(4);
    // Never more than halfHeight either way, so the sides lean by at most 45 degrees.
    const int slant = shape == 0 ? below(2 * halfHeight) - halfHeight : 0;
    const uint32_t colour = randomColour();
    for (int y = std::max(centerY - halfHeight, 0); y < std::min(centerY + halfHeight, kSide); ++y) {
      const int middle = centerX + slant * (y - centerY) / halfHeight;
      const int half = shape == 1 ? halfWidth - halfWidth * std::abs(y - centerY) / halfHeight : halfWidth;
      uint32_t* row = face + y * kSide;
      // Both ends are clamped, so a row that lies wholly beside the face becomes an empty range.
      std::fill(row + std::clamp(middle - half, 0, kSide), row + std::clamp(middle + half, 0, kSide), colour);
    }
  }

  // Clear of black and white, to leave room for gain and noise.
  uint32_t randomColour() {
    // The channels share a grey from 16 to 159 and add 0 to 71 each, so they stay within 16 to 230
    // and colours are muted.
    const int grey = 16 + below(144);
    uint32_t colour = 0;
    for (int channel = 0; channel < 3; ++channel) colour = colour << 8 | (grey + below(72));
    return colour;
  }

  int below(int limit) { return static_cast<int>(random_() % limit); }

  std::mt19937 random_;
  std::unique_ptr<uint32_t[]> texels_;
};

// Turns light into grey levels.
class Sensor {
 public:
  Sensor(const SimulatedCamera& camera, const Rotation& rotation)
      : gain_(std::llround(camera.gain * kOne)),
        noise_(std::llround(camera.noise * kOne / kDeviationOfDraw)),
        state_(camera.seed) {
    // Mixes the rotation into the seed, so that each view gets noise of its own while the same
    // view repeats its noise exactly.
    for (const double element : rotation) state_ = state_ * kMultiplier + std::lround(element * 1e9);
  }

  SceneColour expose(SceneColour light) {
    // One draw serves all three channels, so the noise changes brightness and not hue. Half of
    // kOne makes the shift round to nearest. With noise 2, a draw of 148 adds about 2 levels.
    const int64_t offset = noise_ * draw() + kOne / 2;
    const auto level = [&](uint8_t value) { return clampToByte(saturateToInt32((value * gain_ + offset) >> kShift)); };
    return {level(light.r), level(light.g), level(light.b)};
  }

 private:
  static constexpr int kShift = 20;
  static constexpr int64_t kOne = 1 << kShift;
  static constexpr uint64_t kMultiplier = 6364136223846793005;
  // A uniform byte has a variance of (256 * 256 - 1) / 12 = 5461.25. Four of them give 21845,
  // whose root is 147.8.
  static constexpr double kDeviationOfDraw = 147.8;

  // The sum of four random bytes is close to normal.
  int draw() {
    state_ = state_ * kMultiplier + 1;
    // The upper half of the state is used, because the low bits of such a generator repeat after
    // short periods.
    const auto bytes = std::bit_cast<std::array<uint8_t, 4>>(static_cast<uint32_t>(state_ >> 32));
    // Subtracting the mean, 4 * 127.5 = 510, centres the draw on zero, with a range of -510 to
    // 510.
    return bytes[0] + bytes[1] + bytes[2] + bytes[3] - 2 * 255;
  }

  int64_t gain_, noise_;
  uint64_t state_;
};

std::vector<SceneColour> render(const SimulatedCamera& camera, const Rotation& rotation) {
  std::vector<SceneColour> picture(static_cast<size_t>(camera.width) * camera.height);
  auto pixel = picture.begin();
  for (int32_t y = 0; y < camera.height; ++y) {
    Direction ray = camera.directionOf(rotation, toReal({0, y}));
    for (int32_t x = 0; x < camera.width; ++x) {
      *pixel++ = camera.scene(ray);
      // The direction is linear in the pixel, so a step to the right adds the rotation's first
      // column. Starting each row afresh keeps rounding errors from building up over the picture.
      ray = {ray.x + rotation[0], ray.y + rotation[3], ray.z + rotation[6]};
    }
  }
  // With no noise and a gain of 1 the sensor would return each colour unchanged.
  if (camera.noise != 0 || camera.gain != 1) {
    Sensor sensor(camera, rotation);
    for (SceneColour& colour : picture) colour = sensor.expose(colour);
  }
  return picture;
}

// One component of a format: its Q16 weights of red, green and blue, and where its samples go.
struct Component {
  std::array<int32_t, 3> weights;
  int32_t bias;
  int plane;
  // Kept apart because the two lumas of a YUV422 group need not be a whole group from each other.
  int32_t evenOffset, oddOffset;  // Of two neighbouring samples, in bytes from the start of their pair.
  int32_t pairBytes;
  int shiftX, shiftY;  // A sample is the mean of 2^shiftX by 2^shiftY pixels.
};

std::vector<Component> componentsOf(ImageFormat format) {
  constexpr int32_t kAll = 1 << 16;
  // The Y weights add up to 65536 and those of U and V to 0, so a grey keeps its level as Y and
  // has 128 for both chromas.
  constexpr std::array kY = {19595, 38470, 7471}, kU = {-11059, -21709, 32768}, kV = {32768, -27439, -5329};
  const PlaneLayout first = layoutOf(format).plane[0];
  const int shiftX = layoutOf(format).granuleShiftX;
  const int shiftY = layoutOf(format).granuleShiftY;
  const auto full = [&](std::array<int32_t, 3> weights, int32_t offset, int32_t bias = 0) {
    return Component{weights, bias, 0, offset, offset + first.groupBytes, 2 * first.groupBytes, 0, 0};
  };
  const auto chroma = [&](std::array<int32_t, 3> weights, int plane, int32_t offset) {
    const int32_t stride = layoutOf(format).plane[plane].groupBytes;
    return Component{weights, 128, plane, offset, offset + stride, 2 * stride, shiftX, shiftY};
  };

  if (format == kFormatUint8) return {full(kY, 0)};
  if (kvr_swp_Image_isYuvPlanar(format)) return {full(kY, 0), chroma(kU, 1, 0), chroma(kV, 2, 0)};
  if (kvr_swp_Image_isYuvSemiplanar(format)) return {full(kY, 0), chroma(kU, 1, 0), chroma(kV, 1, 1)};
  if (kvr_swp_Image_isYvuSemiplanar(format)) return {full(kY, 0), chroma(kU, 1, 1), chroma(kV, 1, 0)};
  if (kvr_swp_Image_isYuv444Interleaved(format)) {
    const Yuv444Order order = yuv444OrderOf(format);
    return {full(kY, order.y), chroma(kU, 0, order.u), chroma(kV, 0, order.v)};
  }
  if (kvr_swp_Image_isYuv422Interleaved(format)) {
    const Yuv422Order order = yuv422OrderOf(format);
    // One YUV422 group already holds two lumas, so the pair is one group here and not two as in
    // `full`.
    const Component luma = {kY, 0, 0, order.firstY, order.secondY, first.groupBytes, 0, 0};
    return {luma, chroma(kU, 0, order.u), chroma(kV, 0, order.v)};
  }
  if (!isBetween(format, kFormatRgb888, kFormatArgb8888)) throw std::invalid_argument("The camera has no such format");
  const RgbOrder order = rgbOrderOf(format);
  return {full({kAll, 0, 0}, order.r), full({0, kAll, 0}, order.g), full({0, 0, kAll}, order.b)};
}

void storeComponent(CameraFrame& frame, const Component component, const std::vector<SceneColour>& picture) {
  const auto weighted = [&](SceneColour colour) {
    return component.weights[0] * colour.r + component.weights[1] * colour.g + component.weights[2] * colour.b;
  };
  const int32_t width = frame.width;
  const bool subsampled = component.shiftX > 0;
  // Rounds up for odd sizes: a height of 5 with halved chroma gives rows 0, 1 and 2.
  for (int32_t y = 0; y << component.shiftY < frame.height; ++y) {
    const int32_t top = y << component.shiftY;
    const SceneColour* upper = &picture[static_cast<size_t>(top) * width];
    // The last row of an odd height stands in for the missing one below. Where rows are not
    // halved, lower equals upper, and the mean below is that of two pixels, each counted twice.
    const SceneColour* lower = top + component.shiftY < frame.height ? upper + component.shiftY * width : upper;
    uint8_t* row = rowOf(&frame, y, component.plane);
    for (int32_t x = 0; x << component.shiftX < width; ++x) {
      const int32_t left = x << component.shiftX;
      const int32_t right = std::min(left + 1, width - 1);
      int32_t value = weighted(upper[left]);
      if (subsampled) value = (value + weighted(upper[right]) + weighted(lower[left]) + weighted(lower[right])) / 4;
      // For interleaved chroma at byte 1 of groups of 2, sample 3 is the odd one of pair 1: 1 * 4
      // + 3 = byte 7.
      row[x / 2 * component.pairBytes + (x & 1 ? component.oddOffset : component.evenOffset)] =
          clampToByte(roundShift(value, 16) + component.bias);
    }
  }
}

}  // namespace

// Angles are in radians. Roll is applied first, then pitch, then yaw. The third column is where
// the camera looks: positive yaw turns it towards positive x, and positive pitch towards negative
// y, which is up in the picture.
Rotation cameraRotation(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), cp = std::cos(pitch), cr = std::cos(roll);
  const double sy = std::sin(yaw), sp = std::sin(pitch), sr = std::sin(roll);
  // clang-format off
  return {cy * cr + sy * sp * sr, sy * sp * cr - cy * sr, sy * cp,
          cp * sr,                cp * cr,                -sp,
          cy * sp * sr - sy * cr, sy * sr + cy * sp * cr, cy * cp};
  // clang-format on
}

SceneColour texturedSphere(const Direction& direction) {
  // Painted once, at the first call, and shared by all cameras.
  static const PaintedCube cube;
  const auto [x, y, z] = direction;
  const double depthX = std::abs(x), depthY = std::abs(y), depthZ = std::abs(z);
  // The largest component chooses the face and is its depth, which keeps the other two within
  // -depth to depth as sample needs. The direction may have any length but zero.
  if (depthZ >= depthX && depthZ >= depthY) return cube.sample(z < 0, x, y, depthZ);
  return depthX >= depthY ? cube.sample(2 + (x < 0), z, y, depthX) : cube.sample(4 + (y < 0), x, z, depthY);
}

CameraFrame::CameraFrame(int32_t frameWidth, int32_t frameHeight, ImageFormat frameFormat, uint8_t fill)
    : kvr_swp_Image{.width = frameWidth, .height = frameHeight, .format = frameFormat, .external = true} {
  const FormatLayout& layout = layoutOf(format);
  std::array<size_t, kMaxPlanes + 1> starts{};
  for (int i = 0; i < layout.planeCount; ++i) {
    pitch[i] = static_cast<int32_t>(layout.minimalPitch(i, width));
    // Each plane starts where the one before it ends, and the last entry is the size of the whole
    // buffer.
    starts[i + 1] = starts[i] + pitch[i] * layout.storedRows(i, height);
  }
  bytes.assign(starts[layout.planeCount], fill);
  // Taken only after the buffer has its final size, since assign allocates.
  for (int i = 0; i < layout.planeCount; ++i) plane[i] = bytes.data() + starts[i];
}

CameraFrame SimulatedCamera::shoot(const Rotation& rotation, ImageFormat format) const {
  constexpr uint8_t kOpaque = 255;
  // Formats with four bytes a pixel may have one that no component writes, so the fill is what
  // makes alpha opaque.
  CameraFrame frame(width, height, format, kvr_swp_Image_isUint8888(format) ? kOpaque : 128);
  const std::vector<SceneColour> picture = render(*this, rotation);
  for (const Component& component : componentsOf(format)) storeComponent(frame, component, picture);
  return frame;
}

// viewAngle is in degrees across the diagonal, and dividing by 360 halves it. A 640 by 480 picture
// has a diagonal of 800, so 90 degrees give 400 / tan(45°) = 400 pixels.
double SimulatedCamera::focalLength() const { return std::hypot(width, height) / 2 / std::tan(viewAngle * kPi / 360); }

Direction SimulatedCamera::directionOf(const Rotation& r, PointReal pixel) const {
  // Whole coordinates are pixel centres, so the middle of a width of 160 is 79.5.
  const double x = pixel.x - (width - 1) / 2.0, y = pixel.y - (height - 1) / 2.0, z = focalLength();
  return {r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z, r[6] * x + r[7] * y + r[8] * z};
}

PointReal SimulatedCamera::pixelOf(const Rotation& r, const Direction& direction) const {
  const auto along = [&](int axis) {
    // Uses the columns of the matrix, and so its transpose, which undoes the rotation. This makes
    // pixelOf the inverse of directionOf, whatever the direction's length, for directions in front
    // of the camera.
    return r[axis] * direction.x + r[3 + axis] * direction.y + r[6 + axis] * direction.z;
  };
  const double scale = focalLength() / along(2);
  return {along(0) * scale + (width - 1) / 2.0, along(1) * scale + (height - 1) / 2.0};
}
