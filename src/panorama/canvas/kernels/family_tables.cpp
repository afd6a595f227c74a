#include "panorama/canvas/tiles/image_func.h"

#include "panorama/canvas/kernels/block_kernels.h"
#include "panorama/canvas/kernels/colour_kernels.h"
#include "panorama/canvas/kernels/copy_kernels.h"
#include "panorama/canvas/kernels/layout_kernels.h"
#include "panorama/canvas/kernels/warp_kernels.h"

using namespace canvas;

namespace {

template <class Family, uint32_t sampling>
void setSampledSlots(kvr_swp_Panorama4ImageFunc* table) {
  table->renderOpaque = warpCell<Family, sampling>;
  table->renderOpaqueMasked = warpCell<Family, sampling | kWarpMasked>;
  table->renderBlend = warpCell<Family, sampling | kWarpBlend>;
  table->renderBlendMasked = warpCell<Family, sampling | kWarpBlend | kWarpMasked>;
}

// The slots that every family has.
template <class Family>
LibraryStatus setCommonSlots(kvr_swp_Panorama4ImageFunc* table, Panorama4SamplingMode samplingMode) {
  table->getSampleLayout = getSampleLayout<Family>;
  table->getCellLayout = getCellLayout<Family>;
  table->getPixelAddress = getPixelAddress<Family>;
  table->fillBlack = fillBlack<Family>;
  table->renderOpaqueOffset = warpCell<Family, kWarpOffset>;
  table->renderOpaqueOffsetMasked = warpCell<Family, kWarpOffset | kWarpMasked>;
  table->renderBlendOffset = warpCell<Family, kWarpOffset | kWarpBlend>;
  table->renderBlendOffsetMasked = warpCell<Family, kWarpOffset | kWarpBlend | kWarpMasked>;
  table->copyToImage = copyToImage;
  table->copyToImageScaled = copyToImageScaled;
  table->drawLine = drawLine<Family>;
  table->reduce = reduce;
  table->reduceToYuv444 = reduceToYuv444<Family>;

  if (Family::kFourBytes || samplingMode == kSamplingBilinear) {
    setSampledSlots<Family, 0>(table);
  } else if (samplingMode != kSamplingNearest) {
    return kErrorArgument;
  } else if constexpr (!Family::kFourBytes) {
    setSampledSlots<Family, kWarpNearest>(table);
  }
  return kOk;
}

Panorama4ImageFuncBuilder* builderFor(ImageFormat format) {
  if (kvr_swp_Image_isUint8888(format)) return kvr_swp_Panorama4ImageFuncUint8888_getFuncTable;
  if (kvr_swp_Image_isYuv422Interleaved(format)) return kvr_swp_Panorama4ImageFuncYuv422Interleaved_getFuncTable;
  switch (format) {
    case kFormatRgb888:
    case kFormatBgr888:
    case kFormatYuv444Yuv: return kvr_swp_Panorama4ImageFuncYuv444Interleaved_getFuncTable;
    case kFormatYuv422Planar: return kvr_swp_Panorama4ImageFuncYuv422Planar_getFuncTable;
    case kFormatYuv422Semiplanar:
    case kFormatYvu422Semiplanar: return kvr_swp_Panorama4ImageFuncYuv422Semiplanar_getFuncTable;
    case kFormatYuv420Planar: return kvr_swp_Panorama4ImageFuncYuv420Planar_getFuncTable;
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar: return kvr_swp_Panorama4ImageFuncYuv420Semiplanar_getFuncTable;
    default: return nullptr;
  }
}

}  // namespace

LibraryStatus kvr_swp_Panorama4ImageFunc_getFuncTable(kvr_swp_Panorama4ImageFunc* table, ImageFormat format,
                                                      Panorama4SamplingMode samplingMode, int32_t rotation) {
  *table = {.format = format, .samplingMode = std::max(samplingMode, kSamplingBilinear), .rotation = rotation};
  Panorama4ImageFuncBuilder* build = builderFor(format);
  return build ? build(table, table->samplingMode) : kErrorUnsupported;
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv444Interleaved_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                       Panorama4SamplingMode samplingMode) {
  table->scroll = scroll;
  table->addColorOffset = addColorOffset<ThreeBytes>;
  table->applyColorCorrectMap = applyColorCorrectMap;
  return setCommonSlots<ThreeBytes>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncUint8888_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                              Panorama4SamplingMode samplingMode) {
  table->scroll = scroll;
  table->addColorOffset = addColourOffsetToFourBytes;
  return setCommonSlots<FourBytes>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv422Interleaved_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                       Panorama4SamplingMode samplingMode) {
  return setCommonSlots<Interleaved422>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv422Planar_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                  Panorama4SamplingMode samplingMode) {
  return setCommonSlots<Planar422>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv422Semiplanar_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                      Panorama4SamplingMode samplingMode) {
  return setCommonSlots<Semiplanar422>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv420Planar_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                  Panorama4SamplingMode samplingMode) {
  return setCommonSlots<Planar420>(table, samplingMode);
}

LibraryStatus kvr_swp_Panorama4ImageFuncYuv420Semiplanar_getFuncTable(kvr_swp_Panorama4ImageFunc* table,
                                                                      Panorama4SamplingMode samplingMode) {
  const LibraryStatus status = setCommonSlots<Semiplanar420>(table, samplingMode);
  if (Panorama4ImageFunc_render* kernel = blockKernelFor(table->rotation)) table->renderOpaqueOffset = kernel;
  table->reduceToYuv444 = reduceSemiplanar420ToYuv444;
  table->addColorOffset = addColorOffset<Semiplanar420>;
  table->applyColorCorrectMap = [](kvr_swp_Image*, const kvr_swp_Image*) { return kOk; };
  return status;
}

LibraryStatus canvas::layCellOver(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4ImageFunc* table,
                                  const kvr_swp_Image* image, int32_t x, int32_t y) {
  std::copy_n(image->pitch, kMaxPlanes, cell->pitch);
  return table->getPixelAddress(cell->plane, image, x, y);
}

LibraryStatus canvas::fillRectBlack(const kvr_swp_Panorama4ImageFunc* table, kvr_swp_Image* image,
                                    const RectInt32& rect) {
  if (isEmpty(rect)) return kOk;
  // An address cannot point into the middle of an interleaved group.
  const int32_t left = kvr_swp_Image_isYuv422Interleaved(image->format) ? rect.left & ~1 : rect.left;
  kvr_swp_Panorama4ImageCell cell{.validRect = translated(rect, -left, -rect.top)};
  KVR_TRY(layCellOver(&cell, table, image, left, rect.top));
  return table->fillBlack(&cell, image->format);
}
