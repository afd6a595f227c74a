// Summed-area tables: an entry is the sum of all cells above it and to its left, so any rectangle costs four reads.
#pragma once

#include <cstddef>

#include "core/numeric.h"
#include "core/rect.h"

namespace face {

// Entries may have wrapped around; their differences are still right.
inline uint32_t sumOver(const uint32_t* table, ptrdiff_t tableWidth, const RectInt32& cells) {
  const uint32_t *top = table + cells.top * tableWidth, *bottom = table + cells.bottom * tableWidth;
  return top[cells.left] - top[cells.right] - bottom[cells.left] + bottom[cells.right];
}

inline void zeroBorder(uint32_t* table, ptrdiff_t tableWidth, int32_t tableHeight) {
  std::fill_n(table, tableWidth, 0);
  for (int32_t row = 1; row < tableHeight; ++row) table[row * tableWidth] = 0;
}

// The cells of a table that a rectangle of frame pixels covers, cut to those that exist.
template <class Map>
RectInt32 cellsUnder(const Map* map, int32_t cellSize, int64_t x, int64_t y, int64_t width, int64_t height) {
  const auto cell = [cellSize](int64_t pixels, int32_t first, int32_t entries) {
    return std::clamp(saturateToInt32(pixels) / cellSize, first, entries - 1);
  };
  const int32_t left = cell(x - map->left, 0, map->width), top = cell(y - map->top, 0, map->height);
  return {left, top, cell(x + width - map->left, left, map->width), cell(y + height - map->top, top, map->height)};
}

}  // namespace face
