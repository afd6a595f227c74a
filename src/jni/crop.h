// A part of an image in one of the bridge's formats, as a view of its pixels.
#pragma once

#include <optional>
#include <span>

#include "jni/images.h"
#include "kavrin/types.h"

namespace bridge {

// The rectangle's corner and size are rounded down to even, and what then lies outside the image is cut off. There is
// no view when nothing is left, nor for kNone.
std::optional<kavrin_ImageDataEx> cropView(const kavrin_ImageData& image, BridgeFormatCode code, const RectInt32& rect);

// Left to right, in place.
void mirrorImage(const kavrin_ImageDataEx* view, BridgeFormatCode code);

// Calls `visit` with the plane and the bytes of each of its rows, plane by plane.
template <class Visit>
void forEachRow(const kavrin_ImageDataEx* view, BridgeFormatCode code, Visit visit) {
  const FormatLayout& layout = layoutOf(code);
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    auto* first = static_cast<uint8_t*>(view->plane[plane]);
    const auto bytes = static_cast<size_t>(layout.plane[plane].rowBytes(view->width));
    for (int64_t y = 0; y < layout.plane[plane].rows(view->height); ++y) {
      visit(plane, std::span(first + y * view->pitch[plane], bytes));
    }
  }
}

}  // namespace bridge
