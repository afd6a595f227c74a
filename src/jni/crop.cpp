/*
 * Makes a view of part of an image without copying pixels, and mirrors a view in place. cropView
 * rounds and clips the rectangle, then offsets each plane's pointer; mirrorImage walks the rows of
 * such a view by its pitch and width. The view borrows the image's planes and must not outlive
 * them.
 */
#include "jni/crop.h"

#include "core/numeric.h"
#include "core/rect.h"
#include "jni/images.h"

namespace bridge {
namespace {

// Rounds the length, not the end: 3 to 10 starts at 2 with length 6, and so ends at 8. The 64-bit
// difference cannot overflow.
int32_t evenEnd(int32_t first, int32_t end) {
  return saturateToInt32(roundDownToEven(first) + ((int64_t{end} - first) & ~1));
}

}  // namespace

std::optional<kavrin_ImageDataEx> cropView(const kavrin_ImageData& image, BridgeFormatCode code,
                                           const RectInt32& rect) {
  const RectInt32 even{roundDownToEven(rect.left), roundDownToEven(rect.top), evenEnd(rect.left, rect.right),
                       evenEnd(rect.top, rect.bottom)};
  const RectInt32 crop = intersection(even, {0, 0, roundDownToEven(image.width), roundDownToEven(image.height)});
  const FormatLayout& layout = layoutOf(code);
  if (isEmpty(crop) || layout.planeCount == 0) return std::nullopt;

  kavrin_ImageDataEx view{widthOf(crop), heightOf(crop)};
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    const PlaneLayout& shape = layout.plane[plane];
    // The source rows are taken to be packed at the format's minimal pitch for the full width, not
    // for the crop's.
    view.pitch[plane] = static_cast<int32_t>(layout.minimalPitch(plane, image.width));
    view.plane[plane] = static_cast<uint8_t*>(image.plane[plane]) +
                        ptrdiff_t{view.pitch[plane]} * (crop.top >> shape.shiftY) + shape.rowBytes(crop.left);
  }
  return view;
}

void mirrorImage(const kavrin_ImageDataEx* view, BridgeFormatCode code) {
  forEachRow(view, code, [code](int plane, std::span<uint8_t> row) {
    std::ranges::reverse(row);
    // That has also turned round each group of bytes: a pixel, or the pixels that share a chroma pair.
    const int group = layoutOf(code).plane[plane].groupBytes;
    // In groups of two, A B C D has become D C B A, and this makes it C D A B.
    for (size_t x = 0; group > 1 && x < row.size(); x += group) {
      const std::span<uint8_t> bytes = row.subspan(x, group);
      std::ranges::reverse(bytes);
      // Two pixels of YUYV keep their chroma, and change places.
      if (code == BridgeFormatCode::kYuyv) std::swap(bytes[0], bytes[2]);
    }
  });
}

}  // namespace bridge
