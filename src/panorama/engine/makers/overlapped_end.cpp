// Part of ImageMaker2 (panorama/engine/makers/final_maker.h): the overlapped end of incremental output. Once no still
// is to be attached, an output that renders a deferred still ("this one") corrects the still after it ("the next one")
// beside it, and the output after that only draws the next one. Three steps run in turn on the thread that calls
// output; the work beside each runs as side tasks on the owner's work queue, or on the calling thread where there is
// no queue or it refuses a task:
//
//   step                               the thread that calls output     beside it, on the work queue
//   1 correctThis                      bend this one; its colours;      this one's mesh, from its bend on
//                                      prepare its cuts
//   2 cutThisBesideTheNextsCorrections cut this one's seams             once this one's mesh is built: bend the next
//                                                                       one, then beside its mesh (to the end of 3)
//                                                                       its colours, and its cuts against the stills
//                                                                       before this one
//   3 drawThisBesideTheNextsCuts       protect the faces found in the   this one's cells drawn, from the first seam
//                                      next one if it is the last; cut  search on: those beyond the next one's reach
//                                      it against this one              first, then those within it, which where
//                                                                       its mask is final by then leave alone what
//                                                                       it will draw opaque
//
// Each step returns with the work beside it finished, but for the next one's mesh, which the end of step 3 waits for.
// The next one is drawn by the output after this one, with that mesh and mask, over this one's cells; so a cell that
// it draws opaque gets the same bytes whether this one was drawn there or not, and the time at which its mask is found
// final changes no byte. The next one's flags but colour correction must then be those of this one.
// This one's mesh is built before the next one's bend, which would move it. The deformer and the seam maker see the
// next one only from the step that needs it: its bend in step 2, its cuts against this one in step 3.

#include "panorama/engine/makers/overlapped_end.h"

#include "concurrent/kvr_swp_pel_side_task.h"

using namespace engine::final_maker;

namespace {

using Maker = kvr_swp_Panorama4ImageMaker2;

// With this few workers the drawing takes the processors from the cuts beside it, so what it leaves until they are made
// is work saved. With more, workers that would wait idle draw it beside them.
constexpr int32_t kMostWorkersToWaitForTheCuts = 2;

// Once no still is to come, the next still's corrections are the same now as at its own output, so they go on beside
// the seams of this one, and the next one's last cuts beside the drawing of this one. The three steps share this
// record: a side task's body must last until it is finished. This one's mesh is built from its bend to the next one's,
// and the next one's from the second step to the end.
struct BesideTheNext {
  BesideTheNext(Maker* maker, uint32_t makerFlags)
      : self(maker),
        flags(makerFlags),
        index(maker->renderedCount),
        next(index + 1),
        id(maker->deferred[index].id),
        nextId(maker->deferred[next].id),
        blends((makerFlags & kMakerBlendMasks) != 0),
        mesh(maker->env) {}

  // This one's mesh, built once it is bent, beside its colours and seams.
  struct ThisMeshBody {
    LibraryStatus operator()() const {
      work->meshStatus = kvr_swp_Panorama4ImageMaker2_buildWarpMesh(work->self, &work->mesh, work->id);
      return kOk;
    }
    BesideTheNext* work;
  };
  // The next one's mesh, built once it is bent, beside its colours and cuts and the drawing of this one.
  struct NextMeshBody {
    LibraryStatus operator()() const { return buildNextMesh(work->self, work->nextId); }
    const BesideTheNext* work;
  };

  Maker* const self;
  const uint32_t flags;
  const int32_t index, next;
  const uint32_t id, nextId;
  const bool blends;
  Scoped<kvr_swp_Panorama4WarpMesh> mesh;  // This one's, built before the next one's bend would move it.
  LibraryStatus meshStatus = kOk;
  std::atomic<bool> nextMaskIsFinal = false;  // Once the cuts of step 3 are made.
  ThisMeshBody thisMeshBody{this};
  kvr_swp_PelSideTask thisMesh;
  NextMeshBody nextMeshBody{this};
  kvr_swp_PelSideTask nextMesh;
};

// This one is bent and its colours come to those before it, as if the next one were not there. Its mesh, which reads
// only the bend, is built meanwhile.
LibraryStatus correctThis(BesideTheNext& work) {
  Maker* self = work.self;
  enableStillsFrom(self, work.next, false);
  self->deformer.compareWithAll = true;
  LibraryStatus status = work.flags & kMakerDeform ? kvr_swp_Panorama4Deformer_calcDeform(&self->deformer) : kOk;
  work.thisMesh.start(self->workQueue, work.thisMeshBody);
  report(self, kProgressStep);
  if (work.flags & kMakerColourCorrection) status |= correctColours(self, work.flags, work.index);
  report(self, 2 * kProgressStep);
  if (work.blends) status |= kvr_swp_Panorama4BlendMaskMaker_prepare(&self->blendMaskMaker);
  return status;
}

// This one's seams are cut, which read nothing that the next one's corrections change once prepare has read the store.
// Beside them, once this one's mesh is built, the next one is bent, its colours are compared and it is cut against the
// stills before this one. Its progress then stands at its own first two steps.
LibraryStatus cutThisBesideTheNextsCorrections(BesideTheNext& work) {
  Maker* self = work.self;
  const auto correctNext = [&] {
    work.thisMesh.finish();
    kvr_swp_Panorama4Deformer_setEnabled(&self->deformer, work.nextId, true);
    LibraryStatus status = work.flags & kMakerDeform ? kvr_swp_Panorama4Deformer_calcDeform(&self->deformer) : kOk;
    work.nextMesh.start(self->workQueue, work.nextMeshBody);
    if (work.flags & kMakerColourCorrection) status |= correctColours(self, work.flags, work.next, true);
    if (work.blends) status |= kvr_swp_Panorama4BlendMaskMaker_cutBefore(&self->blendMaskMaker, work.nextId, work.id);
    return status;
  };
  kvr_swp_PelSideTask nextCorrections;
  nextCorrections.start(self->workQueue, correctNext);
  LibraryStatus status = work.blends ? kvr_swp_Panorama4BlendMaskMaker_calc(&self->blendMaskMaker) : kOk;
  report(self, 3 * kProgressStep);
  self->renderedCount = work.next;
  report(self, 3 * kProgressStep + 2 * kProgressStep * work.next / self->deferred.size);
  status |= nextCorrections.finish();
  report(self, kProgressStep);
  report(self, 2 * kProgressStep);
  return status;
}

// The next one's drawing, as a cover over this one's, once its mesh is built and if it is drawn through a mask.
std::optional<kvr_swp_Panorama4StitchCover> nextAsCover(const BesideTheNext& work) {
  const auto& next = work.self->nextMesh;
  if (!work.blends || !work.nextMesh.done() || !next.built || next.id != work.nextId || next.status != kOk)
    return std::nullopt;
  return kvr_swp_Panorama4StitchCover{&next.mesh, &work.self->deferred[work.next].image, nullptr, false};
}

// The next one is cut against this one, reading this one's copy as its own cuts blend it, while this one's cells are
// drawn: from the first seam search on, which runs on this thread, so that the drawing's tasks do not queue in front of
// the loops that measure the costs. The faces found in the next one come first, as their search may take long; one
// that lies where a cut made ahead measured costs has that cut made again.
//
// The cells that the next one may reach are stitched last: behind the others on a queue of many workers, or else on
// this thread once the cuts are made.
LibraryStatus drawThisBesideTheNextsCuts(BesideTheNext& work) {
  Maker* self = work.self;
  LibraryStatus status = work.next + 1 == self->deferred.size ? protectFoundFaces(self) : kOk;
  kvr_swp_Panorama4BlendMaskMaker_setEnabled(&self->blendMaskMaker, work.nextId, true);
  if (work.blends) status |= kvr_swp_Panorama4BlendMaskMaker_prepare(&self->blendMaskMaker);
  Scoped<kvr_swp_ParallelExecutor> executor(self->env);
  const canvas::RenderSink sink = renderSinkFor(self, true, &executor);
  const kvr_swp_Image* still = &self->deferred[work.index].image;
  LibraryStatus stitchStatus = work.meshStatus, underStatus = kOk;
  std::optional<kvr_swp_Panorama4StitchCover> cover;
  kvr_swp_PelSideTask underCover;
  bool underCoverStarted = false;
  const auto stitchUnderCover = [&] {
    cover->under = true;
    if (work.nextMaskIsFinal.load(std::memory_order_acquire))
      cover->mask = kvr_swp_Panorama4BlendMaskMaker_getMask(&self->blendMaskMaker, work.nextId);
    underStatus = stitch(self, work.flags, work.id, still, &work.mesh, sink, &*cover);
    return kOk;
  };
  const auto stitchThis = [&](kvr_swp_Pel* runningOn) {
    if (stitchStatus != kOk) return kOk;
    cover = nextAsCover(work);
    stitchStatus = stitch(self, work.flags, work.id, still, &work.mesh, sink, cover ? &*cover : nullptr);
    if (cover && runningOn && kvr_swp_Pel_getNumberOfWorkers(runningOn) > kMostWorkersToWaitForTheCuts) {
      underCover.start(runningOn, stitchUnderCover);
      underCoverStarted = true;
    }
    return kOk;
  };
  kvr_swp_PelSideTask drawing;
  auto startDrawing = [&] { drawing.start(self->workQueue, stitchThis); };
  kvr_swp_Panorama4BesideTheSearch beside = {[](void* start) { (*static_cast<decltype(startDrawing)*>(start))(); },
                                             &startDrawing};
  if (work.blends) status |= kvr_swp_Panorama4BlendMaskMaker_calc(&self->blendMaskMaker, &beside);
  work.nextMaskIsFinal.store(true, std::memory_order_release);
  beside.startOnce();
  report(self, 3 * kProgressStep);
  self->correctedCount = work.next + 1;
  status |= drawing.finish();
  if (cover && !underCoverStarted) underCover.start(nullptr, stitchUnderCover);
  status |= underCover.finish();
  status |= work.nextMesh.finish();
  enableStillsFrom(self, work.next + 1, true);
  return status | stitchStatus | underStatus | sink.finish(&self->canvas);
}

}  // namespace

LibraryStatus engine::final_maker::renderBesideTheNext(Maker* self, uint32_t flags) {
  BesideTheNext work(self, flags);
  LibraryStatus status = correctThis(work);
  status |= cutThisBesideTheNextsCorrections(work);
  return status | drawThisBesideTheNextsCuts(work);
}
