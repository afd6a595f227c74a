// Building a capture, starting and ending it, and taking it down.
#include "core/kvr_swp_allocation.h"
#include "core/scope.h"
#include "image/kvr_swp_image_data.h"
#include "interface/kavrin_sweep_core/instance.h"

using namespace capture;

namespace {

using Phase = Instance::Phase;

constexpr int32_t kStillQueueCapacity = 128;
constexpr int32_t kAlignerCoarseRadius = kQ15One / 16;

void constructParts(Instance& self) {
  kvr_swp_Env* env = &self.env;
  kvr_swp_construct_Panorama4(&self.panorama, env);
  kvr_swp_construct_Panorama4ImageMaker(&self.preview_maker, env);
  kvr_swp_construct_List(&self.replay_images, env);
  kvr_swp_construct_List(&self.replay_mvecs, env);
  kvr_swp_construct_List(&self.attached_ids, env);
  kvr_swp_construct_Lock(&self.lock, env);
  kvr_swp_construct_LinkedBlockingQueue(&self.still_queue, env);
  kvr_swp_construct_Lock(&self.wake_lock, env);
  kvr_swp_construct_Condition(&self.wake, env);
  kvr_swp_construct_Thread(&self.worker_thread, env);
  kvr_swp_construct_MotionEstimator(&self.still_aligner, env);
  kvr_swp_construct_Panorama4CorrespondenceManager(&self.correspondence, env);
  kvr_swp_construct_Panorama4ImageMaker2(&self.final_maker, env);
  kvr_swp_construct_List(&self.still_list, env);
  kvr_swp_construct_Pel(&self.pel, env);
}

// Writes one byte of each page that holds the image's pixels, with the value it has.
void writeEachPage(const kvr_swp_Image& image) {
  constexpr uintptr_t kPageBytes = 4096;
  const FormatLayout& layout = layoutOf(image.format);
  for (int index = 0; index < layout.planeCount; ++index) {
    const PlaneLayout& plane = layout.plane[index];
    for (int32_t y = 0; y < plane.rows(image.height); ++y) {
      volatile uint8_t* const row = rowOf(&image, y, index);
      const uintptr_t first = reinterpret_cast<uintptr_t>(row);
      for (uintptr_t at = first; at < first + plane.rowBytes(image.width); at = (at | (kPageBytes - 1)) + 1) {
        row[at - first] = row[at - first];
      }
    }
  }
}

// The worker is not running. What goes wrong here shows in the heap, whose status is returned.
LibraryStatus destructParts(Instance& self) {
  kvr_swp_destruct_Pel(&self.pel);
  kvr_swp_destruct_ArrayList(&self.still_list);
  kvr_swp_destruct_Panorama4ImageMaker2(&self.final_maker);
  kvr_swp_destruct_Panorama4CorrespondenceManager(&self.correspondence);
  kvr_swp_destruct_MotionEstimator(&self.still_aligner);
  kvr_swp_destruct_Thread(&self.worker_thread);
  kvr_swp_destruct_Condition(&self.wake);
  kvr_swp_destruct_Lock(&self.wake_lock);
  kvr_swp_destruct_LinkedBlockingQueue(&self.still_queue);
  kvr_swp_destruct_Lock(&self.lock);
  while (WideShotKeptFrame* frame = self.kept_frames) {
    self.kept_frames = frame->next;
    kvr_swp_destruct_Image(&frame->image);
    kvr_swp_release(&self.env, frame);
  }
  for (kvr_swp_Image& image : self.replay_images) kvr_swp_destruct_Image(&image);
  kvr_swp_destruct_ArrayList(&self.attached_ids);
  kvr_swp_destruct_ArrayList(&self.replay_mvecs);
  kvr_swp_destruct_ArrayList(&self.replay_images);
  kvr_swp_destruct_Panorama4ImageMaker(&self.preview_maker);
  kvr_swp_destruct_Panorama4(&self.panorama);
  return kvr_swp_destruct_Env(&self.env);
}

LibraryStatus takeParameters(Instance& self, const kavrin_WideShotParam& param) {
  self.format = kvr_swp_Image_getImageFormat(param.format);
  self.preview_size = {param.preview_width, param.preview_height};
  self.still_size = {param.still_width, param.still_height};
  self.preview_shrink_ratio = param.preview_shrink_ratio;
  self.angle_of_view_degree = param.angle_of_view_degree;
  const PointReal viewAngles = calcViewAngles(self.preview_size, param.angle_of_view_degree);
  self.h_view_angle = viewAngles.x;
  self.v_view_angle = viewAngles.y;
  self.output_rotation = param.output_rotation;
  self.draw_cur_image = param.draw_cur_image;
  self.use_threshold = param.use_threshold;
  self.far_threshold = param.far_threshold;
  self.direction = param.direction;
  KVR_TRY(viewOf(&self.preview_image, &param.preview_image, self.format, sizeOf(param.preview_image)));
  return viewOf(&self.dst_image, &param.dst_image, self.format, sizeOf(param.dst_image));
}

// The sweep only tracks and selects: the preview maker does the drawing.
LibraryStatus initSweep(Instance& self) {
  kvr_swp_Panorama4& sweep = self.panorama;
  sweep.flags = kSweepFixedPreviewOrigin;
  sweep.alphaMode = kAlphaMiddleLine;
  sweep.projectionType = kProjectionCylindricalPreview;
  sweep.allowsStill = allowsStill;
  sweep.allowsStillContext = &self;
  return kvr_swp_Panorama4_init(&sweep, self.preview_size.x, self.preview_size.y, self.format,
                                Panorama4EngineVersion::kVersion1, self.output_rotation, self.angle_of_view_degree);
}

LibraryStatus initStillAligner(Instance& self) {
  kvr_swp_MotionEstimator& aligner = self.still_aligner;
  aligner.levelSolverType = MILsmType::kRestrainedHomography;
  aligner.fitMethod = MotionEstimatorFitMethod::kRobust;
  aligner.coarseMode = MotionEstimatorCoarseMode::kSkip;
  aligner.chainCoarseSearch = false;
  aligner.coarseRadius = kAlignerCoarseRadius;
  aligner.normalizeLevel0 = false;
  aligner.rebuildBasePyramid = true;
  aligner.viewAngle = self.angle_of_view_degree;
  const LibraryStatus status = kvr_swp_MotionEstimator_init(&aligner, self.still_size.x, self.still_size.y);
  if (status == kOk) self.kept_frame_size = sizeOf(aligner.basePyramid[0]);
  // Stills that are too small for a pyramid go without alignment.
  return status == kErrorArgument ? kOk : status;
}

// The panorama is rendered all the same if the work queue does not start. The still worker takes part in the loops that
// it waits for, and the application's thread waits in end, so the queue has a worker for each other processor that the
// process may use: a worker for every processor would leave the still worker asleep while its own loop waits behind a
// task, or while its last items wait for a core, and so a core of a phone's two idle through much of the end. One
// worker stays on a single processor, so that the tasks begun beside the still worker's own steps go on without it.
void startWorkQueue(Instance& self) {
  const int32_t processors = kvr_swp_Syscall_getNumberOfProcessors(&self.env);
  self.pel.params.callerTakesPart = true;
  self.pel.params.numberOfWorkers = std::clamp(processors, 2, kvr_swp_Pel::kMaxWorkers + 1);
  if (kvr_swp_Pel_init(&self.pel) == kOk) self.final_maker.workQueue = &self.pel;
}

LibraryStatus initParts(Instance& self, const kavrin_WideShotParam& param, int32_t bufferSize) {
  KVR_TRY(takeParameters(self, param));
  KVR_TRY(initSweep(self));
  KVR_TRY(initStillAligner(self));
  KVR_TRY(kvr_swp_LinkedBlockingQueue_init(&self.still_queue, kStillQueueCapacity));
  KVR_TRY(kvr_swp_Lock_init(&self.wake_lock, kvr_swp_kReentrantLock));
  KVR_TRY(kvr_swp_Condition_init(&self.wake, &self.wake_lock));
  KVR_TRY(kvr_swp_Lock_init(&self.lock, kvr_swp_kReentrantLock));
  self.final_maker.flags |= kMakerDeferred | kMakerIncremental;
  self.final_maker.sideBySideStills = stillsSideBySide(param, bufferSize);
  startWorkQueue(self);
  return kOk;
}

// An earlier initialize built a capture in this buffer, and no finalize has taken it down: its block is live and its
// heap lies behind it. Clearing the buffer would pull the memory from under the capture's threads.
bool holdsLiveCapture(const void* buffer, int32_t size) {
  const auto& instance = *static_cast<const Instance*>(buffer);
  const uintptr_t heapStart = reinterpret_cast<uintptr_t>(buffer) + Instance::kSize;
  const uintptr_t firstHeader = instance.env.firstHeader;
  return isLive(instance) && firstHeader >= heapStart &&
         firstHeader - heapStart < static_cast<uintptr_t>(size - Instance::kSize);
}

LibraryStatus start(Instance& self) {
  if (self.phase != Phase::kBuilt) return kErrorState;
  if (rotateDirection(self.direction, self.output_rotation) == kNoDirection) return kErrorArgument;
  self.panorama.spacing = engine::StillSpacing::fromThresholds(self.use_threshold, self.far_threshold);
  self.panorama.param.useSensorThreshold = static_cast<int32_t>(self.use_sensor_threshold);
  if (!isOpen(self.direction)) KVR_TRY(setupStitching(self));

  self.worker_flags = kWorkerRun;
  KVR_TRY(kvr_swp_Thread_start(&self.worker_thread, workerMain, &self));
  self.phase = Phase::kCapturing;
  return kOk;
}

LibraryStatus joinWorker(Instance& self) {
  self.worker_flags |= kWorkerEndRequested;
  wakeWorker(self);
  return kvr_swp_Thread_join(&self.worker_thread);
}

LibraryStatus end(Instance& self) {
  if (self.phase == Phase::kBuilt) return kErrorState;
  if (std::exchange(self.phase, Phase::kEnded) == Phase::kEnded) return self.end_status;
  if (isOpen(self.direction)) self.direction = KAVRIN_DIRECTION_UP;
  self.end_status = self.layout_ready ? kOk : setupStitching(self);
  return self.end_status |= joinWorker(self);
}

}  // namespace

LibraryStatus capture::viewOf(kvr_swp_Image* view, const kavrin_ImageData* data, ImageFormat format, PointInt32 size) {
  if (sizeOf(*data) != size || !data->plane[0]) return kErrorArgument;
  kvr_swp_construct_Image(view, nullptr);
  KVR_TRY(kvr_swp_IF_initImage(view, data, format));
  return hasPlanes(view) ? kOk : kErrorArgument;
}

const char* kavrin_WideShot_getVersion() { return "Kavrin Wide Shot Ver.1.0.0 2017/06/12"; }

int32_t kavrin_WideShot_isEnablePanorama360() { return 0; }

LibraryStatus kavrin_WideShot_initialize(void** handle, void* buffer, int32_t size, const kavrin_WideShotParam* param) {
  if (!handle || !capture::canBuild(param)) return kErrorArgument;
  const bool usable = buffer && size >= Instance::kSize && reinterpret_cast<uintptr_t>(buffer) % alignof(Instance) == 0;
  if (usable && holdsLiveCapture(buffer, size)) return kErrorState;
  *handle = nullptr;
  // Below what getBufferSize gives, stills would go missing where the heap runs out.
  if (!usable || size < int64_t{kavrin_WideShot_getBufferSize(param)}) return kErrorSystem;

  // Each page of the buffer is written here once, so that no preview frame waits while the system supplies one.
  std::memset(buffer, 0, static_cast<size_t>(size));
  Instance& self = *new (buffer) Instance();
  // A block that failed to build is dead, as finalize leaves one, so that the buffer can be built on again.
  ScopeExit clear([buffer] { std::memset(buffer, 0, Instance::kSize); });
  if (failed(kvr_swp_construct_Env(&self.env, static_cast<std::byte*>(buffer) + Instance::kSize,
                                   size - Instance::kSize))) {
    return kErrorSystem;
  }
  constructParts(self);
  if (const LibraryStatus status = initParts(self, *param, size); status != kOk) {
    destructParts(self);
    return status == kErrorArgument || status == kErrorUnsupported ? kErrorArgument : kErrorSystem;
  }
  // The same goes for the two images, which keep what they hold until the capture draws into them.
  for (const kvr_swp_Image* image : {&self.preview_image, &self.dst_image}) writeEachPage(*image);
  clear.dismiss();
  *handle = &self;
  return kOk;
}

LibraryStatus kavrin_WideShot_finalize(void** handle) {
  return withInstance(handle, true, [&](Instance& self) {
    if (self.phase == Phase::kCapturing) end(self);
    if (failed(destructParts(self))) return kErrorSystem;
    std::memset(std::exchange(*handle, nullptr), 0, Instance::kSize);
    return kOk;
  });
}

LibraryStatus kavrin_WideShot_start(void** handle) { return withInstance(handle, true, start); }

LibraryStatus kavrin_WideShot_end(void** handle) { return withInstance(handle, true, end); }
