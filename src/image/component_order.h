// Where each component lies in a packed pixel, in bytes. The offsets are read off the format's name.
#pragma once

#include "image/image_format.h"

struct RgbOrder {
  int32_t r, g, b, a;  // `a` is -1 in a three-byte pixel.
};

// Two neighbouring pixels share a group of four bytes.
struct Yuv422Order {
  int32_t firstY, secondY, u, v;
};

struct Yuv444Order {
  int32_t y, u, v;
};

// The letters of a packed format's components: "BGR888" for BGR888, "UYVY" for YUV422_UYVY.
constexpr std::string_view componentLetters(ImageFormat format) {
  const std::string_view name = kFormatTable[format].name;
  return name.substr(name.rfind('_') + 1);
}

constexpr int32_t componentOffset(ImageFormat format, char letter) {
  return static_cast<int32_t>(componentLetters(format).find(letter));
}

// Each of these takes a format of its own family. They search a text, so keep them out of pixel loops.

constexpr RgbOrder rgbOrderOf(ImageFormat format) {
  return {componentOffset(format, 'R'), componentOffset(format, 'G'), componentOffset(format, 'B'),
          componentOffset(format, 'A')};
}

constexpr Yuv422Order yuv422OrderOf(ImageFormat format) {
  return {componentOffset(format, 'Y'), static_cast<int32_t>(componentLetters(format).rfind('Y')),
          componentOffset(format, 'U'), componentOffset(format, 'V')};
}

constexpr Yuv444Order yuv444OrderOf(ImageFormat format) {
  return {componentOffset(format, 'Y'), componentOffset(format, 'U'), componentOffset(format, 'V')};
}

// In a Bayer mosaic, whose letters name the sites of a 2x2 cell, pixel (x, y) is green when (x + y) % 2 is this.
constexpr int32_t greenPhaseOf(ImageFormat format) { return componentOffset(format, 'G'); }
