// Planes as the resampling kernels see them: the layout, the rotation and the edges are all absorbed here.
#pragma once

#include <array>

#include "image/resample/kvr_sqc_resample_job.h"
#include "image/sample_grid.h"

namespace resample {

// The formats that share a routine.
enum class Family { kUnsupported, kGrey, kRgb565, kThreeBytes, kFourBytes, kSubsampled };

Family familyOf(ImageFormat format);

// Whole packed pixels, or one component of a YUV image.
struct Plane : SampleGrid {
  int32_t columns, rows;  // With the spare line of an odd size, which a rotation mirrors as well.
  int32_t storedColumns;  // Fewer than `columns` when the pitch has no room for the spare one.
};

Plane packedPlane(const kvr_sqc_Image* image);
// Null `base` when the decimation does not fit the image.
Plane decimatedPlane(const kvr_sqc_Image* image, ImageRotation rotation, const kvr_sqc_Decimation& decimation);
// Luma and the two chromas; a semi-planar pair keeps its memory order.
std::array<Plane, 3> yuvPlanes(const kvr_sqc_Image* image);

// The destination's samples under part of a frame row, cut at the plane's edges.
class Line {
 public:
  // `x` and `y` count the plane's own samples.
  Line(const Plane& plane, ImageRotation rotation, int32_t x, int32_t y, int32_t count);

  // Calls `write(address, index)` for each sample that exists, in order.
  template <class Write>
  void forEach(Write write) const {
    const Line line = *this;  // Byte stores could alias the members, but not this copy.
    ptrdiff_t offset = 0, step = line.firstStep_;
    for (int32_t index = line.begin_; index < line.end_; ++index) {
      write(line.first_ + offset, index);
      offset += step;
      step = line.pairStep_ - step;
    }
  }

 private:
  uint8_t* first_ = nullptr;
  ptrdiff_t firstStep_ = 0, pairStep_ = 0;
  int32_t begin_ = 0, end_ = 0;
};

// How the rows of a job's rectangle fall on the chroma groups of a YUV destination.
struct ChromaGrid {
  explicit ChromaGrid(const kvr_sqc_ResampleJob& job);

  // Whether frame row `y` ends the rectangle on the first row of a pair, whose luma the second row then repeats.
  bool needsPartner(int32_t y) const { return sharedRows && y == lastRow && y % 2 == 0; }
  // Of two frame rows that share their chroma, the later one supplies it.
  bool suppliesChroma(int32_t y) const { return !sharedRows || y == lastRow || y % 2 != 0; }

  // The chroma of frame row `y`, moved on by `shift` samples. Sample `index` holds value `index >> repeatShift`.
  Line chromaLine(const Plane& plane, int32_t y, int32_t shift = 0) const;

  ImageRotation rotation;
  int32_t left, lastRow;
  bool sharedRows;      // Two frame rows share a chroma line.
  int32_t repeatShift;  // 1 where each frame column has a chroma sample: 4:2:2 after a quarter turn.
  int32_t lumaCount;    // Per frame row; the rectangle's width, made even where columns share chroma.
  int32_t chromaCount;  // One value per two frame columns.
};

// The frame over a destination.
RectInt32 frameOf(int32_t width, int32_t height, ImageRotation rotation);
void widenThinRect(RectInt32& rect, const RectInt32& frame, ImageRotation rotation, ImageAlignKind alignKind);
// The wanted rectangle, cut to the job's frame and then, unless nothing is left, widened.
RectInt32 drawingRect(const kvr_sqc_ResampleJob& job, const RectInt32& wanted, ImageAlignKind alignKind);

// The owner's count of valid pixels, kept within the image's.
constexpr int32_t validExtent(int32_t claimed, int32_t size) { return claimed > 0 ? std::min(claimed, size) : size; }

// Whether the job's images have the planes that a routine for `format` reads and writes.
bool suitsRoutine(const kvr_sqc_ResampleJob& job, ImageFormat format, bool dithers);

}  // namespace resample
