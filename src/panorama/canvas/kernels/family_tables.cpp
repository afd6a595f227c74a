// The builder of each family's table (declared in tiles/image_func.h), which fills its slots with the kernels'
// variants.
#include "panorama/canvas/tiles/image_func.h"

#include "panorama/canvas/kernels/block_kernels.h"
#include "panorama/canvas/kernels/colour_kernels.h"
#include "panorama/canvas/kernels/copy_kernels.h"
#include "panorama/canvas/kernels/layout_kernels.h"
#include "panorama/canvas/kernels/warp_kernels.h"

using namespace canvas;

namespace {

// Fills a family's table with kernels instantiated for that family, so that callers reach them
// through one set of pointers. Each builder passes its family to setCommonSlots, which sets the
// shared slots and turns the sampling mode into warp options through setSampledSlots. A slot that
// a builder doesn't assign keeps what the caller had there. The 4:2:0 semi-planar builder also
// reads the table's rotation, which therefore has to be set before the call.
template <class Family, uint32_t sampling>
void setSampledSlots(kvr_swp_Panorama4ImageFunc* table) {
  table->renderOpaque = warpCell<Family, sampling>;
  // A masked variant tests that its samples lie in the source rectangle and counts the newly
  // covered pixels. The others do neither, so they suit only cells that the source fills.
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
  // None of the offset variants has kWarpNearest, so they interpolate whatever the sampling mode.
  table->renderOpaqueOffset = warpCell<Family, kWarpOffset>;
  table->renderOpaqueOffsetMasked = warpCell<Family, kWarpOffset | kWarpMasked>;
  table->renderBlendOffset = warpCell<Family, kWarpOffset | kWarpBlend>;
  table->renderBlendOffsetMasked = warpCell<Family, kWarpOffset | kWarpBlend | kWarpMasked>;
  table->copyToImage = copyToImage;
  table->copyToImageScaled = copyToImageScaled;
  table->drawLine = drawLine<Family>;
  table->reduce = reduce;
  table->reduceToYuv444 = reduceToYuv444<Family>;

  // A four-byte family comes this way for every mode, and so never returns kErrorArgument.
  if (Family::kFourBytes || samplingMode == kSamplingBilinear) {
    setSampledSlots<Family, 0>(table);
  } else if (samplingMode != kSamplingNearest) {
    // By now the common slots are set but the four sampled ones are not, so the table is complete
    // only after kOk.
    return kErrorArgument;
  } else if constexpr (!Family::kFourBytes) {
    // The constexpr keeps nearest kernels from being instantiated for four-byte families, which
    // never get this far.
    setSampledSlots<Family, kWarpNearest>(table);
  }
  return kOk;
}

}  // namespace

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
  // Has to follow setCommonSlots, which would put the general warp back in this slot. Where there
  // is no block kernel for the rotation, that warp stays.
  if (Panorama4ImageFunc_render* kernel = blockKernelFor(table->rotation)) table->renderOpaqueOffset = kernel;
  // Replaces the template that setCommonSlots chose, so it has to come later too.
  table->reduceToYuv444 = reduceSemiplanar420ToYuv444;
  table->addColorOffset = addColorOffset<Semiplanar420>;
  // Succeeds without touching either image.
  table->applyColorCorrectMap = [](kvr_swp_Image*, const kvr_swp_Image*) { return kOk; };
  // The slots above are set even if the mode was refused, so the caller has to look at the status.
  return status;
}
