// What the two resamplers share: rotations, the drawing rectangle and the job that a per-format routine is given.
//
// All geometry is worked in the frame: the destination turned back by the rotation, so that x runs along source rows.
#pragma once

#include "image/kvr_sqc_image.h"

// Quarter turns counter-clockwise.
enum ImageRotation : uint32_t { kImageRotationNone, kImageRotationLeft, kImageRotationHalf, kImageRotationRight };

constexpr bool swapsAxes(ImageRotation rotation) { return rotation % 2 != 0; }

// The least that is drawn, in the destination's own axes. Without a kind it is one pixel.
enum ImageAlignKind : uint32_t {
  kImageAlignNone,
  kImageAlignTwoColumns,
  kImageAlignTwoRows,
  kImageAlignTwoColumnsAlternate,
  kImageAlignTwoRowsAlternate,
};

// How a decimating routine treats its steps. Any other mode takes them as they are.
inline constexpr uint32_t kPictureModeIgnoreSteps = 0;
inline constexpr uint32_t kPictureModeSecondField = 2;  // Starts one column in, or else one row in.

// One axis of the map from the source to the frame. Q15 in the expander and Q12 in the reducer.
struct kvr_sqc_ResampleAxis {
  int32_t scale;   // Frame pixels per source pixel; positive.
  int64_t offset;  // The frame position of the source's first edge.
  int32_t valid;   // How many leading source pixels hold data; from 1 to the source's size.
};

struct kvr_sqc_ResampleJob {
  const kvr_sqc_Image* destination;
  const kvr_sqc_Image* source;
  RectInt32 rect;  // In the frame.
  kvr_sqc_ResampleAxis x, y;
  ImageRotation rotation;
  int32_t dither;
  uint32_t* ditherState;
  uint32_t mode;
  uint32_t* accumulators;  // The reducer's line.
};

// Spreads the frame over every `columnStep`th column and `rowStep`th row of the destination's first width x height
// pixels.
struct kvr_sqc_Decimation {
  int32_t width, height;
  uint32_t mode;
  int32_t columnStep = 1, rowStep = 1;
};

using kvr_sqc_ResampleRoutine = LibraryStatus(const kvr_sqc_ResampleJob& job);
using kvr_sqc_DecimatingRoutine = LibraryStatus(const kvr_sqc_ResampleJob& job, const kvr_sqc_Decimation& decimation);
