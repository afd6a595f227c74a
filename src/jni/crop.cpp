#include "jni/crop.h"

#include "core/numeric.h"
#include "core/rect.h"
#include "jni/images.h"

namespace bridge {
namespace {

int32_t evenEnd(int32_t first, int32_t end) {
  return saturateToInt32(roundDownToEven(first) + ((int64_t{end} - first) & ~1));
}

}  // namespace

std::optional<kavrin_ImageDataEx> cropView(const kavrin_ImageData& image, const RectInt32& rect) {
  const RectInt32 even{roundDownToEven(rect.left), roundDownToEven(rect.top), evenEnd(rect.left, rect.right),
                       evenEnd(rect.top, rect.bottom)};
  const RectInt32 crop = intersection(even, {0, 0, roundDownToEven(image.width), roundDownToEven(image.height)});
  if (isEmpty(crop)) return std::nullopt;

  const int32_t pitch = semiplanarPitch(image.width);
  const auto corner = [&](int plane) {
    return static_cast<uint8_t*>(image.plane[plane]) + ptrdiff_t{pitch} * (crop.top >> plane) + crop.left;
  };
  return kavrin_ImageDataEx{widthOf(crop), heightOf(crop), {corner(0), corner(1)}, {pitch, pitch}};
}

void mirrorImageYuv420sp(const kavrin_ImageDataEx* view) {
  forEachRow(view, [width = view->width](int plane, uint8_t* row) {
    std::reverse(row, row + width);
    // That has also turned each chroma pair round.
    for (int32_t x = 0; plane == 1 && x < width; x += 2) std::swap(row[x], row[x + 1]);
  });
}

}  // namespace bridge
