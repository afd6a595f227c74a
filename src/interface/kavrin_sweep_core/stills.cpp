// Handing a still to the worker, on the application's thread.
#include "core/kvr_swp_allocation.h"
#include "interface/kavrin_sweep_core/instance.h"

using namespace capture;

namespace {

LibraryStatus addMotions(const Instance& self, WideShotStillRecord& still, const Panorama4SelectedFrame& frame) {
  KVR_TRY(kvr_swp_Panorama4Engine_getMotion(&self.panorama, &still.motion, &frame.motionId));
  KVR_TRY(kvr_swp_Panorama4Engine_getChainedMotion(&self.panorama, &still.keyframe_mvec, &frame.motionId));
  const double ratio = static_cast<double>(self.still_size.x) / self.preview_size.x;
  still.motion = engine::enlarged(still.motion, ratio);
  still.keyframe_mvec = engine::enlarged(still.keyframe_mvec, ratio);
  return kOk;
}

LibraryStatus enqueue(Instance& self, const WideShotStillRecord& still) {
  auto* record = kvr_swp_allocate<WideShotStillRecord>(&self.env);
  if (!record) return kErrorMemory;
  *record = still;
  // Until there is a layout, which only this thread can make, the worker takes nothing and a wait would never end.
  const auto put = self.layout_ready ? kvr_swp_LinkedBlockingQueue_put : kvr_swp_LinkedBlockingQueue_offer;
  if (!put(&self.still_queue, record)) return kErrorState | kvr_swp_release(&self.env, record);
  wakeWorker(self);
  return kOk;
}

LibraryStatus attachStill(Instance& self, const kavrin_ImageData* pixels, WideShotStillRecord still) {
  if (self.phase != Instance::Phase::kCapturing) return kErrorState;
  const Panorama4SelectedFrame* frame = kvr_swp_Panorama4_findSelectedFrame(&self.panorama, still.id);
  if (!frame || std::ranges::count(self.attached_ids, still.id) > 0) return kErrorGeneral;
  KVR_TRY(viewOf(&still.image, pixels, self.format, self.still_size));
  KVR_TRY(addMotions(self, still, *frame));
  still.faces = self.faces;

  KVR_TRY(kvr_swp_ArrayList_add(&self.attached_ids, &still.id));
  ScopeExit undo([&] { kvr_swp_ArrayList_resize(&self.attached_ids, self.attached_ids.size - 1); });
  KVR_TRY(enqueue(self, still));
  undo.dismiss();
  self.faces = {};
  return kOk;
}

}  // namespace

LibraryStatus kavrin_WideShot_attachStillImage(void** handle, const kavrin_ImageData* still, uint32_t id, const void*,
                                               kavrin_WideShotEraseCallback erase, void* user) {
  return withInstance(handle, still, [&](Instance& self) {
    return attachStill(self, still, {.id = id, .erase_callback = erase, .user = user});
  });
}
