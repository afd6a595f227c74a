// A canvas with its stitcher, for the tests of both halves of the stitcher.
#pragma once

#include "panorama/canvas/stitching/stitcher.h"
#include "support/pixels.h"
#include "support/placement.h"
#include "support/test_env.h"
#include "support/test_image.h"

// Builds a canvas and a stitcher that draws into it, either on buffers of the cells' own or on a
// window image. The constructor runs the whole set-up and keeps the first failure in status, so a
// test can check that before it stitches. Tests then pass frames through stitch and judge the
// outcome by counting the canvas's cells.
constexpr int32_t kSide = 16;
constexpr PointInt32 kFrameSize = {128, 96};
constexpr ImageFormat kFormat = kFormatYuv444Yuv;

inline TestImage flatFrame(uint8_t value) { return flatImage(value, kFrameSize, kFormat); }

struct StudioSettings {
  Panorama4StitchRenderMode renderMode = kStitchImmediate;
  Panorama4ProjectionType projection = kProjectionPerspective;
  int32_t reduction = 1;
  const TestImage* window = nullptr;  // Without one the cells have buffers of their own.
  PointInt32 windowOrigin = {};
  PointInt32 frameSize = kFrameSize;
  bool blanksWindow = true;  // Or the window keeps its pixels, and its cells start as never rendered.
};

struct Studio {
  using Cell = kvr_swp_Panorama4ImageCell;

  TestEnv env{8 << 20};
  Scoped<kvr_swp_Panorama4Image> canvas{&env};
  Scoped<kvr_swp_Panorama4Stitcher> stitcher{&env};
  // Has to stay the last member: its initializer calls init, which uses env, canvas and stitcher,
  // and members are constructed in the order of their declaration.
  LibraryStatus status;

  explicit Studio(const StudioSettings& settings = {}) : status(init(settings)) {}

  LibraryStatus init(const StudioSettings& settings) {
    // The names bind by position, so their order has to follow the members of StudioSettings.
    const auto& [renderMode, projection, reduction, window, origin, size, blanks] = settings;
    KVR_TRY(kvr_swp_Panorama4Image_init(&canvas, kSide, window ? window->format : kFormat, window != nullptr, 0));
    if (window) KVR_TRY(kvr_swp_Panorama4Image_setOutputImage(&canvas, window, origin.x, origin.y, blanks));
    stitcher.reduction = reduction;
    return kvr_swp_Panorama4Stitcher_init(&stitcher, projection, &canvas, size.x, size.y, renderMode, kAlphaMiddleLine,
                                          kSamplingBilinear, 0, SimulatedCamera().viewAngle);
  }

  LibraryStatus stitch(const kvr_swp_Image* frame, const kvr_swp_Mvec8Real& motion = kIdentityMotion) {
    // A null frame goes on with the last argument false, so callers can stitch without a frame.
    return kvr_swp_Panorama4Stitcher_stitch(&stitcher, frame, &motion, frame != nullptr);
  }

  template <class Predicate>
  int countCells(Predicate predicate) {
    int count = 0;
    canvas::forEachCell(&canvas, [&](Cell* cell) {
      count += predicate(*cell);
      return kOk;
    });
    return count;
  }

  int cells() {
    return countCells([](const Cell&) { return true; });
  }
  int cellsWithInfos() {
    return countCells([](const Cell& cell) { return cell.renderInfos != nullptr; });
  }
  // A full cell has 16 * 16 = 256 covered pixels; one with 255 is not counted.
  int fullCells() {
    return countCells([](const Cell& cell) { return cell.coveredCount == kSide * kSide; });
  }
};
