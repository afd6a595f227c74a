// The sweep: it follows the camera through the preview frames and selects those at which a still is to be taken.
//
// Use: construct, write the settings, init, then addImage for each frame. It is also the motion engine's front. One
// thread owns it; its task worker touches only the preview canvas and what the tasks point to.
#pragma once

#include "panorama/canvas/binary_image.h"
#include "panorama/canvas/stitching/stitcher.h"
#include "panorama/engine/sweep/guide.h"
#include "panorama/engine/sweep/image_store.h"
#include "panorama/engine/sweep/still_spacing.h"
#include "panorama/engine/tracking/engine_front.h"

struct kvr_swp_Pel;

namespace engine {
struct SweepWorker;
}

enum Panorama4Flags : uint32_t {
  kSweepOwnPreview = 0x1,  // Stitch the selected frames into the sweep's own preview canvas.
  kSweepReserved = 0x2,
  kSweepShrinkFrames = 0x4,         // Keep reduced copies for that canvas. Without it the callbacks serve the frames.
  kSweepEraseRedundant = 0x8,       // Drop the frames that add nothing to it.
  kSweepIncrementalPreview = 0x10,  // Read out only what has changed.
  kSweepRecentre = 0x20,            // The base motion centres the panorama on the selected frames...
  kSweepLevelTilt = 0x40,           // ...and on a cylinder also removes their mean tilt...
  kSweepLevelRoll = 0x80,           // ...and roll.
  kSweepSkipEngineEnd = 0x100,
  kSweepColourCorrection = 0x800,
  kSweepUseInitialMotion = 0x1000,
  kSweepReportMoving = 0x2000,  // Tell the engine when the camera moves, so that it makes no key frames then.
  kSweepFixedPreviewOrigin = 0x4000,
};

// What a frame leaves in `status`, together with the engine's Panorama4EngineStatus bits.
enum Panorama4Status : uint32_t {
  kSweepPositionReached = 0x10000,
  kSweepStillRequested = 0x20000,
  kSweepTooFast = 0x40000,  // Or not steady enough for the position that it has reached.
};

inline constexpr int32_t kNoStill = -1;

struct Panorama4SelectedFrame {
  uint32_t id;
  Panorama4EngineMotionId motionId;
  Panorama4EraseFlag eraseFlag;
  bool stillRequested;
};

struct Panorama4ProgressCallback {
  void* user;
  void (*report)(void* user, int32_t progress);  // Q15.
};

// The part of the preview canvas that a read-out shows.
struct Panorama4PreviewWindow {
  RectInt32 rect;
  int32_t scale;  // Canvas pixels for each pixel of the image.
};

struct kvr_swp_Panorama4 : kvr_swp_Panorama4Engine {
  // Settings that init reads.
  uint32_t flags = kSweepOwnPreview | kSweepReserved | kSweepIncrementalPreview;
  int32_t cellSide = 32;
  Panorama4ProjectionType projectionType = kProjectionCylindrical;
  Panorama4AlphaMode alphaMode = kAlphaQuadratic;
  int32_t shrinkRatio;  // From the frames to the canvas's copies. Unless it is positive, init chooses it...
  int32_t shrinkTarget = 320 * 240;  // ...so that they have at least this many pixels.
  Panorama4ImageCallbacks imageCallbacks;
  Panorama4EngineGuideMode engineGuideMode;
  Panorama4GuideMode guideMode = Panorama4GuideMode::kNone;
  std::array<int32_t, 2> guideParameters = {-1, -1};
  double guideReachRatio = 0.1;

  // Settings that may change between frames.
  engine::StillSpacing spacing;
  int32_t motionlessThreshold = kQ15One;  // Both in Q15 of speedSide per four frames.
  int32_t tooFastThreshold = kQ15One;
  int32_t speedSide;  // In pixels: the frame's side along the sweep, which a turn crosses. 0 for the longer side.
  Matrix3 initialRotation = kIdentityMatrix;
  kvr_swp_Mvec8Real initialMotion = kIdentityMotion;
  Panorama4ProgressCallback progress;
  kvr_swp_Pel* workQueue;  // Lent to the final image maker. May be null.
  // Asked with a frame's motion before the frame is selected; false keeps it from being selected. Null allows all.
  bool (*allowsStill)(void* context, const kvr_swp_Mvec8Real* motion);
  void* allowsStillContext;

  // Set by init.
  int32_t frameWidth, frameHeight;
  ImageFormat format;
  int32_t rotation;  // Of the output, in degrees.

  // What the frames have left.
  uint32_t status;
  int32_t frameCounter;
  bool ended;
  kvr_swp_Mvec8Real previousOutput;
  engine::SpeedRing shifts;
  kvr_swp_Panorama4Guide guide;
  uint32_t nextStillId;
  kvr_swp_List<Panorama4SelectedFrame> selected;
  kvr_swp_List<kvr_swp_Mvec8Real> loadedMotions;  // Entry i replaces the engine's motion of selected frame i.
  kvr_swp_Panorama4ImageListManager fullImages, previewImages;

  // The sweep's own preview.
  kvr_swp_Panorama4Image canvas;
  kvr_swp_Panorama4Stitcher stitcher;
  kvr_swp_Panorama4BinaryImage shownCells, shownRows;
  Panorama4PreviewWindow lastWindow;
  bool atPosition;                         // Colours the outline of the current frame.
  int32_t pendingStitchId;                 // Selected by one frame, stitched by the next.
  std::atomic<int32_t> redrawnGeneration;  // The worker reads it, to skip redraws that are out of date.
  uint32_t eraseCounter;

  engine::SweepWorker* worker;
  int32_t pendingTaskCount;
};

inline engine::Camera cameraOf(const kvr_swp_Panorama4& self) {
  return {self.frameWidth, self.frameHeight, self.param.angleOfView};
}

LibraryStatus kvr_swp_construct_Panorama4(kvr_swp_Panorama4* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4(kvr_swp_Panorama4* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4);

// Starts a new sweep, and the task worker unless queues have been set. The angle of view is diagonal, in degrees.
// kErrorUnsupported for a format that kvr_swp_Image_toYUint8Shrink does not reduce. After a failure every frame gives
// kErrorState.
LibraryStatus kvr_swp_Panorama4_init(kvr_swp_Panorama4* self, int32_t width, int32_t height, ImageFormat format,
                                     Panorama4EngineVersion engineVersion, int32_t rotation, double angleOfView);
LibraryStatus kvr_swp_Panorama4_memClear(kvr_swp_Panorama4* self);

// Measures a frame of the size and format given to init. `state` brings the caller's wish: positive to select the
// frame, negative to do so only if the engine asks, and 0 to leave it to the sweep. It returns with the id of the still
// to take now, or kNoStill. The frame need not outlive the call.
LibraryStatus kvr_swp_Panorama4_addImage(kvr_swp_Panorama4* self, const kvr_swp_Image* frame, int32_t* state);

// Null for an id that is not selected. The entry holds until the next frame.
Panorama4SelectedFrame* kvr_swp_Panorama4_findSelectedFrame(const kvr_swp_Panorama4* self, uint32_t id);
// Takes back the last selection, whose id is then given out again; any other id gives kErrorUnsupported. An engine that
// keeps nothing of its own for a still adds kErrorState.
LibraryStatus kvr_swp_Panorama4_eraseImage(kvr_swp_Panorama4* self, uint32_t id);
// Whether the engine's guide has no target left to capture. False without such a guide.
LibraryStatus kvr_swp_Panorama4_isEnd(const kvr_swp_Panorama4* self, bool* end);

// The callbacks serve the full images from the next init on.
LibraryStatus kvr_swp_Panorama4_setCallback(kvr_swp_Panorama4* self, const Panorama4ImageCallbacks* callbacks);
LibraryStatus kvr_swp_Panorama4_setAngleOfViewDegree(kvr_swp_Panorama4* self, double angleOfView);
LibraryStatus kvr_swp_Panorama4_getAngleOfViewDegree(const kvr_swp_Panorama4* self, double* angleOfView);
LibraryStatus kvr_swp_Panorama4_setInitialRotationMatrix(kvr_swp_Panorama4* self, const Matrix3& rotation);
LibraryStatus kvr_swp_Panorama4_setScene(kvr_swp_Panorama4* self, int32_t scene);
inline constexpr auto kvr_swp_Panorama4_setSensorRotationMatrix = kvr_swp_Panorama4Engine_setSensorRotationMatrix;

// Sends the tasks to a worker of the caller's, who keeps the queues and must let it finish before an image is erased
// and before the sweep is cleared.
LibraryStatus kvr_swp_Panorama4_setMTTaskQueue(kvr_swp_Panorama4* self, kvr_swp_LinkedBlockingQueue* taskQueue,
                                               kvr_swp_LinkedBlockingQueue* resultQueue);
// Applies the results of the tasks that are done.
LibraryStatus kvr_swp_Panorama4_drainResults(kvr_swp_Panorama4* self);
// Ends the sweep's own worker once every task has been run and every result applied.
LibraryStatus kvr_swp_Panorama4_stopWorker(kvr_swp_Panorama4* self);
