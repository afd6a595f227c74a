// The pixel formats, and the one table from which every pitch, plane size and view follows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A name lists its components in memory order. The values are part of the public interfaces.
enum ImageFormat : uint32_t {
  kFormatNone,
  kFormatRgb565,
  kFormatRgb888,
  kFormatBgr888,
  kFormatBgra8888,
  kFormatBrga8888,
  kFormatGbra8888,
  kFormatGrba8888,
  kFormatRbga8888,
  kFormatRgba8888,
  kFormatAbgr8888,
  kFormatAbrg8888,
  kFormatAgbr8888,
  kFormatAgrb8888,
  kFormatArbg8888,
  kFormatArgb8888,
  kFormatYuv422Yuyv,
  kFormatYuv422Yvyu,
  kFormatYuv422Yyuv,
  kFormatYuv422Yyvu,
  kFormatYuv422Vyuy,
  kFormatYuv422Uyvy,
  kFormatYuv422Vuyy,
  kFormatYuv422Uvyy,
  kFormatYuv422Planar,
  kFormatYuv422Semiplanar,
  kFormatYuv420Planar,
  kFormatYuv420Semiplanar,
  kFormatYvu422Semiplanar,
  kFormatYvu420Semiplanar,  // Android's NV21.
  kFormatYuv444Yuv,
  kFormatYuv444Yvu,
  kFormatYuv444Uyv,
  kFormatYuv444Vyu,
  kFormatYuv444Uvy,
  kFormatYuv444Vuy,
  kFormatYuv444Planar,
  kFormatBayer8Rggb,
  kFormatBayer8Grbg,
  kFormatBayer8Gbrg,
  kFormatBayer8Bggr,
  kFormatBayer10UnpackedRggb,
  kFormatBayer10UnpackedGrbg,
  kFormatBayer10UnpackedGbrg,
  kFormatBayer10UnpackedBggr,
  kFormatBayer10PackedRggb,  // Four high bytes, then one byte with the four pairs of low bits.
  kFormatBayer10PackedGrbg,
  kFormatBayer10PackedGbrg,
  kFormatBayer10PackedBggr,
  kFormatBayer12UnpackedRggb,
  kFormatBayer12UnpackedGrbg,
  kFormatBayer12UnpackedGbrg,
  kFormatBayer12UnpackedBggr,
  kFormatBayer16Rggb,
  kFormatBayer16Grbg,
  kFormatBayer16Gbrg,
  kFormatBayer16Bggr,
  kFormatUint8,
  kFormatInt32,
  kFormatHsv,
  kFormatLab,
  kFormatUint16,
  kFormatRgb161616,
  kFormatFloat,
  kFormatUint88,
  kFormatInt16,
  kFormatYuv9Uv,  // This and the next are known to the codec only.
  kFormatYuv9Vu,
};

inline constexpr int kMaxPlanes = 3;

// A plane stores `groupBytes` bytes for every 2^shiftX by 2^shiftY pixels. A plane of no bytes does not exist.
struct PlaneLayout {
  uint8_t groupBytes, shiftX, shiftY;

  bool operator==(const PlaneLayout&) const = default;

  // The bytes and the rows that hold an image's pixels, without its rounding.
  constexpr int64_t rowBytes(int64_t width) const { return groupBytes * ((width + (1 << shiftX) - 1) >> shiftX); }
  constexpr int64_t rows(int64_t height) const { return groupBytes ? (height + (1 << shiftY) - 1) >> shiftY : 0; }
};

struct FormatLayout {
  int planeCount;
  std::array<PlaneLayout, kMaxPlanes> plane;
  uint8_t granuleShiftX, granuleShiftY;  // Storage is rounded up to 2^granuleShiftX by 2^granuleShiftY pixels.

  bool operator==(const FormatLayout&) const = default;

  constexpr int64_t minimalPitch(int index, int64_t width) const {
    return plane[index].rowBytes((width + (1 << granuleShiftX) - 1) & -(1 << granuleShiftX));
  }
  constexpr int64_t storedRows(int index, int64_t height) const {
    return plane[index].rows((height + (1 << granuleShiftY) - 1) & -(1 << granuleShiftY));
  }
};

constexpr FormatLayout packedLayout(uint8_t groupBytes, uint8_t shiftX = 0) {
  return {1, {{{groupBytes, shiftX, 0}}}, shiftX, 0};
}
constexpr FormatLayout semiplanarLayout(uint8_t shiftX, uint8_t shiftY) {
  return {2, {{{1, 0, 0}, {2, shiftX, shiftY}}}, shiftX, shiftY};
}
constexpr FormatLayout planarLayout(uint8_t shiftX, uint8_t shiftY) {
  return {3, {{{1, 0, 0}, {1, shiftX, shiftY}, {1, shiftX, shiftY}}}, shiftX, shiftY};
}

struct FormatEntry {
  std::string_view name;
  FormatLayout layout;
};

inline constexpr std::array<FormatEntry, kFormatYuv9Vu + 1> kFormatTable{{
    {"NONE", {}},
    {"RGB565", packedLayout(2)},
    {"RGB888", packedLayout(3)},
    {"BGR888", packedLayout(3)},
    {"BGRA8888", packedLayout(4)},
    {"BRGA8888", packedLayout(4)},
    {"GBRA8888", packedLayout(4)},
    {"GRBA8888", packedLayout(4)},
    {"RBGA8888", packedLayout(4)},
    {"RGBA8888", packedLayout(4)},
    {"ABGR8888", packedLayout(4)},
    {"ABRG8888", packedLayout(4)},
    {"AGBR8888", packedLayout(4)},
    {"AGRB8888", packedLayout(4)},
    {"ARBG8888", packedLayout(4)},
    {"ARGB8888", packedLayout(4)},
    {"YUV422_YUYV", packedLayout(4, 1)},
    {"YUV422_YVYU", packedLayout(4, 1)},
    {"YUV422_YYUV", packedLayout(4, 1)},
    {"YUV422_YYVU", packedLayout(4, 1)},
    {"YUV422_VYUY", packedLayout(4, 1)},
    {"YUV422_UYVY", packedLayout(4, 1)},
    {"YUV422_VUYY", packedLayout(4, 1)},
    {"YUV422_UVYY", packedLayout(4, 1)},
    {"YUV422_PLANAR", planarLayout(1, 0)},
    {"YUV422_SEMIPLANAR", semiplanarLayout(1, 0)},
    {"YUV420_PLANAR", planarLayout(1, 1)},
    {"YUV420_SEMIPLANAR", semiplanarLayout(1, 1)},
    {"YVU422_SEMIPLANAR", semiplanarLayout(1, 0)},
    {"YVU420_SEMIPLANAR", semiplanarLayout(1, 1)},
    {"YUV444_YUV", packedLayout(3)},
    {"YUV444_YVU", packedLayout(3)},
    {"YUV444_UYV", packedLayout(3)},
    {"YUV444_VYU", packedLayout(3)},
    {"YUV444_UVY", packedLayout(3)},
    {"YUV444_VUY", packedLayout(3)},
    {"YUV444_PLANAR", planarLayout(0, 0)},
    {"BAYER8_RGGB", packedLayout(1)},
    {"BAYER8_GRBG", packedLayout(1)},
    {"BAYER8_GBRG", packedLayout(1)},
    {"BAYER8_BGGR", packedLayout(1)},
    {"BAYER10_UNPACKED_RGGB", packedLayout(2)},
    {"BAYER10_UNPACKED_GRBG", packedLayout(2)},
    {"BAYER10_UNPACKED_GBRG", packedLayout(2)},
    {"BAYER10_UNPACKED_BGGR", packedLayout(2)},
    {"BAYER10_M8L2PACKED_RGGB", packedLayout(5, 2)},
    {"BAYER10_M8L2PACKED_GRBG", packedLayout(5, 2)},
    {"BAYER10_M8L2PACKED_GBRG", packedLayout(5, 2)},
    {"BAYER10_M8L2PACKED_BGGR", packedLayout(5, 2)},
    {"BAYER12_UNPACKED_RGGB", packedLayout(2)},
    {"BAYER12_UNPACKED_GRBG", packedLayout(2)},
    {"BAYER12_UNPACKED_GBRG", packedLayout(2)},
    {"BAYER12_UNPACKED_BGGR", packedLayout(2)},
    {"BAYER16_RGGB", packedLayout(2)},
    {"BAYER16_GRBG", packedLayout(2)},
    {"BAYER16_GBRG", packedLayout(2)},
    {"BAYER16_BGGR", packedLayout(2)},
    {"UINT8", packedLayout(1)},
    {"INT32", packedLayout(4)},
    {"HSV", packedLayout(3)},
    {"LAB", packedLayout(12)},
    {"UINT16", packedLayout(2)},
    {"RGB161616", packedLayout(6)},
    {"FLOAT", packedLayout(4)},
    {"UINT88", packedLayout(2)},
    {"INT16", packedLayout(2)},
    {"YUV9_44_UV", semiplanarLayout(2, 2)},
    {"YUV9_44_VU", semiplanarLayout(2, 2)},
}};

// A code that is no format has no planes.
constexpr const FormatLayout& layoutOf(ImageFormat format) {
  return kFormatTable[format < kFormatTable.size() ? format : kFormatNone].layout;
}

constexpr bool isBetween(ImageFormat format, ImageFormat first, ImageFormat last) {
  return format >= first && format <= last;
}

template <class... Formats>
constexpr bool isOneOf(ImageFormat format, Formats... candidates) {
  return ((format == candidates) || ...);
}

// Whether plane 0 is the luma, a byte to a pixel. The codec's two YUV9 formats do not count.
constexpr bool hasLumaPlane(ImageFormat format) {
  return isBetween(format, kFormatYuv422Planar, kFormatYvu420Semiplanar) ||
         isOneOf(format, kFormatYuv444Planar, kFormatUint8);
}

// An image's planes with their bytes per row. Entries beyond the format's plane count are not read.
struct PlaneSet {
  void* plane[kMaxPlanes];
  int32_t pitch[kMaxPlanes];
};

// What kvr_swp_Image_getSize reports: bytes, stored rows or the minimal pitch. Y is plane 0 of any format.
enum ImageSizeSelector : uint32_t {
  kImageSizeTotal,
  kImageRows,
  kImageSizeY,
  kImageRowsY,
  kImagePitchY,
  kImageSizeU,
  kImageRowsU,
  kImagePitchU,
  kImageSizeV,
  kImageRowsV,
  kImagePitchV,
  kImageSizeUv,
  kImageRowsUv,
  kImagePitchUv,
};
