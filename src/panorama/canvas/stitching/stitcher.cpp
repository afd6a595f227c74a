/*
 * Puts frames into the cells of a canvas, placed by a motion in stitch or by a mesh in stitch2.
 * Both go through stitchCells, which maps the grid corners, locks one row at a time and passes its
 * cells to stitchCell; there ProjectedFrame or MeshedFrame turns a cell's four corners into a
 * render info. attach then follows the render mode: the cell is rendered, directly or in runs
 * through a sink, or queued for stitchPartial, or only its coverage is recorded. The calls that
 * draw depend on a successful init and answer kErrorState while the canvas is null.
 */
#include "panorama/canvas/stitching/stitcher.h"

#include <cstdlib>

#include "core/kvr_swp_raw_double.h"
#include "panorama/canvas/kernels/family.h"
#include "panorama/canvas/stitching/corner_walk.h"
#include "panorama/canvas/tiles/render_sink.h"
#include "panorama/solver/camera_rotation.h"

using namespace canvas;

namespace {

using Stitcher = kvr_swp_Panorama4Stitcher;
using Cell = kvr_swp_Panorama4ImageCell;
using RenderInfo = kvr_swp_Panorama4ImageCellRenderInfo;

constexpr int32_t kPendingCellsPerChunk = 128;
constexpr RectInt32 kNoCurrentRect = {-1, -1, -1, -1};

LibraryStatus renderNow(Stitcher* self, Cell* cell, int32_t* renderedCount = nullptr) {
  return kvr_swp_Panorama4Renderer_renderAll(cell, renderedCount, self->canvas, &self->table);
}

// Gathers the cells of a row into runs of neighbours for the sink, or renders each at once if the sink would not defer.
class CellRuns {
 public:
  CellRuns() = default;
  explicit CellRuns(RenderSink sink) : sink_(sink) {}

  // A row's cells come from left to right, and `flush` after them.
  LibraryStatus render(Stitcher* stitcher, Cell* cell) {
    if (!sink_.defers()) return renderNow(stitcher, cell);
    // Only columns are compared, not rows. After a run of 3 cells from column 4, column 7 extends
    // it and column 8 starts another.
    if (run_.cell && cell->column == run_.cell->column + run_.cellCount) {
      ++run_.cellCount;
      return kOk;
    }
    const LibraryStatus status = flush();
    // The new run is stored even if sending the old one failed, so its cell still goes out with
    // the flush that ends the row.
    run_ = {cell, nullptr, stitcher->canvas, &stitcher->table};
    return status;
  }

  LibraryStatus flush() {
    const RenderSink::Run run = std::exchange(run_, {});
    return run.cell ? sink_.render(run) : kOk;
  }

 private:
  RenderSink sink_;
  RenderSink::Run run_ = {};
};

LibraryStatus defer(Stitcher* self, Cell* cell, const RenderInfo& info) {
  // The node is taken before the info is pushed, so that a failed allocation leaves no info on a
  // cell that no list leads to.
  void* node = kvr_swp_Panorama4BlockAllocator_alloc(&self->pendingPool);
  if (!node) return kErrorMemory;
  KVR_TRY(kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, self->canvas, &info));
  // The state at this moment picks the list, and a later change does not move the node. A cell
  // that several frames reach gets a node for each of them.
  Stitcher::PendingCell*& list = cell->state == kCellFull ? self->pendingFull : self->pendingPartial;
  list = ::new (node) Stitcher::PendingCell{cell, list};
  cell->flags |= kCellFlagQueued;
  return kOk;
}

// Finds out what rendering would cover without doing it: one info whose render type has no corner
// outside makes the cell fully covered, while a negative type changes nothing. The infos are then
// dropped.
LibraryStatus recordCoverage(Stitcher* self, Cell* cell) {
  for (const RenderInfo* info = cell->renderInfos; info; info = info->next) {
    Panorama4RenderType type;
    kvr_swp_Panorama4Renderer_getRenderType(&type, cell, self->canvas, info, &self->table);
    if (type >= 0 && !(type & kRenderCornerOutside)) cell->coveredCount = self->canvas->cellPixels;
  }
  return kvr_swp_Panorama4ImageCell_clearRenderInfo(cell, self->canvas);
}

LibraryStatus attach(Stitcher* self, Cell* cell, const RenderInfo& info, CellRuns& runs) {
  // defer pushes the info itself, so this return has to come before the push below.
  if (self->renderMode == kStitchDeferred) return defer(self, cell, info);
  KVR_TRY(kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, self->canvas, &info));
  return self->renderMode == kStitchImmediate ? runs.render(self, cell) : recordCoverage(self, cell);
}

// A frame that a motion places. Its alphas come from the alpha calculator.
class ProjectedFrame {
 public:
  ProjectedFrame(const Stitcher* stitcher, FrameProjector& projector, const kvr_swp_Image* frame)
      : stitcher_(stitcher),
        projector_(projector),
        frame_(frame),
        frameCentre_(centreQ15({0, 0, stitcher->frameWidth, stitcher->frameHeight})),
        canvasCentre_(projector.toCanvas(frameCentre_ / stitcher->reduction)),
        period_(wrapPeriod(stitcher)) {}

  PointInt32 map(int32_t x, int32_t y) const { return projector_.toFrame(x, y, stitcher_->reduction); }
  static bool canDraw(const Quad&) { return true; }
  static bool isHidden(const Cell*, int32_t, int32_t) { return false; }

  std::optional<RenderInfo> describe(Cell* cell, const Quad& quad) const {
    const RectInt32& drawn = stitcher_->currentRect.left >= 0 ? stitcher_->currentRect : stitcher_->sourceRect;
    // This has to leave before the loop, because calc rewrites the cell's corner states: a frame
    // that is not drawn must not claim corners. For the same reason describe may run only once for
    // a frame and a cell.
    if (stitcher_->skipUnsampledCells && quad.liesBeyond(drawn)) return std::nullopt;
    RenderInfo info = quad.renderInfo(frame_, drawn);
    for (int corner = 0; corner < kCornerCount; ++corner) {
      const PointInt32 canvasOffset = {wrappedOffset(cell->column + corner % 2, canvasCentre_.x),
                                       wrappedOffset(cell->row + corner / 2, canvasCentre_.y)};
      kvr_swp_Panorama4AlphaValueCalculator_calc(&stitcher_->alphaCalculator, &info.alpha[corner],
                                                 &cell->cornerState[corner], quad.position[corner] - frameCentre_,
                                                 canvasOffset);
    }
    return info;
  }

 private:
  // The circumference of the circle of view, in Q15.
  static int64_t wrapPeriod(const Stitcher* stitcher) {
    // Half the diagonal over tan(fov / 2) is the radius in pixels, and 2 * pi times that gives the
    // formula below. A diagonal of 5000 at 90 degrees makes 15707 pixels. The value is widened
    // before the shift, since from 65536 pixels on it would not fit 32 bits in Q15.
    const double diagonal = diagonalOf(stitcher->frameWidth, stitcher->frameHeight);
    return int64_t{truncateToInt32(kPi * diagonal / kvr_swp_RawDouble_tan(toRadians(stitcher->fovDegrees) / 2))}
           << kQ15Shift;
  }

  // The shorter way round from the frame's centre to a grid line.
  int32_t wrappedOffset(int64_t gridLine, int32_t centre) const {
    // With a period of 1000, a line at 900 and a centre at 100, the offset 800 becomes -200, and
    // adding the period back would not shorten it. At most one turn is corrected in each
    // direction, and a tie keeps the offset.
    int64_t offset = (gridLine << (stitcher_->canvas->cellShift + kQ15Shift)) - centre;
    if (std::abs(offset - period_) < std::abs(offset)) offset -= period_;
    if (std::abs(offset + period_) < std::abs(offset)) offset += period_;
    return toCoordinate(offset);
  }

  const Stitcher* stitcher_;
  FrameProjector& projector_;
  const kvr_swp_Image* frame_;
  // Must stay above canvasCentre_, whose initialiser reads it: members are initialised in the
  // order of their declaration.
  PointInt32 frameCentre_;
  PointInt32 canvasCentre_;
  int64_t period_;
};

// A frame that a mesh places. Its alphas come from a mask.
struct MeshedFrame {
  const Stitcher* stitcher;
  const kvr_swp_Panorama4WarpMesh* mesh;
  const kvr_swp_Image* frame;
  const kvr_swp_Image* mask;
  const kvr_swp_Image* colourMaps;
  const kvr_swp_Panorama4StitchCover* cover;  // With a final mask, or null.

  PointInt32 map(int32_t x, int32_t y) const {
    // The mesh's positions belong to the reduced frame, hence the second scaling. A corner without
    // a position becomes kInvalidPoint, and canDraw then rejects the cells that share it.
    const std::optional<PointInt32> point = kvr_swp_Panorama4WarpMesh_trans(mesh, {x, y});
    return point ? scaled(scaled(*point, kQ15One >> kRenderMeshFractionBits), stitcher->reduction) : kInvalidPoint;
  }

  static bool canDraw(const Quad& quad) {
    return std::ranges::all_of(quad.position, [](PointInt32 point) { return isValid(point); });
  }

  std::optional<RenderInfo> describe(Cell*, const Quad& quad) const {
    RenderInfo info = quad.renderInfo(frame, stitcher->sourceRect);
    info.hasColourOffset = colourMaps != nullptr;
    for (int corner = 0; corner < kCornerCount; ++corner) {
      const PointInt32 position = quad.position[corner];
      info.alpha[corner] = mask ? sample<uint8_t>(mask, position) : kOpaque / 2;
      for (int channel = 0; colourMaps && channel < kComponentCount; ++channel) {
        info.colourOffset[corner][channel] = sample<int32_t>(&colourMaps[channel], position);
      }
    }
    // Without a mask the alphas are kOpaque / 2, so only a masked cell can be skipped here.
    if (stitcher->skipZeroMask && std::ranges::max(info.alpha) == 0) return std::nullopt;
    return info;
  }

  // Whether the cover's own stitch2 will render the cell with the opaque kernel, which writes each of its bytes from
  // the cover's samples alone: all four alphas are kOpaque whatever the cell's coverage, and the cell is whole and lies
  // inside the cover's source rectangle and its margin.
  bool isHidden(const Cell* cell, int32_t column, int32_t row) const {
    if (!cover) return false;
    const MeshedFrame next = {stitcher, cover->mesh, cover->frame, cover->mask, nullptr, nullptr};
    const int32_t side = stitcher->canvas->cellSide;
    const auto at = [&](int32_t x, int32_t y) { return next.map(x * side, y * side); };
    const Quad quad = {{at(column, row), at(column + 1, row), at(column, row + 1), at(column + 1, row + 1)}};
    // The same tests as at the start of stitchCell, and they must stay the same: otherwise a cell
    // could be left to a cover that then does not draw it.
    if (quad.countInside(stitcher->sourceRect) == 0 || !canDraw(quad)) return false;
    // describe makes no use of its cell, so null will do. No info means that skipZeroMask keeps
    // the cover off this cell, and the present frame still has to draw it.
    const std::optional<RenderInfo> info = next.describe(nullptr, quad);
    if (!info || std::ranges::min(info->alpha) < kOpaque) return false;
    Panorama4RenderType type;
    kvr_swp_Panorama4Renderer_getRenderType(&type, cell, stitcher->canvas, &*info, &stitcher->table);
    return type >= 0 && (type & ~kRenderUsesMask) == kRenderOpaque;
  }

  // The value of a map that spans the frame.
  template <class Sample>
  Sample sample(const kvr_swp_Image* image, PointInt32 position) const {
    const auto index = [](int64_t pixel, int32_t size, int32_t frameSize) {
      // For a map 100 wide and a frame 4000 wide, pixel 3990 reads column 99. Pixel 4000 would
      // give 100 and is clamped to 99: a cell needs only one corner inside, so the others can lie
      // off the frame and take the value at the edge.
      return static_cast<int32_t>(std::clamp<int64_t>(pixel * size / frameSize, 0, size - 1));
    };
    const auto [x, y] = pixelOf(position);
    const Sample* row = rowOf<Sample>(image, index(y, image->height, stitcher->frameHeight));
    return row[index(x, image->width, stitcher->frameWidth)];
  }
};

// The cells under a box of canvas pixels, with a margin.
RectInt32 cellSpan(const Stitcher* self, const RectInt32& box) {
  const int32_t side = self->canvas->cellSide;
  // Division truncates towards zero, so the left and top are shifted first to get at least one
  // cell of margin on both sides of zero. With a side of 16, left -5 gives -20 / 16 - 1 = -2, one
  // before its cell -1, and left 100 gives 85 / 16 - 1 = 4, two before its cell 6.
  const RectInt32 span = {(box.left + 1 - side) / side - 1, (box.top + 1 - side) / side - 1,
                          (box.right + side - 1) / side + 1, (box.bottom + side - 1) / side + 1};
  return isEmpty(self->clipRect) ? span : intersection(span, self->clipRect);
}

// A null cell counts like an uncovered one. The top left corner is not tested, so a cell that
// touches the rectangle with that corner alone is not counted.
bool countsAsNew(const Stitcher* self, const Cell* cell, const Quad& quad) {
  const RectInt32& rect = self->countedRect;
  return (!cell || !(cell->flags & kCellFlagCovered)) &&
         (quad.isInside(kTopRight, rect) || quad.isInside(kBottomLeft, rect) || quad.isInside(kBottomRight, rect));
}

template <class Frame>
LibraryStatus stitchCell(Stitcher* self, const LockedRow& row, int32_t index, int32_t column, const Quad& quad,
                         const Frame& frame, bool addFrame, CellRuns& runs) {
  const int cornersInside = quad.countInside(self->sourceRect);
  if (cornersInside == 0 || !Frame::canDraw(quad)) return kOk;
  Cell* cell;
  KVR_TRY(row.findOrCreate(column, &cell));
  // Has to come before kCellFlagCovered is set below, or a cell that this frame is the first to
  // fill would not count.
  self->newCellCount += countsAsNew(self, cell, quad);
  if (!cell) return kOk;
  // Without a new frame, immediate mode still renders whatever infos the cell already carries; the
  // other modes are done once the cell exists.
  if (!addFrame) return self->renderMode == kStitchImmediate ? renderNow(self, cell) : kOk;

  // Set before isHidden is asked, so that a cell left to the cover is marked as covered like a
  // rendered one and is not counted as new again.
  if (cornersInside == kCornerCount) cell->flags |= kCellFlagCovered;
  if (frame.isHidden(cell, column, index)) return kOk;
  const std::optional<RenderInfo> info = frame.describe(cell, quad);
  return info ? attach(self, cell, *info, runs) : kOk;
}

// The cells of `span` but those of `passedOver`.
template <class Frame>
LibraryStatus stitchCells(Stitcher* self, const RectInt32& span, const Frame& frame, bool addFrame, CellRuns runs = {},
                          const RectInt32& passedOver = {}) {
  const int32_t side = self->canvas->cellSide;
  const auto map = [&](int32_t column, int32_t row) { return frame.map(column * side, row * side); };
  return walkCorners(self->env, span, map, [&](const CornerRow& corners) {
    const LockedRow row(self->canvas, corners.index, span.left, true);
    LibraryStatus status = row.status();
    for (int32_t column = span.left; row && column < span.right && !failed(status); ++column) {
      if (contains(passedOver, column, corners.index)) continue;
      status = stitchCell(self, row, corners.index, column, corners.quadAt(column), frame, addFrame, runs);
    }
    // The flush runs after a failure too, and while the row is still locked. Without it, a run
    // that ends at column 3 could be joined by column 4 of the next row.
    return status | runs.flush();
  });
}

LibraryStatus beginStitch(Stitcher* self, const kvr_swp_Image* frame, bool addFrame) {
  self->newCellCount = 0;
  if (!self->canvas) return kErrorState;
  return addFrame && !hasPixels(frame) ? kErrorArgument : kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4Stitcher(Stitcher* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_Panorama4BlockAllocator(&self->pendingPool, env) |
         kvr_swp_construct_Panorama4AlphaValueCalculator(&self->alphaCalculator, env);
}

LibraryStatus kvr_swp_destruct_Panorama4Stitcher(Stitcher* self) {
  // A statement of its own, because the operands of | have no fixed order and the pool's blocks
  // must be freed before the pool is destructed. The joined statuses let the later steps run even
  // if one fails.
  const LibraryStatus status = kvr_swp_Panorama4Stitcher_memClear(self);
  return status | kvr_swp_destruct_Panorama4BlockAllocator(&self->pendingPool) |
         kvr_swp_destruct_Panorama4AlphaValueCalculator(&self->alphaCalculator);
}

LibraryStatus kvr_swp_Panorama4Stitcher_memClear(Stitcher* self) {
  self->pendingPartial = self->pendingFull = nullptr;
  return kvr_swp_Panorama4BlockAllocator_freeAll(&self->pendingPool);
}

LibraryStatus kvr_swp_Panorama4Stitcher_init(Stitcher* self, Panorama4ProjectionType projectionType,
                                             kvr_swp_Panorama4Image* canvas, int32_t frameWidth, int32_t frameHeight,
                                             Panorama4StitchRenderMode renderMode, Panorama4AlphaMode alphaMode,
                                             Panorama4SamplingMode samplingMode, int32_t rotation, double fovDegrees) {
  // The canvas stays null until everything below has succeeded, so a failed init leaves a stitcher
  // that refuses to draw. The lists are emptied before the pool that holds their nodes is
  // initialised again.
  self->canvas = nullptr;
  KVR_TRY(kvr_swp_Panorama4Stitcher_memClear(self));
  if (frameWidth < 1 || frameHeight < 1) return kErrorArgument;

  self->projectionType = projectionType;
  self->frameWidth = frameWidth;
  self->frameHeight = frameHeight;
  self->renderMode = renderMode;
  self->fovDegrees = fovDegrees;
  self->currentRect = kNoCurrentRect;
  self->reduction = std::max(self->reduction, 1);
  for (RectInt32* rect : {&self->sourceRect, &self->countedRect}) {
    // Only an empty rectangle is filled in. A second init with another frame size therefore keeps
    // the rectangles of the first unless the owner empties them.
    if (isEmpty(*rect)) *rect = {0, 0, frameWidth, frameHeight};
  }

  KVR_TRY(kvr_swp_Panorama4ImageFunc_getFuncTable(&self->table, canvas->format, samplingMode, rotation));
  KVR_TRY(kvr_swp_Panorama4BlockAllocator_init(&self->pendingPool, sizeof(Stitcher::PendingCell), kPendingCellsPerChunk,
                                               kvr_swp_Panorama4BlockAllocator::kNoChunkLimit));
  KVR_TRY(kvr_swp_Panorama4AlphaValueCalculator_init(&self->alphaCalculator, frameWidth, frameHeight, alphaMode));
  self->canvas = canvas;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Stitcher_setCurrentRect(Stitcher* self, const RectInt32* rect) {
  self->currentRect = rect ? *rect : kNoCurrentRect;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Stitcher_stitch(Stitcher* self, const kvr_swp_Image* frame,
                                               const kvr_swp_Mvec8Real* motion, bool addFrame) {
  KVR_TRY(beginStitch(self, frame, addFrame));
  FrameProjector projector(self, motion);
  const ProjectedFrame placed(self, projector, frame);
  const RectInt32 footprint = projector.footprint(reducedSourceRect(self));
  KVR_TRY(projector.status);
  return stitchCells(self, cellSpan(self, footprint), placed, addFrame);
}

LibraryStatus kvr_swp_Panorama4Stitcher_stitch2(Stitcher* self, const kvr_swp_Panorama4WarpMesh* mesh,
                                                const kvr_swp_Image* frame, const kvr_swp_Image* mask,
                                                const kvr_swp_Image* colourMaps, bool addFrame,
                                                kvr_swp_ParallelExecutor* executor, kvr_swp_Pel* pel,
                                                const kvr_swp_Panorama4StitchCover* cover) {
  KVR_TRY(beginStitch(self, frame, addFrame));
  if (!mesh->vertices) return kOk;
  // A cover that would draw nothing reaches no cell.
  const bool covers = cover && cover->mesh->vertices && hasPixels(cover->frame);
  // Computed just as the cover's own call computes its span, margin and clipRect included, so
  // clipRect must not change between the calls.
  const RectInt32 reach = covers ? cellSpan(self, cover->mesh->rect) : RectInt32{};
  const bool hides = covers && addFrame && hasPixels(cover->mask) && self->renderMode == kStitchImmediate;
  const MeshedFrame placed = {self,
                              mesh,
                              frame,
                              hasPixels(mask) ? mask : nullptr,
                              hasPixels(colourMaps) ? colourMaps : nullptr,
                              hides ? cover : nullptr};
  const RectInt32 span = cellSpan(self, mesh->rect);
  const CellRuns runs(RenderSink(executor, pel));
  // The two calls divide the span: this one takes the cells outside the reach, the one below those
  // inside it. Without a cover the reach is empty and nothing is passed over. newCellCount
  // restarts with each call, so the frame's total is the sum of both.
  if (!cover || !cover->under) return stitchCells(self, span, placed, addFrame, runs, reach);
  return stitchCells(self, intersection(span, reach), placed, addFrame, runs);
}

LibraryStatus kvr_swp_Panorama4Stitcher_stitchAll(Stitcher* self) {
  if (!self->canvas) return kErrorState;
  const RectInt32 bounds = self->canvas->cellBounds;
  for (int32_t index = bounds.top; index < bounds.bottom; ++index) {
    const LockedRow row(self->canvas, index, bounds.left, false);
    if (!row) return kErrorState;
    for (int32_t column = bounds.left; column < bounds.right; ++column) {
      // Cells that do not exist are passed over, not created. The pending lists are not touched;
      // their nodes stay until stitchPartial or memClear.
      if (Cell* cell = row.find(column)) KVR_TRY(renderNow(self, cell));
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Stitcher_stitchPartial(Stitcher* self, int32_t budget) {
  if (!self->canvas) return kErrorState;
  kvr_swp_Panorama4Image_lock(self->canvas);
  const ScopeExit unlock([self] { kvr_swp_Panorama4Image_unlock(self->canvas); });

  for (Stitcher::PendingCell** list : {&self->pendingPartial, &self->pendingFull}) {
    while (*list && budget != 0) {
      // The node leaves its list before the cell is rendered, so a cell that fails is not tried
      // again through this node. Its memory stays with the pool until memClear.
      Cell* cell = std::exchange(*list, (*list)->next)->cell;
      // Happens when a cell was queued more than once and its infos are already gone; it costs no
      // budget.
      if (!cell->renderInfos) continue;
      int32_t rendered = 0;
      KVR_TRY(renderNow(self, cell, &rendered));
      // A cell is rendered with all its infos, so it can overshoot: a budget of 5 with cells of 3
      // and 4 infos goes to 2 and then to 0. Without the limit it would reach -2, which means no
      // budget at all.
      if (budget > 0) budget = std::max(budget - rendered, 0);
    }
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4Stitcher_getBoundaryRect(const Stitcher* self, RectInt32* out,
                                                        const kvr_swp_Mvec8Real* motion, RectInt32 frameRect) {
  if (!self->canvas) return kErrorState;
  FrameProjector projector(self, motion);
  *out = projector.footprint(frameRect);
  return projector.status;
}
