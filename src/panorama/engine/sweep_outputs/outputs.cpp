/*
 * Draws the stills of a sweep as one panorama and works out the rectangles that it fills. There
 * are two ways to an image: a plain stitcher that draws one still after another into the caller's
 * image, and a final image maker that is fed the stills together with their motions. The
 * rectangles come from the same kind of stitcher, run without drawing. Every way places the stills
 * through forEachStill, which works out the base motion anew on each call. A selected frame for
 * which no still was requested is left out throughout.
 */
#include "panorama/engine/sweep_outputs/outputs.h"

#include "panorama/canvas/tiles/read_out.h"
#include "panorama/engine/makers/final_maker.h"
#include "panorama/engine/sweep_outputs/perturbation.h"
#include "panorama/engine/sweep_outputs/placement.h"
#include "panorama/engine/version2/engine_v2.h"

namespace {

using Sweep = kvr_swp_Panorama4;
using engine::Motion;

constexpr int32_t kClippingCellSide = 32;
// 3276 in Q15, a tenth of the way.
constexpr int32_t kProgressWhenAttached = kQ15One / 10;

// A canvas without pixels of its own, for the sweep's frames at their full size.
struct Panorama {
  explicit Panorama(kvr_swp_Env* env) : canvas(env), stitcher(env) {}

  LibraryStatus init(const Sweep& sweep, int32_t cellSide, Panorama4StitchRenderMode renderMode) {
    KVR_TRY(kvr_swp_Panorama4Image_init(&canvas, cellSide, sweep.format, true, sweep.rotation));
    return kvr_swp_Panorama4Stitcher_init(&stitcher, sweep.projectionType, &canvas, sweep.frameWidth, sweep.frameHeight,
                                          renderMode, sweep.alphaMode, kSamplingBilinear, sweep.rotation,
                                          sweep.param.angleOfView);
  }

  Scoped<kvr_swp_Panorama4Image> canvas;
  // Declared after the canvas that its init is given, so it is destructed first. That init keeps
  // to the canvas's address, so a Panorama is used where it was made and not moved.
  Scoped<kvr_swp_Panorama4Stitcher> stitcher;
};

// Calls `visit(id, motion)` for each frame of the panorama.
template <class Visit>
LibraryStatus forEachStill(Sweep* self, Visit visit) {
  self->initialMotion = motionOfRotation(cameraOf(*self), self->initialRotation);  // The frame size may have changed.
  Motion base;
  KVR_TRY(kvr_swp_Panorama4_calcBaseMvec(self, &base));
  return engine::forEachPlacedFrame(*self, base, [&](const Panorama4SelectedFrame& frame, const Motion& motion) {
    return frame.stillRequested ? visit(frame.id, motion) : kOk;
  });
}

LibraryStatus render(Sweep* self, kvr_swp_Image* out, const RectInt32& rect) {
  Panorama panorama(self->env);
  KVR_TRY(panorama.init(*self, self->cellSide, kStitchImmediate));
  // `rect` is in pixels of the panorama, and its top left corner becomes the origin of `out`. The
  // cells outside it are clipped away below, which spares drawing what would not be seen.
  KVR_TRY(kvr_swp_Panorama4Image_setOutputImage(&panorama.canvas, out, rect.left, rect.top, true));
  panorama.stitcher.clipRect = canvas::cellsUnder(&panorama.canvas, rect);
  return forEachStill(self, [&](uint32_t id, const Motion& motion) {
    // The still is borrowed for this one call only, which suits kStitchImmediate; a canvas that
    // renders later would need it for longer.
    return engine::withStill(self, id, [&](kvr_swp_Image* still) {
      return kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, still, &motion, true);
    });
  });
}

// Stills that have been aligned by a perturbation have been levelled by it too.
LibraryStatus levelStills(Sweep* self) {
  // The check for an empty selection also guards the reading of entry 0 below, whose still gives
  // the size passed on.
  if (!(self->flags & kSweepColourCorrection) || self->loadedMotions.size > 0 || self->selected.size == 0) return kOk;
  constexpr double kKeepMotions = -1;
  PointInt32 size;
  KVR_TRY(engine::withStill(self, self->selected[0].id, [&size](const kvr_swp_Image* still) {
    size = {still->width, still->height};
    return kOk;
  }));
  return kvr_swp_Panorama4_perturb(self, size.x, size.y, kKeepMotions);
}

// Engine version 2 has measured the motions between stills that overlap.
LibraryStatus addMeasuredPairs(Sweep* self, kvr_swp_Panorama4CorrespondenceManager* store) {
  // The cast below holds only for this version. Other engines add no pairs, which is not an error.
  if (self->version != Panorama4EngineVersion::kVersion2 || !self->engine) return kOk;
  kvr_swp_Panorama4Engine2* inner = &static_cast<kvr_swp_Panorama4EngineV2*>(self->engine)->inner;
  // The inner engine's worker is stopped first, so that `pairs` cannot change while it is read. A
  // pair that names an index past the end of `selected` is skipped.
  KVR_TRY(kvr_swp_Panorama4Engine2_stopWorker(inner));
  for (const Panorama4Engine2Pair& pair : inner->pairs) {
    if (pair.kind != Panorama4Engine2PairKind::kMeasured || std::max(pair.first, pair.second) >= self->selected.size)
      continue;
    // The engine measured at param.width. For frames 4000 wide and an engine width of 640 the
    // factor is 6.25, which a division of integers would cut to 6.
    const Motion motion = engine::enlarged(pair.motion, static_cast<double>(self->frameWidth) / self->param.width);
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(store, self->selected[pair.first].id,
                                                                     self->selected[pair.second].id, &motion));
  }
  return kOk;
}

void reportProgress(const Sweep& self, int32_t progress) {
  if (self.progress.report) self.progress.report(self.progress.user, progress);
}

// A final image maker that is fed the sweep's stills, and keeps them on loan for as long as it lives.
class FinalRender {
 public:
  explicit FinalRender(Sweep* sweep) : sweep_(sweep), store_(sweep->env), maker_(sweep->env), loans_(sweep->env) {
    if (!(sweep->flags & kSweepColourCorrection)) maker_.flags &= ~kMakerColourCorrection;
    maker_.workQueue = sweep->workQueue;
  }
  ~FinalRender() {
    for (const Loan& loan : loans_) kvr_swp_Panorama4ImageListManager_release(&sweep_->fullImages, loan.still, loan.id);
  }

  // All stills are corrected together, and drawn in place.
  LibraryStatus intoWindow(kvr_swp_Image* out, RectInt32* rect) {
    maker_.windowMode = true;
    // Set before attachStills, because attach reads this flag to decide whether a still stays on
    // loan until the destructor.
    maker_.flags |= kMakerDeferred;
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_setOutputImage(&maker_, out));
    // `rect` goes in as the window asked for and is overwritten at the end with the clipping
    // rectangle.
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_setOutputParam(&maker_, nullptr, rect));
    KVR_TRY(attachStills());
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_output(&maker_));
    return kvr_swp_Panorama4ImageMaker2_getClippingRect(&maker_, rect);
  }

  // Each still is drawn as it comes, on a canvas that is copied out at the end.
  LibraryStatus intoNewImage(kvr_swp_Image* out) {
    // The stills come first here, since the size of the new image is known only once all of them
    // are attached.
    KVR_TRY(attachStills());
    RectInt32 bounds;
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_getPImageBoundingRect(&maker_, &bounds));
    KVR_TRY(kvr_swp_Image_init(out, widthOf(bounds), heightOf(bounds), nullptr, sweep_->format));
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_setOutputImage(&maker_, out));
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_setOutputParam(&maker_, nullptr, &bounds));
    return kvr_swp_Panorama4ImageMaker2_output(&maker_);
  }

 private:
  struct Loan {
    uint32_t id;
    kvr_swp_Image* still;
  };

  LibraryStatus attachStills() {
    const auto [width, height, angleOfView] = cameraOf(*sweep_);
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_init(&store_, width, height,
                                                        static_cast<int32_t>(MILsmType::kRotation), angleOfView));
    // Always a cylinder, whatever the sweep's projectionType says. The store is set up before it,
    // as the maker is given its address.
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_init(&maker_, &store_, width, height, sweep_->format, kProjectionCylindrical,
                                              sweep_->rotation, angleOfView));
    if (maker_.flags & kMakerDeform) KVR_TRY(addMeasuredPairs(sweep_, &store_));
    KVR_TRY(forEachStill(sweep_, [this](uint32_t id, const Motion& motion) { return attach(id, motion); }));
    reportProgress(*sweep_, kProgressWhenAttached);
    // The maker gets the callback only after the first tenth has been reported, so it cannot
    // report anything while the stills are being attached.
    maker_.progressContext = sweep_->progress.user;
    maker_.progress = sweep_->progress.report;
    return kOk;
  }

  LibraryStatus attach(uint32_t id, const Motion& motion) {
    Loan loan = {id, nullptr};
    KVR_TRY(engine::borrowStill(sweep_, &loan.still, id));
    // Gives the still back on every way out unless the loan has been recorded. From then on the
    // destructor does it, so each still is returned exactly once.
    ScopeExit giveBack([&] { kvr_swp_Panorama4ImageListManager_release(&sweep_->fullImages, loan.still, id); });
    if (maker_.flags & kMakerDeferred) {
      KVR_TRY(kvr_swp_ArrayList_add(&loans_, &loan));
      giveBack.dismiss();
    }
    // The maker is handed just the id and the still, so the motion has to be in the store under
    // that id beforehand.
    KVR_TRY(kvr_swp_Panorama4CorrespondenceManager_add(&store_, id, &motion));
    return kvr_swp_Panorama4ImageMaker2_attach(&maker_, id, loan.still);
  }

  Sweep* sweep_;
  Scoped<kvr_swp_Panorama4CorrespondenceManager> store_;
  Scoped<kvr_swp_Panorama4ImageMaker2> maker_;
  Scoped<kvr_swp_List<Loan>> loans_;
};

}  // namespace

LibraryStatus kvr_swp_Panorama4_getBoundingRect(Sweep* self, RectInt32* rect) {
  *rect = {};
  Panorama panorama(self->env);
  KVR_TRY(panorama.init(*self, self->cellSide, kStitchDeferred));
  KVR_TRY(forEachStill(self, [&](uint32_t, const Motion& motion) {
    // No pixels are needed, so no still is borrowed: the motion alone extends the canvas's cell
    // bounds. The result is made of whole cells and can reach past the stills by part of a cell.
    return kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, nullptr, &motion, false);
  }));
  *rect = canvas::cellsToPixels(&panorama.canvas, panorama.canvas.cellBounds);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4_getClippingRect(Sweep* self, RectInt32* rect) {
  *rect = {};
  Panorama panorama(self->env);
  Scoped<kvr_swp_Image> blank(self->env);
  KVR_TRY(panorama.init(*self, kClippingCellSide, kStitchCoverageOnly));
  // One blank frame serves for every still, as only the area covered counts here.
  KVR_TRY(kvr_swp_Image_init(&blank, self->frameWidth, self->frameHeight, nullptr, self->format));
  KVR_TRY(forEachStill(self, [&](uint32_t, const Motion& motion) {
    return kvr_swp_Panorama4Stitcher_stitch(&panorama.stitcher, &blank, &motion, true);
  }));
  return kvr_swp_Panorama4Image_getClippingRect(&panorama.canvas, rect);
}

LibraryStatus kvr_swp_Panorama4_outputImage(Sweep* self, kvr_swp_Image* out, const RectInt32* rect) {
  if (out->format != self->format || !hasPlanes(out)) return kErrorArgument;
  // Ending the worker applies every result under way, so the motions used below include the last
  // joint solve. A failure here or in the levelling is returned, but the panorama is still drawn.
  LibraryStatus status = kvr_swp_Panorama4_stopWorker(self);
  status |= levelStills(self);
  RectInt32 bounds;
  if (!rect) KVR_TRY(kvr_swp_Panorama4_getBoundingRect(self, &bounds));
  return status | render(self, out, rect ? *rect : bounds);
}

LibraryStatus kvr_swp_Panorama4_outputImage2(Sweep* self, kvr_swp_Image* out, RectInt32* rect) {
  // Without `rect` the image is made by intoNewImage, so what `out` holds on entry is not checked.
  if (rect && (out->format != self->format || !hasPlanes(out))) return kErrorArgument;
  const LibraryStatus status = rect ? FinalRender(self).intoWindow(out, rect) : FinalRender(self).intoNewImage(out);
  // Reported after a failure too, and after the maker is gone and the loans are back, so a caller
  // that waits for the full value always gets it once the work has begun.
  reportProgress(*self, kQ15One);
  return status;
}
