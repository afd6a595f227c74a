/*
 * Turns images, rotations and wanted rectangles into the strided planes, lines and drawing
 * rectangles that resampling works on. The frame keeps the source's orientation, so a rotation
 * concerns the destination: Line translates frame coordinates into the plane's own columns and
 * rows, and ChromaGrid does the same for chroma that several pixels share. drawingRect settles
 * which frame pixels to draw, and suitsRoutine checks both images before a routine runs. A Plane
 * or Line points into its image's memory, so it must not outlive it.
 */
#include "image/resample/kvr_sqc_frame.h"

#include "core/numeric.h"

namespace resample {
namespace {

// Relies on the order of the ImageRotation values: whatever lies at or after kImageRotationHalf
// counts columns from the far edge.
constexpr bool mirrorsColumns(ImageRotation rotation) { return rotation >= kImageRotationHalf; }
constexpr bool mirrorsRows(ImageRotation rotation) {
  return rotation == kImageRotationLeft || rotation == kImageRotationHalf;
}

bool hasLayoutOf(const kvr_sqc_Image* image, ImageFormat format) {
  const FormatLayout& layout = layoutOf(format);
  // Layouts are compared, not formats, so formats that place their samples alike are accepted for
  // one another.
  if (layoutOf(image->format) != layout || !hasPlanes(image)) return false;
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    if (image->pitch[plane] < layout.plane[plane].rowBytes(image->width)) return false;
  }
  return true;
}

}  // namespace

Family familyOf(ImageFormat format) {
  if (format == kFormatUint8) return Family::kGrey;
  if (format == kFormatRgb565) return Family::kRgb565;
  // Interleaved 4:4:4 YUV shares no chroma between pixels, so it goes with RGB and needs no
  // ChromaGrid.
  if (kvr_sqc_Image_isRgb(format) || kvr_sqc_Image_isYuv444Interleaved(format)) return Family::kThreeBytes;
  if (kvr_sqc_Image_isUint8888(format)) return Family::kFourBytes;
  return isBetween(format, kFormatYuv422Yuyv, kFormatYvu420Semiplanar) ? Family::kSubsampled : Family::kUnsupported;
}

Plane packedPlane(const kvr_sqc_Image* image) {
  const int32_t pixelBytes = layoutOf(image->format).plane[0].groupBytes;
  return {{image->plane[0], image->pitch[0], pixelBytes}, image->width, image->height, image->width};
}

Plane decimatedPlane(const kvr_sqc_Image* image, ImageRotation rotation, const kvr_sqc_Decimation& decimation) {
  const bool stepped = decimation.mode != kPictureModeIgnoreSteps;
  const int32_t columnStep = stepped ? decimation.columnStep : 1, rowStep = stepped ? decimation.rowStep : 1;
  // A step between 1 and the size keeps the divisions below valid and leaves at least one column
  // and one row after the start offsets.
  if (columnStep < 1 || columnStep > decimation.width || decimation.width > image->width) return {};
  if (rowStep < 1 || rowStep > decimation.height || decimation.height > image->height) return {};

  // A mirrored axis counts its steps from the far edge.
  const bool second = decimation.mode == kPictureModeSecondField;
  // The second field starts one column in, or one row in if columns are not stepped, so it moves
  // one axis at most. With ten mirrored columns and a step of 4, the remainder 2 is the start:
  // columns 2 and 6 lie 8 and 4 before the end.
  const int32_t column = (second && columnStep > 1) + (mirrorsColumns(rotation) ? decimation.width % columnStep : 0);
  const int32_t row =
      (second && columnStep == 1 && rowStep > 1) + (mirrorsRows(rotation) ? decimation.height % rowStep : 0);
  const int32_t columns = divideUp(decimation.width - column, columnStep);
  const Plane whole = packedPlane(image);
  const SampleGrid grid{whole.at(column, row), whole.pitch * rowStep, whole.step * columnStep};
  return {grid, columns, divideUp(decimation.height - row, rowStep), columns};
}

std::array<Plane, 3> yuvPlanes(const kvr_sqc_Image* image) {
  const auto columns = static_cast<int32_t>(roundUp<int64_t>(image->width, 2));
  const auto rows = static_cast<int32_t>(layoutOf(image->format).storedRows(0, image->height));
  const auto planeOf = [&](const SampleGrid& grid) {
    // A width of 5 gives 6 luma columns, but a pitch of 5 with a step of 1 stores only 5 of them.
    const auto stored = static_cast<int32_t>(std::min<ptrdiff_t>(columns >> grid.shiftX, grid.pitch / grid.step));
    return Plane{grid, columns >> grid.shiftX, rows >> grid.shiftY, stored};
  };
  const YuvGrids grids = yuvGridsOf(image, image->format);
  const bool vFirst = kvr_sqc_Image_isYvuSemiplanar(image->format);
  return {planeOf(grids.y), planeOf(vFirst ? grids.v : grids.u), planeOf(vFirst ? grids.u : grids.v)};
}

Line::Line(const Plane& plane, ImageRotation rotation, int32_t x, int32_t y, int32_t count) {
  // After a quarter turn a frame row runs down a plane column, so `x` counts rows and `y` counts
  // columns.
  const bool vertical = swapsAxes(rotation);
  int32_t column = vertical ? y : x, row = vertical ? x : y;
  if (mirrorsColumns(rotation)) column = plane.columns - 1 - column;
  if (mirrorsRows(rotation)) row = plane.rows - 1 - row;

  const int32_t along = vertical ? row : column, length = vertical ? plane.rows : plane.storedColumns;
  const int32_t across = vertical ? column : row, breadth = vertical ? plane.storedColumns : plane.rows;
  const bool backwards = vertical ? mirrorsRows(rotation) : mirrorsColumns(rotation);
  // Keeps the indexes whose position falls inside the plane. With 6 columns of which 5 are stored,
  // a mirrored line from x = 0 starts at position 5, so begin_ is 1 and the spare column is
  // skipped.
  begin_ = std::max(backwards ? along - length + 1 : -along, 0);
  end_ = across >= 0 && across < breadth ? std::min(backwards ? along + 1 : length - along, count) : 0;
  // An empty line keeps its null address, which forEach never passes on.
  if (begin_ >= end_) return;

  const auto offsetOf = [&](ptrdiff_t index) {
    const ptrdiff_t position = backwards ? along - index : along + index;
    return vertical ? position * plane.pitch + plane.offset(across) : across * plane.pitch + plane.offset(position);
  };
  first_ = plane.base + offsetOf(begin_);
  // Neighbours may lie at two alternating distances, so two steps are measured, starting at begin_
  // to get the phase right. Offsets 0, 1, 4 give a first step of 1 and a pair step of 4, and
  // forEach then moves by 1, 3, 1, 3.
  firstStep_ = offsetOf(begin_ + 1) - offsetOf(begin_);
  pairStep_ = offsetOf(begin_ + 2) - offsetOf(begin_);
}

ChromaGrid::ChromaGrid(const kvr_sqc_ResampleJob& job)
    : rotation(job.rotation), left(job.rect.left), lastRow(job.rect.bottom - 1) {
  const bool is420 = layoutOf(job.destination->format).granuleShiftY != 0;
  sharedRows = is420 || swapsAxes(rotation);
  repeatShift = !is420 && swapsAxes(rotation);
  chromaCount = divideUp(widthOf(job.rect), 2);
  // For a width of 5 there are 3 chroma values. Luma grows to 6 where columns share chroma; in the
  // repeated case it stays 5, and sample 4 takes value 2.
  lumaCount = repeatShift ? widthOf(job.rect) : 2 * chromaCount;
}

Line ChromaGrid::chromaLine(const Plane& plane, int32_t y, int32_t shift) const {
  const int32_t line = sharedRows ? y / 2 : y;
  return repeatShift ? Line(plane, rotation, left, line, lumaCount)
                     : Line(plane, rotation, left / 2 + shift, line, chromaCount);
}

RectInt32 frameOf(int32_t width, int32_t height, ImageRotation rotation) {
  return swapsAxes(rotation) ? RectInt32{0, 0, height, width} : RectInt32{0, 0, width, height};
}

void widenThinRect(RectInt32& rect, const RectInt32& frame, ImageRotation rotation, ImageAlignKind alignKind) {
  const int32_t columns = alignKind == kImageAlignTwoColumns || alignKind == kImageAlignTwoColumnsAlternate ? 2 : 1;
  const int32_t rows = alignKind == kImageAlignTwoRows || alignKind == kImageAlignTwoRowsAlternate ? 2 : 1;
  // The least size is given in destination columns and rows, so it turns with the frame: two
  // columns become two frame rows after a quarter turn.
  const RectInt32 least = frameOf(columns, rows, rotation);
  // Only the far edge moves, and not past the frame, so a rectangle at the last column stays thin.
  // The 64-bit `begin` keeps the sums from overflowing.
  const auto widen = [](int64_t begin, int32_t& end, int32_t length, int32_t limit) {
    if (end - begin < length) end = static_cast<int32_t>(std::min<int64_t>(begin + length, limit));
  };
  widen(rect.left, rect.right, least.right, frame.right);
  widen(rect.top, rect.bottom, least.bottom, frame.bottom);
}

RectInt32 drawingRect(const kvr_sqc_ResampleJob& job, const RectInt32& wanted, ImageAlignKind alignKind) {
  const RectInt32 frame = frameOf(job.destination->width, job.destination->height, job.rotation);
  RectInt32 rect = intersection(wanted, frame);
  // Emptiness is tested first because widening would turn an empty rectangle into at least one
  // pixel.
  if (!isEmpty(rect)) widenThinRect(rect, frame, job.rotation, alignKind);
  return rect;
}

bool suitsRoutine(const kvr_sqc_ResampleJob& job, ImageFormat format, bool dithers) {
  return !isEmpty(boundsOf(job.source)) && hasLayoutOf(job.source, format) &&
         hasLayoutOf(job.destination, dithers ? kFormatRgb565 : format) && (job.ditherState || !dithers);
}

}  // namespace resample
