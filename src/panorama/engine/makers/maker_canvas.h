// What the two image makers share: a canvas with its stitcher, and the image in which it is shown.
#pragma once

#include "panorama/canvas/stitching/stitcher.h"
#include "panorama/canvas/tiles/read_out.h"

namespace engine {

struct MakerCanvas {
  static constexpr int32_t kAutomaticCellSide = -1;

  // The owner's to set before init.
  bool windowMode;                        // The cells lie in the output image, which is drawn in place.
  int32_t cellSide = kAutomaticCellSide;  // Once chosen, it stays for later inits.
  int32_t reduction = 1;                  // Frame pixels per canvas pixel.
  Panorama4StitchRenderMode renderMode = kStitchImmediate;
  Panorama4AlphaMode alphaMode = kAlphaMiddleLine;
  Panorama4SamplingMode samplingMode = kSamplingBilinear;
  double longitudeCentre = 0;  // Radians: what the window is laid out around (kvr_swp_Panorama4ProjectorCylindrical).

  kvr_swp_Image* outputImage;
  RectInt32 sourceRect;  // The part of the output image that a copy fills; empty for all of it.
  RectInt32 outputRect;  // Its left and top are the canvas pixel at the image's origin. Empty while there is none.

  // Set by init.
  int32_t width, height;  // Of the frames.
  ImageFormat format;
  Panorama4ProjectionType projectionType;
  int32_t rotation;   // Degrees.
  double fovDegrees;  // Diagonal.

  kvr_swp_Panorama4Image canvas;
  kvr_swp_Panorama4Stitcher stitcher;
  kvr_swp_Env* env;
};

LibraryStatus constructCanvas(MakerCanvas* maker, kvr_swp_Env* env);
LibraryStatus destructCanvas(MakerCanvas* maker);

// The side of the cells that init chooses for frames of this size, reduced so.
int32_t automaticCellSide(int32_t width, int32_t height, int32_t reduction, int32_t largestCellSide);

// Takes the frames' description and makes an empty canvas for them. An automatic cell is about a tenth of the reduced
// frame, up to `largestCellSide`.
LibraryStatus initCanvas(MakerCanvas* maker, int32_t width, int32_t height, ImageFormat format,
                         Panorama4ProjectionType projectionType, int32_t rotation, double fovDegrees,
                         int32_t largestCellSide);

// Lays a window-mode canvas over the output image, and keeps the stitcher inside it. `blank` fills the image black.
LibraryStatus layOverOutput(MakerCanvas* maker, PointInt32 origin, bool blank);

LibraryStatus setOutputImage(MakerCanvas* maker, kvr_swp_Image* image);
// Null clears a rectangle.
LibraryStatus setOutputParam(MakerCanvas* maker, const RectInt32* sourceRect, const RectInt32* outputRect);

constexpr PointInt32 outputOrigin(const MakerCanvas* maker) { return {maker->outputRect.left, maker->outputRect.top}; }

// Copies the canvas into the output image, sparing the cells and rows that the optional maps mark.
LibraryStatus copyToOutput(MakerCanvas* maker, const kvr_swp_Panorama4BinaryImage* skipCells = nullptr,
                           const kvr_swp_Panorama4BinaryImage* skipRows = nullptr);

// In the output image's pixels. kErrorUnsupported without an output rectangle.
LibraryStatus getBoundingRect(MakerCanvas* maker, RectInt32* rect);
LibraryStatus getClippingRect(MakerCanvas* maker, RectInt32* rect);

}  // namespace engine
