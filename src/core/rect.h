// Rectangles whose right and bottom edges are exclusive.
#pragma once

#include <algorithm>

#include "kavrin/types.h"

constexpr int32_t widthOf(const RectInt32& rect) { return rect.right - rect.left; }
constexpr int32_t heightOf(const RectInt32& rect) { return rect.bottom - rect.top; }
constexpr bool isEmpty(const RectInt32& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

constexpr bool operator==(const RectInt32& a, const RectInt32& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr bool contains(const RectInt32& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

constexpr bool contains(const RectInt32& outer, const RectInt32& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Empty, and possibly inverted, when the two do not meet.
constexpr RectInt32 intersection(const RectInt32& a, const RectInt32& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// What a bounding box starts from: any rectangle replaces it.
inline constexpr RectInt32 kBoxOfNothing = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

constexpr RectInt32 boundingBox(const RectInt32& a, const RectInt32& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

constexpr RectInt32 translated(const RectInt32& rect, int32_t dx, int32_t dy) {
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}
