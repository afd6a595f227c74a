// The component orders of the packed formats, as tables: reading one off a format's name is too slow for every MCU.
#pragma once

#include <array>

#include "image/component_order.h"

namespace jpeg {

template <ImageFormat first, ImageFormat last, auto orderOf>
struct OrderTable {
  std::array<decltype(orderOf(first)), last - first + 1> orders{};

  constexpr OrderTable() {
    for (uint32_t code = first; code <= last; ++code) orders[code - first] = orderOf(ImageFormat{code});
  }
  constexpr const auto& operator[](ImageFormat format) const { return orders[format - first]; }
};

inline constexpr OrderTable<kFormatRgb888, kFormatArgb8888, rgbOrderOf> kRgbOrders;
inline constexpr OrderTable<kFormatYuv422Yuyv, kFormatYuv422Uvyy, yuv422OrderOf> kYuv422Orders;

}  // namespace jpeg
