/*
 * Prepares a tiled canvas and its stitcher for frames of one size, ties them to the caller's
 * image, and copies or measures the result. The canvas is initialised before the stitcher, which
 * is then given its address. Laying the canvas over the output image comes after both, because
 * initCanvas empties the clip rectangle that layOverOutput fills. The output rectangle's corner
 * links the two pixel grids: queries subtract it, and copies pass it on as their origin.
 */
#include "panorama/engine/makers/maker_canvas.h"

#include <bit>

namespace engine {
namespace {

constexpr int32_t kSmallestCellSide = 8;
constexpr int32_t kCellsAcrossFrame = 10;

// With an output rectangle whose left is 100, a canvas rectangle starting at 130 is returned as
// starting at 30.
LibraryStatus getInOutput(MakerCanvas* maker, RectInt32* rect,
                          LibraryStatus (*query)(kvr_swp_Panorama4Image*, RectInt32*)) {
  if (widthOf(maker->outputRect) <= 0) return kErrorUnsupported;
  KVR_TRY(query(&maker->canvas, rect));
  *rect = translated(*rect, -maker->outputRect.left, -maker->outputRect.top);
  return kOk;
}

}  // namespace

LibraryStatus constructCanvas(MakerCanvas* maker, kvr_swp_Env* env) {
  maker->env = env;
  // The operator | does not short-circuit, so both members are constructed even if one fails, and
  // destructCanvas can destruct both.
  return kvr_swp_construct_Panorama4Image(&maker->canvas, env) |
         kvr_swp_construct_Panorama4Stitcher(&maker->stitcher, env);
}

LibraryStatus destructCanvas(MakerCanvas* maker) {
  // The stitcher goes first, as init gave it the canvas's address.
  const LibraryStatus status = kvr_swp_destruct_Panorama4Stitcher(&maker->stitcher);
  return status | kvr_swp_destruct_Panorama4Image(&maker->canvas);
}

int32_t automaticCellSide(int32_t width, int32_t height, int32_t reduction, int32_t largestCellSide) {
  // 4000 x 3000 frames at reduction 2 give 3000 / 2 / 10 = 150, rounded up to 256 before the
  // clamp. The max keeps a negative side from turning into a huge unsigned number, for which
  // bit_ceil is undefined.
  const auto side = std::bit_ceil<uint32_t>(std::max(std::min(width, height) / reduction / kCellsAcrossFrame, 0));
  return std::clamp(static_cast<int32_t>(side), kSmallestCellSide, largestCellSide);
}

LibraryStatus initCanvas(MakerCanvas* maker, int32_t width, int32_t height, ImageFormat format,
                         Panorama4ProjectionType projectionType, int32_t rotation, double fovDegrees,
                         int32_t largestCellSide) {
  // Checked before any field changes, and before the reduction divides.
  if (width < 1 || height < 1 || maker->reduction < 1) return kErrorArgument;
  maker->width = width;
  maker->height = height;
  maker->format = format;
  maker->projectionType = projectionType;
  maker->rotation = rotation;
  maker->fovDegrees = fovDegrees;
  if (maker->cellSide < 0) maker->cellSide = automaticCellSide(width, height, maker->reduction, largestCellSide);

  KVR_TRY(kvr_swp_Panorama4Image_init(&maker->canvas, maker->cellSide, format, maker->windowMode, rotation));
  kvr_swp_Panorama4Stitcher& stitcher = maker->stitcher;
  stitcher.reduction = maker->reduction;
  // Rectangles left from an earlier init would otherwise carry over into this one.
  stitcher.sourceRect = stitcher.countedRect = stitcher.clipRect = {};
  stitcher.longitudeCentre = maker->longitudeCentre;
  return kvr_swp_Panorama4Stitcher_init(&stitcher, projectionType, &maker->canvas, width, height, maker->renderMode,
                                        maker->alphaMode, maker->samplingMode, rotation, fovDegrees);
}

LibraryStatus layOverOutput(MakerCanvas* maker, PointInt32 origin, bool blank) {
  if (!maker->outputImage) return kErrorState;
  if (isEmpty(boundsOf(maker->outputImage))) return kErrorArgument;
  KVR_TRY(kvr_swp_Panorama4Image_setOutputImage(&maker->canvas, maker->outputImage, origin.x, origin.y, blank));
  // Cells outside the image could never be completed, and would hold their masks for ever.
  maker->stitcher.clipRect = maker->canvas.cellBounds;
  return kOk;
}

LibraryStatus setOutputImage(MakerCanvas* maker, kvr_swp_Image* image) {
  // Only the pointer is kept, so the image must outlive its use here.
  maker->outputImage = image;
  return kOk;
}

LibraryStatus setOutputParam(MakerCanvas* maker, const RectInt32* sourceRect, const RectInt32* outputRect) {
  maker->sourceRect = sourceRect ? *sourceRect : RectInt32{};
  maker->outputRect = outputRect ? *outputRect : RectInt32{};
  return kOk;
}

LibraryStatus copyToOutput(MakerCanvas* maker, const kvr_swp_Panorama4BinaryImage* skipCells,
                           const kvr_swp_Panorama4BinaryImage* skipRows) {
  if (!maker->outputImage) return kErrorState;
  // An empty output rectangle passes a null origin below, which differs from an origin of (0, 0).
  const PointInt32 origin = outputOrigin(maker);
  return kvr_swp_Panorama4Image_getImage(
      &maker->canvas, maker->outputImage, isEmpty(maker->sourceRect) ? nullptr : &maker->sourceRect,
      isEmpty(maker->outputRect) ? nullptr : &origin, kQ15One, nullptr, skipCells, skipRows);
}

LibraryStatus getBoundingRect(MakerCanvas* maker, RectInt32* rect) {
  return getInOutput(maker, rect, kvr_swp_Panorama4Image_getBoundingRect);
}

LibraryStatus getClippingRect(MakerCanvas* maker, RectInt32* rect) {
  return getInOutput(maker, rect, kvr_swp_Panorama4Image_getClippingRect);
}

}  // namespace engine
