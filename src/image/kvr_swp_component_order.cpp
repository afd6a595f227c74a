#include "image/kvr_swp_component_order.h"

LibraryStatus kvr_swp_ImageRgb888_getRgbIndex(const kvr_swp_Image* image, int32_t* r, int32_t* g, int32_t* b) {
  const bool supported = isOneOf(image->format, kFormatRgb888, kFormatBgr888);
  const RgbOrder order = supported ? rgbOrderOf(image->format) : RgbOrder{};
  *r = order.r;
  *g = order.g;
  *b = order.b;
  return supported ? kOk : kErrorUnsupported;
}

LibraryStatus kvr_swp_ImageUint8888_getUint8888Index(int32_t* b, int32_t* g, int32_t* r, int32_t* a,
                                                     ImageFormat format) {
  if (!kvr_swp_Image_isUint8888(format)) return kErrorUnsupported;
  const RgbOrder order = rgbOrderOf(format);
  *b = order.b;
  *g = order.g;
  *r = order.r;
  *a = order.a;
  return kOk;
}

LibraryStatus kvr_swp_ImageYuv422Interleaved_getYuvIndex(int32_t* firstY, int32_t* secondY, int32_t* u, int32_t* v,
                                                         ImageFormat format) {
  if (!kvr_swp_Image_isYuv422Interleaved(format)) return kErrorUnsupported;
  const Yuv422Order order = yuv422OrderOf(format);
  *firstY = order.firstY;
  *secondY = order.secondY;
  *u = order.u;
  *v = order.v;
  return kOk;
}

LibraryStatus kvr_swp_ImageYuv444Interleaved_getYuvIndex(int32_t* y, int32_t* u, int32_t* v, ImageFormat format) {
  if (!kvr_swp_Image_isYuv444Interleaved(format)) return kErrorUnsupported;
  const Yuv444Order order = yuv444OrderOf(format);
  *y = order.y;
  *u = order.u;
  *v = order.v;
  return kOk;
}
