// Decides, corner by corner, how strongly a new frame covers the frames that a cell already shows.
#pragma once

#include "core/point.h"
#include "image/kvr_swp_image.h"

enum Panorama4AlphaMode : int32_t {
  kAlphaMiddleLine,  // By the distance to the line halfway between the two frames' centres.
  kAlphaLinear,      // By how much nearer to its centre the corner lies in the new frame.
  kAlphaQuadratic,
  kAlphaConstant,  // Half and half.
  kAlphaWeightImage,
};

struct kvr_swp_Panorama4AlphaValueCalculator {
  int32_t width, height;  // Of the frames.
  Panorama4AlphaMode mode;
  int32_t scaleX, scaleY;            // Q18 reciprocals of the size.
  const kvr_swp_Image* weightImage;  // Optional, borrowed, UINT8, centred on the frame. A byte is the alpha plus 128.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4AlphaValueCalculator(kvr_swp_Panorama4AlphaValueCalculator* calculator,
                                                              kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4AlphaValueCalculator(kvr_swp_Panorama4AlphaValueCalculator* calculator);

LibraryStatus kvr_swp_Panorama4AlphaValueCalculator_init(kvr_swp_Panorama4AlphaValueCalculator* calculator,
                                                         int32_t width, int32_t height, Panorama4AlphaMode mode);

// Both offsets are Q15 pixels from the frame's centre to the corner: one in the frame, the other on the canvas.
// `state` is the cell's state of that corner, which passes to the new frame where that shows.
LibraryStatus kvr_swp_Panorama4AlphaValueCalculator_calc(const kvr_swp_Panorama4AlphaValueCalculator* calculator,
                                                         int32_t* alpha, PointInt32* state, PointInt32 frameOffset,
                                                         PointInt32 canvasOffset);
