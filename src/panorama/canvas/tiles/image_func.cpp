// kvr_swp_Panorama4ImageFunc: a format's table, made by the builder of its family (kernels/family_tables.cpp), and the
// calls that go through a table.
#include "panorama/canvas/tiles/image_func.h"

#include "core/precondition.h"
#include "panorama/canvas/tiles/cell.h"

using namespace canvas;

namespace {

// The two family tests come first, and the switch handles the remaining formats one by one.
// Formats that share a builder, such as the two semiplanar 4:2:0 ones, are told apart by the
// format stored in the table. Null means that the format has no builder.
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

// Overwrites the whole table first, since the builder reads its format and rotation from there. A
// mode below kSamplingBilinear is raised to it. After kErrorUnsupported no builder has run, so the
// table's functions must not be called.
LibraryStatus kvr_swp_Panorama4ImageFunc_getFuncTable(kvr_swp_Panorama4ImageFunc* table, ImageFormat format,
                                                      Panorama4SamplingMode samplingMode, int32_t rotation) {
  *table = {.format = format, .samplingMode = std::max(samplingMode, kSamplingBilinear), .rotation = rotation};
  Panorama4ImageFuncBuilder* build = builderFor(format);
  return build ? build(table, table->samplingMode) : kErrorUnsupported;
}

// The cell borrows the image's memory, so the image must outlive its use. Here (x, y) is the image
// pixel under the cell's pixel (0, 0), and may be negative when the image begins inside the cell.
// validRect is left to the caller, and has to keep drawing within the image.
LibraryStatus canvas::layCellOver(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4ImageFunc* table,
                                  const kvr_swp_Image* image, int32_t x, int32_t y) {
  std::copy_n(image->pitch, kMaxPlanes, cell->pitch);
  return table->getPixelAddress(cell->plane, image, x, y);
}

LibraryStatus canvas::fillRectBlack(const kvr_swp_Panorama4ImageFunc* table, kvr_swp_Image* image,
                                    const RectInt32& rect) {
  if (isEmpty(rect)) return kOk;
  KVR_EXPECTS(contains(boundsOf(image), rect));
  // An address cannot point into the middle of an interleaved group.
  const int32_t left = kvr_swp_Image_isYuv422Interleaved(image->format) ? rect.left & ~1 : rect.left;
  // A temporary cell lets the table's fill work on any rectangle, whatever the canvas's cell side.
  // In an interleaved 4:2:2 image, the rectangle from (5, 10) to (9, 12) is addressed from x = 4,
  // so validRect runs from (1, 0) to (5, 2) and pixel 4 stays outside it.
  kvr_swp_Panorama4ImageCell cell{.validRect = translated(rect, -left, -rect.top)};
  KVR_TRY(layCellOver(&cell, table, image, left, rect.top));
  return table->fillBlack(&cell, image->format);
}
