// A part of a 4:2:0 semi-planar image, as a view of its pixels.
#pragma once

#include <optional>

#include "kavrin/types.h"

namespace bridge {

// The rectangle's corner and size are rounded down to even, and what then lies outside the image is cut off. There is
// no view when nothing is left.
std::optional<kavrin_ImageDataEx> cropView(const kavrin_ImageData& image, const RectInt32& rect);

// Left to right, in place.
void mirrorImageYuv420sp(const kavrin_ImageDataEx* view);

// Calls `visit` with the plane and the first byte of each luma row and then of each chroma row.
template <class Visit>
void forEachRow(const kavrin_ImageDataEx* view, Visit visit) {
  for (int plane = 0; plane < 2; ++plane) {
    auto* first = static_cast<uint8_t*>(view->plane[plane]);
    for (int64_t y = 0; y < view->height >> plane; ++y) visit(plane, first + y * view->pitch[plane]);
  }
}

}  // namespace bridge
