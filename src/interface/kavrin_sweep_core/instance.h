// One capture. It lies at the head of the work buffer, and its heap covers the rest.
#pragma once

#include "concurrent/kvr_swp_linked_blocking_queue.h"
#include "concurrent/kvr_swp_pel.h"
#include "interface/kavrin_sweep_core/direction.h"
#include "panorama/engine/makers/final_maker.h"
#include "panorama/engine/makers/preview_maker.h"
#include "panorama/engine/sweep/sweep.h"

// The luma of a frame at which a still was asked for, for that still to be aligned to.
struct WideShotKeptFrame {
  int32_t id;
  kvr_swp_Image image;  // The worker releases it when the still has come.
  bool used;
  WideShotKeptFrame* next;
};

struct WideShotStillRecord {
  uint32_t id;
  kvr_swp_Image image;  // The caller's pixels.
  // From the first frame to the still's frame, in still pixels: as the engine has it, and as chained over its key
  // frames.
  kvr_swp_Mvec8Real motion;
  kvr_swp_Mvec8Real keyframe_mvec;
  kavrin_WideShotEraseCallback erase_callback;
  void* user;
  Panorama4Faces faces;
};

enum WideShotWorkerFlags : uint32_t { kWorkerRun = 0x2, kWorkerEndRequested = 0x8 };

struct kavrin_WideShotInstance {
  // A cleared block, such as finalize leaves, is dead.
  enum class Phase { kDead, kBuilt, kCapturing, kEnded };
  static constexpr int32_t kSize = 54640;  // Of its part of the work buffer.
  static constexpr int32_t kSensors = 2;

  kvr_swp_Env env;

  // Fixed by initialize. Sizes are a width and a height.
  ImageFormat format;
  PointInt32 preview_size, still_size;
  int32_t preview_shrink_ratio;
  double angle_of_view_degree;
  double h_view_angle, v_view_angle;  // In degrees.
  int32_t output_rotation;
  int32_t draw_cur_image;

  // Settings.
  uint32_t use_threshold, far_threshold, use_sensor_threshold;
  WideShotProjection projection = KAVRIN_PROJECTION_CYLINDRICAL;
  std::array<bool, kSensors> sensor_matrix_set;
  Panorama4Faces faces;  // Of the next still.

  // The application's thread.
  Phase phase = Phase::kBuilt;
  LibraryStatus end_status;
  WideShotDirection direction;
  kvr_swp_Image preview_image;
  kvr_swp_Panorama4 panorama;
  kvr_swp_Panorama4ImageMaker preview_maker;
  kvr_swp_List<kvr_swp_Image> replay_images;  // The frames at which stills were asked for before there was a layout.
  kvr_swp_List<kvr_swp_Mvec8Real> replay_mvecs;
  kvr_swp_List<uint32_t> attached_ids;
  std::array<kvr_swp_Mvec8Real, 2> target_mvec = {kIdentityMotion, kIdentityMotion};  // From the first frame.
  std::array<kvr_swp_Mvec8Real, 2> target_step_mvec = target_mvec;                    // From a still to the next.
  struct {
    PointInt32 centre;
    std::array<PointInt32, 2> targets;
  } guide_pos;                     // In the preview image.
  std::array<double, 2> coverage;  // The shares of the preview image that the two sides of a sweep have reached.
  // Along the sweep on the final canvas, in its pixels, as the layout sets it: where a frame's centre must lie for its
  // still to be drawn, the turn after which the coordinate along the sweep comes round again (0 on a plane), and where
  // the last frame's centre lay, counted on past that.
  struct {
    double first, last, period, centre;
  } reach;
  bool past_end;  // The last frame's centre lay beyond the reach.

  // Between the two threads.
  std::atomic<bool> layout_ready;  // Setting it hands what follows to the worker.
  std::atomic<uint32_t> worker_flags;
  kvr_swp_Lock lock;                            // Held while the final canvas is drawn or measured.
  std::atomic<WideShotKeptFrame*> kept_frames;  // Newest first. A node stays linked until finalize.
  PointInt32 kept_frame_size;                   // Zeros for stills that are too small to align.
  kvr_swp_LinkedBlockingQueue still_queue;
  kvr_swp_Lock wake_lock;
  kvr_swp_Condition wake;    // On wake_lock: a still is queued, the layout is ready, or the end is requested.
  int32_t poll_millis = 10;  // The longest that the idle worker waits on `wake` before it looks round.
  kvr_swp_Thread worker_thread;

  // The still worker.
  kvr_swp_Image dst_image;
  kvr_swp_Mvec8Real still_in_mvec;  // From the canvas to the first frame, in still pixels.
  kvr_swp_MotionEstimator still_aligner;
  kvr_swp_Panorama4CorrespondenceManager correspondence;
  kvr_swp_Panorama4ImageMaker2 final_maker;
  kvr_swp_List<WideShotStillRecord> still_list;  // Those in the store. Their pixels may be gone.
  kvr_swp_Pel pel;
};

static_assert(sizeof(kavrin_WideShotInstance) <= kavrin_WideShotInstance::kSize);

namespace capture {

using Instance = kavrin_WideShotInstance;

// False for a cleared block, and for bytes that no initialize has built, whose phase is most likely none of these.
inline bool isLive(const Instance& instance) {
  const Instance::Phase phase = instance.phase;
  return phase == Instance::Phase::kBuilt || phase == Instance::Phase::kCapturing || phase == Instance::Phase::kEnded;
}

// The frame of every public call: checks the handle and the call's own arguments, then runs `body(instance)`.
template <class Body>
LibraryStatus withInstance(void** handle, bool argumentsValid, Body body) {
  if (!handle) return kErrorArgument;
  if (!*handle || !isLive(*static_cast<const Instance*>(*handle))) return kErrorGeneral;
  if (!argumentsValid) return kErrorArgument;
  Instance& instance = *static_cast<Instance*>(*handle);
  if constexpr (std::is_void_v<decltype(body(instance))>) {
    body(instance);
    return kOk;
  } else {
    return body(instance);
  }
}

constexpr PointInt32 sizeOf(const auto& image) { return {image.width, image.height}; }

// A frame's size as it lies in the output images.
constexpr PointInt32 turned(PointInt32 size, int32_t rotation) {
  return isQuarterTurn(rotation) ? PointInt32{size.y, size.x} : size;
}

// sizes.cpp
bool isValid(const kavrin_WideShotParam* param);
// Also refuses sizes that no image can have.
bool canBuild(const kavrin_WideShotParam* param);
// How many stills the final maker may hold for the last two to be corrected side by side in a work buffer of this
// size, by the rule of getBufferSize; -1 for none.
int32_t stillsSideBySide(const kavrin_WideShotParam& param, int64_t bufferSize);
// Horizontal and vertical, in degrees.
PointReal calcViewAngles(PointInt32 frameSize, double angleOfViewDegree);

// life_cycle.cpp: a view of the caller's image; kErrorArgument unless it has the given size and all its planes.
LibraryStatus viewOf(kvr_swp_Image* view, const kavrin_ImageData* data, ImageFormat format, PointInt32 size);

// layout.cpp
Panorama4ProjectionType projectionTypeFor(const Instance& self, WideShotDirection outputDirection);
// Lays out both canvases for the instance's direction, which is not open, and sets layout_ready.
LibraryStatus setupStitching(Instance& self);

// reach.cpp, for a canvas's `window`, with the direction in the image. What a canvas for frames of that size is laid
// out around, in radians.
double longitudeCentreOf(const Instance& self, WideShotDirection direction, const RectInt32& window, PointInt32 frame);
// For the final canvas, once the final maker has its longitude centre.
void setReach(Instance& self, WideShotDirection direction, const RectInt32& window);
// For each frame, once its motion is known: sets past_end.
void followCentre(Instance& self, const kvr_swp_Mvec8Real& motion);
// The sweep's veto on stills beyond the end, for the instance.
bool allowsStill(void* instance, const kvr_swp_Mvec8Real* motion);
// How long, in still pixels, a panorama in this direction of the image can be with the default projection.
double drawableLength(const kavrin_WideShotParam& param, WideShotDirection direction);

// guidance.cpp. Motions lead from the first frame to the current one.
// The direction that an open one has turned out to be, or itself.
WideShotDirection resolvedDirection(Instance& self, const kvr_swp_Mvec8Real& motion);
// For a frame at which a still is asked for.
void advanceTargets(Instance& self, const kvr_swp_Mvec8Real& motion, int32_t stillId);
void updateGuidePositions(Instance& self, const kvr_swp_Mvec8Real& motion);
WideShotGuidance guidanceFor(const Instance& self, const kvr_swp_Mvec8Real& motion, LibraryStatus frameStatus,
                             int32_t stillId);

// still_worker.cpp: the thread's function, which returns the OR of the stills' failures.
LibraryStatus workerMain(void* instance);
// For the application's thread, once it has queued a still, made the layout or asked for the end.
void wakeWorker(Instance& self);

}  // namespace capture
