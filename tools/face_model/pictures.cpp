/*
 * Loads JPEG pictures, puts them into one of the eight orientations, and renders randomly lit
 * square views of their luma. Orienting a picture and orienting a point share orientWithin, so
 * labels stay on their faces. A view maps its pixels back to source points through View::sourceOf,
 * and render interpolates there before it applies tone, shading and noise. The random choices for
 * a view come from the caller's generator in a fixed order, so the same state gives the same
 * picture.
 */
#include "pictures.h"

#include <cmath>
#include <stdexcept>

#include "face/face.h"
#include "support/decoding.h"
#include "support/test_codec.h"

namespace {

// kPhases must be a power of two, because interpolate masks with kPhases - 1.
constexpr int kTaps = 4, kPhases = 32;
using Kernel = std::array<std::array<float, kTaps>, kPhases>;

constexpr double kSharpest = -0.4, kSoftest = 0.7;  // The cubic's blur: 0 interpolates and 1 is the B-spline.
// The gamma is exp(-0.4) to exp(0.4), or about 0.67 to 1.49.
constexpr double kMaxLogGamma = 0.4, kMinGain = 0.6, kMaxGain = 1.15;
constexpr double kMaxShading = 0.006;  // Change of gain per pixel.
constexpr double kMaxNoise = 6;        // Half the range, in luma steps.

// These are the Mitchell-Netravali cubics along the line b + 2c = 1. The four weights of a phase
// add up to 1, so flat areas keep their brightness.
Kernel cubicKernel(double b) {
  const double c = (1 - b) / 2;
  Kernel kernel;
  for (int phase = 0; phase < kPhases; ++phase) {
    for (int tap = 0; tap < kTaps; ++tap) {
      // The distance from a tap to the middle of the phase: for phase 0 it is about 1.02, 0.02,
      // 0.98 and 1.98. It stays below 2, where the cubic ends.
      const double x = std::abs(tap - 1 - (phase + 0.5) / kPhases);
      const double near = ((12 - 9 * b - 6 * c) * x + (12 * b + 6 * c - 18)) * x * x + 6 - 2 * b;
      const double far = (((-b - 6 * c) * x + 6 * b + 30 * c) * x - 12 * b - 48 * c) * x + 8 * b + 24 * c;
      kernel[phase][tap] = static_cast<float>((x < 1 ? near : far) / 6);
    }
  }
  return kernel;
}

// The edge pixel is repeated: -1 gives 0, -2 gives 1, and size gives size - 1. The loop handles an
// index more than one size outside; size must be positive, or it would not end.
int32_t reflect(int32_t index, int32_t size) {
  while (index < 0 || index >= size) index = index < 0 ? -1 - index : 2 * size - 1 - index;
  return index;
}

float interpolate(const kvr_swp_Image& source, const Kernel& kernel, PointReal point) {
  const auto phased = [](double position) { return static_cast<int32_t>(std::floor((position - 0.5) * kPhases)); };
  // Masking gives a phase of 0 to 31 even for a negative position, and what is left divides
  // exactly. Point 0.25 is -8 in phases: phase 24 of pixel -1, so the taps read columns -2 to 1,
  // reflected to 1, 0, 0 and 1.
  const int32_t x = phased(point.x), y = phased(point.y), phaseX = x & (kPhases - 1), phaseY = y & (kPhases - 1);
  std::array<int32_t, kTaps> columns;
  for (int tap = 0; tap < kTaps; ++tap) columns[tap] = reflect((x - phaseX) / kPhases - 1 + tap, source.width);
  float sum = 0;
  for (int row = 0; row < kTaps; ++row) {
    const uint8_t* pixels = rowOf(&source, reflect((y - phaseY) / kPhases - 1 + row, source.height));
    float across = 0;
    for (int tap = 0; tap < kTaps; ++tap) across += kernel[phaseX][tap] * pixels[columns[tap]];
    sum += kernel[phaseY][row] * across;
  }
  return sum;
}

std::array<float, 256> toneCurve(Random& random) {
  const float gamma = std::exp(random.uniform(-kMaxLogGamma, kMaxLogGamma)), gain = random.uniform(kMinGain, kMaxGain);
  std::array<float, 256> curve;
  // Values may exceed 255 here, up to about 293; render clamps after shading and noise.
  for (size_t luma = 0; luma < curve.size(); ++luma) curve[luma] = gain * 255 * std::pow(luma / 255.0f, gamma);
  return curve;
}

PointReal orientWithin(PointReal point, PointReal size, int32_t orientation) {
  // The mirror comes before the turns; the other order would give a different orientation.
  if (orientation >= face::kTurnCount) point.x = size.x - point.x;
  for (int32_t turn = 0; turn < orientation % face::kTurnCount; ++turn) {
    // A quarter turn anticlockwise: (1, 2) in a 10x6 picture becomes (2, 9) in a 6x10 one. The
    // width is needed before the swap.
    point = {point.y, size.x - point.x};
    std::swap(size.x, size.y);
  }
  return point;
}

}  // namespace

std::vector<std::filesystem::path> listPictures(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> paths;
  for (const std::filesystem::path& path : std::filesystem::directory_iterator(folder)) {
    std::string ending = path.extension();
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& letter : ending) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if ((ending == ".jpg" || ending == ".jpeg") && path.filename().string().starts_with(prefix)) paths.push_back(path);
  }
  if (paths.empty()) throw std::runtime_error("there is no " + (folder / (prefix + "*.jpg")).string());
  // A directory is listed in no particular order; sorting makes runs repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TestImage readPicture(const std::filesystem::path& path) {
  const auto require = [&](LibraryStatus status) {
    if (failed(status)) throw std::runtime_error("cannot decode " + path.string());
  };
  const Bytes jpeg = readFile(path);
  uint32_t width = 0, height = 0;
  // The header is decoded first, because the picture must be allocated at its full size before the
  // real decoding.
  TestCodec header;
  require(kavrin_StillCodec_setFunction(&header, KAVRIN_FUNCTION_DECODE_HEADER));
  require(kavrin_StillCodec_setInputData(&header, jpeg.data(), jpeg.size()));
  require(kavrin_StillCodec_start(&header));
  require(kavrin_StillCodec_getImageSize(&header, &width, &height) | kavrin_StillCodec_stop(&header));

  const CodecTestImage decoded(width, height, kFormatYvu420Semiplanar);
  require(DecodingCodec(std::max(width, height)).decode(jpeg, decoded));
  TestImage picture(width, height, decoded.format);
  picture.fill([&](int32_t x, int32_t y, int plane) { return decoded.at(x, y, plane); });
  return picture;
}

// The rectangle must lie within the picture, as nothing is clamped here.
TestImage cutLuma(const kvr_swp_Image& picture, const RectInt32& rect) {
  TestImage part(widthOf(rect), heightOf(rect), kFormatUint8);
  part.fill([&](int32_t x, int32_t y, int) { return rowOf(&picture, rect.top + y)[rect.left + x]; });
  return part;
}

// Each pixel is the mean of a 2x2 block. An odd last row or column is dropped, so 5x5 becomes 2x2.
TestImage halveLuma(const kvr_swp_Image& picture) {
  TestImage half(picture.width / 2, picture.height / 2, kFormatUint8);
  half.fill([&](int32_t x, int32_t y, int) {
    const uint8_t *upper = rowOf(&picture, 2 * y) + 2 * x, *lower = upper + picture.pitch[0];
    return roundShift(upper[0] + upper[1] + lower[0] + lower[1], 2);
  });
  return half;
}

// The picture is the one before it is oriented, as its size is what the point is turned within.
PointReal orientPoint(PointReal point, const kvr_swp_Image& picture, int32_t orientation) {
  return orientWithin(point, toReal({picture.width, picture.height}), orientation);
}

TestImage orientPicture(const kvr_swp_Image& picture, int32_t orientation) {
  const bool sideways = orientation % 2;
  TestImage result(sideways ? picture.height : picture.width, sideways ? picture.width : picture.height,
                   picture.format);
  for (int plane = 0; plane < layoutOf(picture.format).planeCount; ++plane) {
    const PlaneLayout& layout = layoutOf(picture.format).plane[plane];
    // An interleaved chroma pair moves as one group, or its two components would be torn apart.
    const int32_t bytes = layout.groupBytes;
    const PointInt32 size = {divideUp(picture.width, 1 << layout.shiftX), divideUp(picture.height, 1 << layout.shiftY)};
    for (int32_t y = 0; y < size.y; ++y) {
      for (int32_t x = 0; x < size.x; ++x) {
        // Turning pixel centres makes truncation land on the right pixel: in a mirrored row of 10,
        // pixel 0 goes from 0.5 to 9.5, hence to 9. Without the half it would go to 10, outside
        // the row.
        const PointReal to = orientWithin({x + 0.5, y + 0.5}, toReal(size), orientation);
        std::copy_n(rowOf(&picture, y, plane) + x * bytes, bytes,
                    &result.at(truncateToInt32(to.x) * bytes, truncateToInt32(to.y), plane));
      }
    }
  }
  return result;
}

PointReal View::sourceOf(PointReal offset) const {
  const double cosine = std::cos(degrees * kPi / 180), sine = std::sin(degrees * kPi / 180);
  // At 90 degrees the offset (1, 0) becomes (0, -1), so the view's right is the source's up.
  const PointReal turned = {cosine * offset.x + sine * offset.y, cosine * offset.y - sine * offset.x};
  // The aspect stretches one axis as much as it shrinks the other, which keeps the area.
  return centre + PointReal{turned.x * (mirrored ? -aspect : aspect), turned.y / aspect} * step;
}

TestImage render(const kvr_swp_Image& source, const View& view, int32_t side, Random& random) {
  const Kernel kernel = cubicKernel(random.uniform(kSharpest, kSoftest));
  const std::array<float, 256> curve = toneCurve(random);
  const PointReal shading = {random.uniform(-kMaxShading, kMaxShading), random.uniform(-kMaxShading, kMaxShading)};
  // Squaring makes weak noise more frequent: a draw of 0.5 gives 6 * 0.25 = 1.5 luma steps. The
  // division by 128 matches the grain's range of -128 to 127.
  const double noise = kMaxNoise * square(random.uniform(0, 1)) / 128;
  const std::vector<uint8_t> grain = random.bytes(square(side));
  // The mapping is linear in the offset, so two unit steps replace a sine and cosine per pixel.
  const PointReal right = view.sourceOf({1, 0}) - view.centre, down = view.sourceOf({0, 1}) - view.centre;

  TestImage picture(side, side, kFormatUint8);
  picture.fill([&](int32_t x, int32_t y, int) {
    const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
    const float luma = interpolate(source, kernel, view.centre + right * dx + down * dy);
    // A sharp kernel can overshoot, so the luma is clamped before it indexes the curve. Shading is
    // measured from the middle, where the gain stays unchanged.
    const double lit = curve[clampToByte(truncateToInt32(luma + 0.5f))] * (1 + shading.x * dx + shading.y * dy);
    return clampToByte(truncateToInt32(lit + noise * (grain[y * side + x] - 128) + 0.5));
  });
  return picture;
}
