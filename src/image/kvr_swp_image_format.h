// Format names and families.
#pragma once

#include "core/kvr_swp_variant.h"
#include "image/image_format.h"

// kFormatNone for null and for a name that this library does not know. Case matters.
constexpr ImageFormat kvr_swp_Image_getImageFormat(const char* name) {
  for (uint32_t code = 0; name && code < kvr_swp_kFormatCount; ++code) {
    if (kFormatTable[code].name == name) return ImageFormat{code};
  }
  return kFormatNone;
}

constexpr const char* kvr_swp_Image_getImageFormatStr(ImageFormat format) {
  return format < kvr_swp_kFormatCount ? kFormatTable[format].name.data() : "(unknown)";
}

constexpr bool kvr_swp_Image_isRgb(ImageFormat format) { return isBetween(format, kFormatRgb565, kFormatBgr888); }
constexpr bool kvr_swp_Image_isUint8888(ImageFormat format) {
  return isBetween(format, kFormatBgra8888, kFormatArgb8888);
}
constexpr bool kvr_swp_Image_isYuv(ImageFormat format) {
  return isBetween(format, kFormatYuv422Yuyv, kFormatYuv444Planar);
}
constexpr bool kvr_swp_Image_isYuv422Interleaved(ImageFormat format) {
  return isBetween(format, kFormatYuv422Yuyv, kFormatYuv422Uvyy);
}
constexpr bool kvr_swp_Image_isYuv422(ImageFormat format) {
  return isBetween(format, kFormatYuv422Yuyv, kFormatYuv422Semiplanar);
}
constexpr bool kvr_swp_Image_isYvu422(ImageFormat format) { return format == kFormatYvu422Semiplanar; }
constexpr bool kvr_swp_Image_isYuv420(ImageFormat format) {
  return isOneOf(format, kFormatYuv420Planar, kFormatYuv420Semiplanar);
}
constexpr bool kvr_swp_Image_isYvu420(ImageFormat format) { return format == kFormatYvu420Semiplanar; }
constexpr bool kvr_swp_Image_isYuv444Interleaved(ImageFormat format) {
  return isBetween(format, kFormatYuv444Yuv, kFormatYuv444Vuy);
}
constexpr bool kvr_swp_Image_isYuv444(ImageFormat format) {
  return isBetween(format, kFormatYuv444Yuv, kFormatYuv444Planar);
}
constexpr bool kvr_swp_Image_isYuvPlanar(ImageFormat format) {
  return isOneOf(format, kFormatYuv422Planar, kFormatYuv420Planar, kFormatYuv444Planar);
}
constexpr bool kvr_swp_Image_isYuvSemiplanar(ImageFormat format) {
  return isOneOf(format, kFormatYuv422Semiplanar, kFormatYuv420Semiplanar);
}
constexpr bool kvr_swp_Image_isYvuSemiplanar(ImageFormat format) {
  return isOneOf(format, kFormatYvu422Semiplanar, kFormatYvu420Semiplanar);
}
constexpr bool kvr_swp_Image_isBayer8(ImageFormat format) {
  return isBetween(format, kFormatBayer8Rggb, kFormatBayer8Bggr);
}
constexpr bool kvr_swp_Image_isBayer10Unpacked(ImageFormat format) {
  return isBetween(format, kFormatBayer10UnpackedRggb, kFormatBayer10UnpackedBggr);
}
constexpr bool kvr_swp_Image_isBayer10M8L2Packed(ImageFormat format) {
  return isBetween(format, kFormatBayer10PackedRggb, kFormatBayer10PackedBggr);
}
constexpr bool kvr_swp_Image_isBayer12Unpacked(ImageFormat format) {
  return isBetween(format, kFormatBayer12UnpackedRggb, kFormatBayer12UnpackedBggr);
}
constexpr bool kvr_swp_Image_isBayer16(ImageFormat format) {
  return isBetween(format, kFormatBayer16Rggb, kFormatBayer16Bggr);
}
constexpr bool kvr_swp_Image_isBayerUnpacked(ImageFormat format) {
  return kvr_swp_Image_isBayer10Unpacked(format) || kvr_swp_Image_isBayer12Unpacked(format) ||
         kvr_swp_Image_isBayer16(format);
}
