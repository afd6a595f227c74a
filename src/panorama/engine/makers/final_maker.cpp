#include "panorama/engine/makers/final_maker.h"

#include "concurrent/kvr_swp_parallel_executor.h"
#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_allocation.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/canvas/tiles/render_sink.h"
#include "panorama/engine/makers/overlapped_end.h"

using namespace engine;
using namespace engine::final_maker;

namespace {

using Maker = kvr_swp_Panorama4ImageMaker2;

constexpr int32_t kLargeStillSide = 2048;
constexpr int32_t kCellSideOfSmallStills = 32, kCellSideOfLargeStills = 64;
constexpr int32_t kReducedSide = 240;  // The small copies' shorter side is at least this, where the still's is.
constexpr int32_t kCorrectorShrinkFactor = 4;
// Of the heap, for each pixel of a small copy: what a still keeps (its copy, seam mask and blur, and the deformer's
// pyramid, about 10 bytes), with a fifth more for the gaps that the heap's first fit leaves where later requests split
// a freed copy, which a long sweep of small stills (a telephoto's full turn takes 146) does not fill; and what the next
// still's corrections keep beside this one's (the copies that undo the cuts made ahead). What the cuts need only while
// they run is in the scratch heaps.
constexpr int64_t kBytesKeptPerPixel = 12, kBytesBesidePerPixel = 4;
constexpr int32_t kRenderThreads = 4, kRenderTasks = 1024;
constexpr int32_t kBlankedBandHeight = 128;

int32_t largestCellSide(int32_t width, int32_t height) {
  return std::max(width, height) > kLargeStillSide ? kCellSideOfLargeStills : kCellSideOfSmallStills;
}

// What init chooses, unless the owner has chosen.
int32_t cellSideFor(int32_t width, int32_t height) {
  return automaticCellSide(width, height, 1, largestCellSide(width, height));
}

// Still pixels per pixel of the small copies.
int32_t reducedScale(int32_t width, int32_t height) { return std::max(std::min(width, height) / kReducedSide, 1); }

LibraryStatus blankBand(void* maker, int32_t band, const kvr_swp_PelInfo*) {
  const Maker* self = static_cast<Maker*>(maker);
  const RectInt32 rows = {0, band * kBlankedBandHeight, self->outputImage->width, (band + 1) * kBlankedBandHeight};
  return canvas::fillRectBlack(self->canvas.table, self->outputImage, intersection(rows, boundsOf(self->outputImage)));
}

// Each band of the small copy, and of the luma unless that is null, from its own rows of the still: an even number of
// them, so that no chroma row is split. The last band takes the rest of the still. A format that cannot be viewed so
// is reduced in one piece.
LibraryStatus reduceInBands(const Maker* self, const kvr_swp_Panorama4ImageFunc& table, kvr_swp_Image* reduced,
                            kvr_swp_Image* luma, const kvr_swp_Image* still) {
  constexpr int32_t kBandRows = 8;
  std::atomic<LibraryStatus> status = kOk, lumaStatus = kOk;
  kvr_swp_Pel_forEach(self->workQueue, divideUp(reduced->height, kBandRows), [&](int32_t band) {
    const int32_t top = band * kBandRows, rows = std::min(kBandRows, reduced->height - top);
    const int32_t sourceTop = top * self->scale;
    const int32_t sourceRows = top + rows == reduced->height ? still->height - sourceTop : rows * self->scale;
    kvr_swp_Image part, source, lumaPart;
    for (kvr_swp_Image* image : {&part, &source, &lumaPart}) kvr_swp_construct_Image(image, self->env);
    LibraryStatus partStatus = kvr_swp_Image_initSubImage(&part, reduced, 0, top, reduced->width, rows);
    partStatus |= kvr_swp_Image_initSubImage(&source, still, 0, sourceTop, still->width, sourceRows);
    if (partStatus == kOk) partStatus = table.reduceToYuv444(&part, &source, self->scale);
    if (luma) {
      // The rows of the boxes, which hold the samples, are in the cache now.
      const RectInt32 boxes = {0, 0, luma->width * self->scale, rows * self->scale};
      LibraryStatus bandStatus = kvr_swp_Image_initSubImage(&lumaPart, luma, 0, top, luma->width, rows);
      if (bandStatus == kOk) bandStatus = kvr_swp_Image_toYUint8Shrink(&lumaPart, &source, &boxes, self->scale);
      lumaStatus |= bandStatus;
    }
    status |= partStatus;
    for (kvr_swp_Image* image : {&part, &source, &lumaPart}) status |= kvr_swp_destruct_Image(image);
  });
  const RectInt32 whole = boundsOf(still);
  return (status == kOk ? kOk : table.reduceToYuv444(reduced, still, self->scale)) |
         (lumaStatus == kOk ? kOk : kvr_swp_Image_toYUint8Shrink(luma, still, &whole, self->scale));
}

// The still's small copy, and its luma unless that is null.
LibraryStatus makeReducedCopy(const Maker* self, kvr_swp_Image* reduced, kvr_swp_Image* luma,
                              const kvr_swp_Image* still) {
  kvr_swp_Panorama4ImageFunc table;
  KVR_TRY(kvr_swp_Panorama4ImageFunc_getFuncTable(&table, still->format, kSamplingDefault, kUnknownRotation));
  const PointInt32 size = {still->width / self->scale, still->height / self->scale};
  KVR_TRY(kvr_swp_Image_init(reduced, size.x, size.y, nullptr, kFormatYuv444Yuv));
  if (luma) KVR_TRY(kvr_swp_Image_init(luma, size.x, size.y, nullptr, kFormatUint8));
  return reduceInBands(self, table, reduced, luma, still);
}

// Appends the still's small copy to reducedImages: the one reduce has made, if there is one.
LibraryStatus addReducedCopy(Maker* self, const kvr_swp_Image* still, kvr_swp_Panorama4ReducedStill* ahead) {
  if (ahead && !isEmpty(boundsOf(&ahead->reduced))) {
    KVR_TRY(kvr_swp_ArrayList_add(&self->reducedImages, &ahead->reduced));
    return kvr_swp_construct_Image(&ahead->reduced, self->env);
  }
  kvr_swp_Image reduced;
  kvr_swp_construct_Image(&reduced, self->env);
  ScopeExit discard([&] { kvr_swp_destruct_Image(&reduced); });
  KVR_TRY(makeReducedCopy(self, &reduced, nullptr, still));
  KVR_TRY(kvr_swp_ArrayList_add(&self->reducedImages, &reduced));
  discard.dismiss();
  return kOk;
}

// The corrections share their loops out over the owner's work queue.
void lendWorkQueue(Maker* self) {
  self->deformer.workQueue = self->colourCorrector.workQueue = self->blendMaskMaker.workQueue = self->workQueue;
}

// A scratch heap's size for small copies of this size, and the block that holds it.
int64_t scratchSizeFor(PointInt32 reduced) {
  return kvr_swp_Panorama4BlendMaskMaker_getCutScratchSize(reduced.x, reduced.y);
}
int64_t scratchBlockFor(PointInt32 reduced) { return scratchSizeFor(reduced) + 32; }

kvr_swp_Env* heapOf(Maker::Scratch& scratch) { return scratch.block ? &scratch.heap : nullptr; }

// Made before any still, so that the block is found whatever the timing later. Without room for one, its corrections
// take from the instance's heap.
void makeScratch(Maker* self) {
  const int64_t size = scratchSizeFor({self->width / self->scale, self->height / self->scale});
  for (Maker::Scratch& scratch : self->scratch) {
    scratch.block = size <= UINT32_MAX ? kvr_swp_allocate<std::byte>(self->env, size) : nullptr;
    if (scratch.block && kvr_swp_construct_Env(&scratch.heap, scratch.block, static_cast<uint32_t>(size)) != kOk)
      kvr_swp_release(self->env, scratch.block);
  }
  self->blendMaskMaker.calcScratch = heapOf(self->scratch[0]);
  self->blendMaskMaker.cutBeforeScratch = heapOf(self->scratch[1]);
}

LibraryStatus releaseScratch(Maker* self) {
  self->blendMaskMaker.calcScratch = self->blendMaskMaker.cutBeforeScratch = self->colourCorrector.scratch = nullptr;
  LibraryStatus status = kOk;
  for (Maker::Scratch& scratch : self->scratch) {
    if (!scratch.block) continue;
    status |= kvr_swp_destruct_Env(&scratch.heap) | kvr_swp_release(self->env, scratch.block);
  }
  return status;
}

LibraryStatus protect(Maker* self, uint32_t id, const RectInt32& face) {
  return kvr_swp_Panorama4BlendMaskMaker_addSolidRect(&self->blendMaskMaker, id, &face) |
         kvr_swp_Panorama4Deformer_addSolidRect(&self->deformer, id, &face);
}

// Protects the caller's faces, and starts the search for others.
LibraryStatus protectFaces(Maker* self, uint32_t id, const kvr_swp_Image* still, const Panorama4Faces& given) {
  LibraryStatus status = kOk;
  for (const RectInt32& face : std::span(given.rects).first(given.count)) status |= protect(self, id, face);
  self->searchedId = id;
  self->faceSearch.start(self->env, self->workQueue, still);
  return status;
}

// The mesh built ahead for this still, or else a new one.
LibraryStatus meshFor(Maker* self, kvr_swp_Panorama4WarpMesh* mesh, uint32_t id) {
  auto& next = self->nextMesh;
  if (!std::exchange(next.built, false) || next.id != id)
    return kvr_swp_Panorama4ImageMaker2_buildWarpMesh(self, mesh, id);
  std::swap(*mesh, next.mesh);
  return next.status;
}

LibraryStatus render(Maker* self, uint32_t flags, uint32_t id, const kvr_swp_Image* still, canvas::RenderSink sink) {
  Scoped<kvr_swp_Panorama4WarpMesh> mesh(self->env);
  LibraryStatus status = meshFor(self, &mesh, id);
  if (status == kOk) status = stitch(self, flags, id, still, &mesh, sink);
  return status | sink.finish(&self->canvas);
}

LibraryStatus renderAtOnce(Maker* self, uint32_t flags, uint32_t id, const kvr_swp_Image* still) {
  LibraryStatus status = protectFoundFaces(self);
  self->colourCorrector.scratch = heapOf(self->scratch[0]);
  if (flags & kMakerColourCorrection) status |= kvr_swp_Panorama4ColorCorrector_calc(&self->colourCorrector);
  if (flags & kMakerBlendMasks) status |= kvr_swp_Panorama4BlendMaskMaker_calc(&self->blendMaskMaker);
  return status | render(self, flags, id, still, {});
}

// Only the last still can be under search, and only its seams keep off the faces found. So the search can go on while
// the stills before it are rendered, and while it is bent and its colours compared.
LibraryStatus calcCorrections(Maker* self, uint32_t flags, bool lastIsSearched) {
  LibraryStatus status = flags & kMakerDeform ? kvr_swp_Panorama4Deformer_calcDeform(&self->deformer) : kOk;
  report(self, kProgressStep);
  if (flags & kMakerColourCorrection) status |= correctColours(self, flags, self->renderedCount);
  report(self, 2 * kProgressStep);
  if (lastIsSearched) status |= protectFoundFaces(self);
  if (flags & kMakerBlendMasks) status |= kvr_swp_Panorama4BlendMaskMaker_calc(&self->blendMaskMaker);
  report(self, 3 * kProgressStep);
  return status;
}

// Of the deferred stills before `end`, as if those after it were not there.
LibraryStatus correctUpTo(Maker* self, uint32_t flags, int32_t end) {
  enableStillsFrom(self, end, false);
  self->deformer.compareWithAll |= (flags & kMakerIncremental) != 0;
  const LibraryStatus status = calcCorrections(self, flags, end == self->deferred.size);
  enableStillsFrom(self, end, true);
  self->correctedCount = end;
  return status;
}

LibraryStatus renderDeferred(Maker* self) {
  if (self->renderedCount == self->deferred.size) return kOk;
  const uint32_t flags = self->flags;
  const bool incremental = flags & kMakerIncremental;
  const int32_t end = incremental ? self->renderedCount + 1 : self->deferred.size;
  self->stitcher.skipZeroMask = true;
  if (incremental && self->lastAttached && self->correctedCount < end && end < self->deferred.size &&
      self->deferred.size <= self->sideBySideStills)
    return renderBesideTheNext(self, flags);
  LibraryStatus status = self->correctedCount < end ? correctUpTo(self, flags, end) : kOk;

  Scoped<kvr_swp_ParallelExecutor> executor(self->env);
  const canvas::RenderSink sink = renderSinkFor(self, incremental, &executor);
  while (self->renderedCount < end) {
    const Maker::DeferredStill& still = self->deferred[self->renderedCount++];
    status |= render(self, flags, still.id, &still.image, sink);
    report(self, 3 * kProgressStep + 2 * kProgressStep * self->renderedCount / self->deferred.size);
  }
  return status;
}

// A still that is not kept may be gone as soon as this returns.
LibraryStatus defer(Maker* self, uint32_t id, const kvr_swp_Image* still, bool* kept) {
  const Maker::DeferredStill entry = {id, *still};
  const LibraryStatus status = kvr_swp_ArrayList_add(&self->deferred, &entry);
  if (kept) *kept = status == kOk;
  return status == kOk ? kOk : status | protectFoundFaces(self);
}

}  // namespace

// The steps that the overlapped end shares.
namespace engine::final_maker {

void report(const Maker* self, int32_t progress) {
  if (self->progress) self->progress(self->progressContext, std::min(progress, kQ15One - 1));
}

LibraryStatus protectFoundFaces(Maker* self) {
  return self->faceSearch.finish([self](const RectInt32& face) { return protect(self, self->searchedId, face); });
}

LibraryStatus buildNextMesh(Maker* self, uint32_t id) {
  auto& next = self->nextMesh;
  next.status = kvr_swp_Panorama4ImageMaker2_buildWarpMesh(self, &next.mesh, id);
  next.id = id;
  next.built = true;
  return kOk;
}

// Hands the still's cells to the sink.
LibraryStatus stitch(Maker* self, uint32_t flags, uint32_t id, const kvr_swp_Image* still,
                     const kvr_swp_Panorama4WarpMesh* mesh, canvas::RenderSink sink,
                     const kvr_swp_Panorama4StitchCover* cover) {
  const kvr_swp_Image* mask =
      flags & kMakerBlendMasks ? kvr_swp_Panorama4BlendMaskMaker_getMask(&self->blendMaskMaker, id) : nullptr;
  const kvr_swp_Image* colourMaps = flags & kMakerColourCorrection
                                        ? kvr_swp_Panorama4ColorCorrector_getColorCorrectMap(&self->colourCorrector, id)
                                        : nullptr;
  return kvr_swp_Panorama4Stitcher_stitch2(&self->stitcher, mesh, still, mask, colourMaps, true, sink.executor(),
                                           sink.workQueue(), cover);
}

// Incremental output renders on the work queue. Without one, and for the other outputs, the cells go to four threads
// of the call's own, or else stay on this one.
canvas::RenderSink renderSinkFor(const Maker* self, bool incremental, kvr_swp_ParallelExecutor* executor) {
  if (incremental && self->workQueue) return {nullptr, self->workQueue};
  const bool started = kvr_swp_ParallelExecutor_init(executor, kRenderThreads, kRenderTasks) == kOk;
  return {started ? executor : nullptr, nullptr};
}

// A still that is about to be rendered on its own, the deferred one at `next`, is final: later stills must come to its
// colours. The workspaces come from the scratch heap of the thread that calls, the second for a side task.
LibraryStatus correctColours(Maker* self, uint32_t flags, int32_t next, bool besideTask) {
  self->colourCorrector.scratch = heapOf(self->scratch[besideTask ? 1 : 0]);
  LibraryStatus status = kvr_swp_Panorama4ColorCorrector_calc(&self->colourCorrector);
  // A still that was attached while the correction was off has no record.
  const int32_t index = kvr_swp_Panorama4ColorCorrector_indexOf(&self->colourCorrector, self->deferred[next].id);
  if ((flags & kMakerIncremental) && index >= 0)
    status |= kvr_swp_Panorama4ColorCorrector_setStatus(&self->colourCorrector, index, 1);
  return status;
}

void enableStillsFrom(Maker* self, int32_t first, bool enabled) {
  for (int32_t index = first; index < self->deferred.size; ++index) {
    kvr_swp_Panorama4Deformer_setEnabled(&self->deformer, self->deferred[index].id, enabled);
    kvr_swp_Panorama4BlendMaskMaker_setEnabled(&self->blendMaskMaker, self->deferred[index].id, enabled);
  }
}

}  // namespace engine::final_maker

LibraryStatus Panorama4Faces::assign(int32_t newCount, const RectInt32* newRects) {
  if (newCount > kCapacity || (newCount > 0 && !newRects)) return kErrorArgument;
  count = std::max(newCount, 0);
  std::copy_n(newRects, count, rects.begin());
  return kOk;
}

Panorama4MakerBudget kvr_swp_Panorama4ImageMaker2_getBudget(int32_t width, int32_t height, PointInt32 output) {
  const int32_t scale = reducedScale(width, height);
  const PointInt32 reduced = {std::max(width, 0) / scale, std::max(height, 0) / scale};
  const int64_t pixels = int64_t{reduced.x} * reduced.y;
  const int64_t drawing = kvr_swp_Panorama4Image_getWindowBytes(cellSideFor(width, height), output, {width, height}) +
                          kvr_swp_Panorama4ImageMaker2_getMeshBytes(width, height);
  return {2 * scratchBlockFor(reduced), drawing, kBytesKeptPerPixel * pixels, kBytesBesidePerPixel * pixels};
}

LibraryStatus kvr_swp_construct_Panorama4ReducedStill(kvr_swp_Panorama4ReducedStill* self, kvr_swp_Env* env) {
  self->shrunk = {};
  return kvr_swp_construct_Image(&self->reduced, env);
}

LibraryStatus kvr_swp_destruct_Panorama4ReducedStill(kvr_swp_Panorama4ReducedStill* self) {
  return kvr_swp_destruct_Image(&self->reduced);
}

LibraryStatus kvr_swp_construct_Panorama4ImageMaker2(Maker* self, kvr_swp_Env* env) {
  clearRecord(self);
  return constructCanvas(self, env) | kvr_swp_construct_Panorama4Deformer(&self->deformer, env) |
         kvr_swp_construct_Panorama4ColorCorrector(&self->colourCorrector, env) |
         kvr_swp_construct_Panorama4BlendMaskMaker(&self->blendMaskMaker, env) |
         kvr_swp_construct_List(&self->reducedImages, env) | kvr_swp_construct_List(&self->deferred, env) |
         kvr_swp_construct_Panorama4WarpMesh(&self->nextMesh.mesh, env);
}

LibraryStatus kvr_swp_destruct_Panorama4ImageMaker2(Maker* self) {
  const LibraryStatus status = kvr_swp_Panorama4ImageMaker2_memClear(self);
  return status | destructCanvas(self) | kvr_swp_destruct_Panorama4Deformer(&self->deformer) |
         kvr_swp_destruct_Panorama4ColorCorrector(&self->colourCorrector) |
         kvr_swp_destruct_Panorama4BlendMaskMaker(&self->blendMaskMaker) |
         kvr_swp_destruct_Panorama4WarpMesh(&self->nextMesh.mesh);
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_memClear(Maker* self) {
  self->faceSearch.finish([](const RectInt32&) { return kOk; });
  // These two borrow the small copies.
  LibraryStatus status = kvr_swp_Panorama4ColorCorrector_memClear(&self->colourCorrector) |
                         kvr_swp_Panorama4BlendMaskMaker_memClear(&self->blendMaskMaker) | releaseScratch(self);
  for (kvr_swp_Image& reduced : self->reducedImages) status |= kvr_swp_destruct_Image(&reduced);
  self->renderedCount = self->correctedCount = 0;
  self->lastAttached = self->nextMesh.built = false;
  status |= kvr_swp_Panorama4WarpMesh_memClear(&self->nextMesh.mesh);
  return status | kvr_swp_ArrayList_clear(&self->reducedImages) | kvr_swp_ArrayList_clear(&self->deferred);
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_init(Maker* self, kvr_swp_Panorama4CorrespondenceManager* store,
                                                int32_t width, int32_t height, ImageFormat format,
                                                Panorama4ProjectionType projectionType, int32_t rotation,
                                                double fovDegrees) {
  self->store = nullptr;
  self->faces = {};
  KVR_TRY(kvr_swp_Panorama4ImageMaker2_memClear(self));
  KVR_TRY(
      initCanvas(self, width, height, format, projectionType, rotation, fovDegrees, largestCellSide(width, height)));
  if (self->windowMode) KVR_TRY(layOverOutput(self, outputOrigin(self), self->blanksInInit));

  self->scale = reducedScale(width, height);
  self->colourCorrector.shrinkFactor = kCorrectorShrinkFactor;
  KVR_TRY(kvr_swp_Panorama4Deformer_init(&self->deformer, store));
  KVR_TRY(kvr_swp_Panorama4ColorCorrector_init(&self->colourCorrector, store, self->scale));
  KVR_TRY(kvr_swp_Panorama4BlendMaskMaker_init(&self->blendMaskMaker, store, self->scale));
  makeScratch(self);
  self->store = store;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_blankOutput(Maker* self) {
  if (!self->store || !self->outputImage) return kErrorState;
  return kvr_swp_Pel_execute(self->workQueue, &kvr_swp_pelKernel<blankBand>, self,
                             divideUp(self->outputImage->height, kBlankedBandHeight));
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_reduce(Maker* self, const kvr_swp_Image* still, kvr_swp_Image* luma,
                                                  kvr_swp_Panorama4ReducedStill* out) {
  out->shrunk = {};
  if (!self->store) return kErrorState;
  if (still->format != self->format || still->width != self->width || still->height != self->height)
    return kErrorArgument;
  const LibraryStatus status = makeReducedCopy(self, &out->reduced, luma, still);
  if (status != kOk) return status | kvr_swp_Image_init(&out->reduced, 0, 0, nullptr, kFormatNone);
  if (luma) out->shrunk = {luma, self->scale};
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_setFaceRect(Maker* self, int32_t count, const RectInt32* rects) {
  return self->faces.assign(count, rects);
}

LibraryStatus kvr_swp_Panorama4ImageMaker2_attach(Maker* self, uint32_t id, const kvr_swp_Image* still,
                                                  kvr_swp_Panorama4ReducedStill* ahead, bool* kept) {
  if (kept) *kept = false;
  if (!self->store || self->lastAttached) return kErrorState;
  if (still->format != self->format) return kErrorUnsupported;
  if (still->width != self->width || still->height != self->height) return kErrorArgument;
  lendWorkQueue(self);
  const uint32_t flags = self->flags;
  const Panorama4Faces faces = std::exchange(self->faces, {});
  KVR_TRY(addReducedCopy(self, still, ahead));
  const kvr_swp_Image* reduced = &self->reducedImages.back();

  LibraryStatus status = protectFoundFaces(self);  // Of the still before.
  if (flags & kMakerDeform) {
    status |=
        kvr_swp_Panorama4Deformer_addImage(&self->deformer, id, still, ahead ? ahead->shrunk : motion::ShrunkFrame{});
    if (!(flags & kMakerDeferred)) status |= kvr_swp_Panorama4Deformer_calcDeform(&self->deformer);
  }
  if (flags & kMakerColourCorrection)
    status |= kvr_swp_Panorama4ColorCorrector_addImage(&self->colourCorrector, id, reduced);
  if (flags & kMakerBlendMasks) {
    status |= kvr_swp_Panorama4BlendMaskMaker_addImage(&self->blendMaskMaker, id, reduced);
    status |= protectFaces(self, id, still, faces);
  }
  return status | (flags & kMakerDeferred ? defer(self, id, still, kept) : renderAtOnce(self, flags, id, still));
}

void kvr_swp_Panorama4ImageMaker2_endAttaching(Maker* self) { self->lastAttached = true; }

LibraryStatus kvr_swp_Panorama4ImageMaker2_output(Maker* self) {
  if (!self->store) return kErrorState;
  lendWorkQueue(self);
  const LibraryStatus status = renderDeferred(self);
  return status | (self->windowMode ? kvr_swp_Panorama4Stitcher_stitchAll(&self->stitcher) : copyToOutput(self));
}
