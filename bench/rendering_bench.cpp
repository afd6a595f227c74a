// The canvas's hot kernels on a 12-megapixel NV21 still. Items are pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/numeric.h"
#include "panorama/canvas/stitching/corner_walk.h"
#include "panorama/canvas/tiles/renderer.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using Table = kvr_swp_Panorama4ImageFunc;

constexpr ImageFormat kFormat = kFormatYvu420Semiplanar;
constexpr int32_t kStillWidth = 4000, kStillHeight = 3000;

TestImage patternedImage(int32_t width, int32_t height) {
  TestImage image(width, height, kFormat);
  image.fill([](int32_t x, int32_t y, int) { return x * 3 + y * 5; });
  return image;
}

// A cylinder around the camera, which stretches the frame towards its sides. Both points count from the centre.
PointReal cylinderToFrame(PointReal point, double focalLength, int32_t rotation) {
  // The distance along the cylinder becomes an angle. At the centre nothing changes; at 45 degrees
  // x becomes the focal length itself and y grows by about 1.41. The angle must stay below 90
  // degrees, where the tangent has no bound.
  const double angle = point.x / focalLength;
  PointReal mapped{focalLength * std::tan(angle), point.y / std::cos(angle)};
  // Each quarter turn takes (x, y) to (y, -x), so (3, 1) becomes (1, -3) at 90 degrees.
  for (int32_t turned = 0; turned < rotation; turned += 90) mapped = {mapped.y, -mapped.x};
  return mapped;
}

// Runs one kernel over every cell of a panorama strip that the frame covers whole.
void warp(benchmark::State& state, Panorama4ImageFunc_render* Table::*slot, PointInt32 frameSize, int32_t cellSide,
          Panorama4SamplingMode sampling, int32_t rotation) {
  TestEnv env;
  const TestImage frame = patternedImage(frameSize.x, frameSize.y);
  // At 90 and 270 degrees the panorama sees the frame with its sides swapped.
  const PointInt32 upright = rotation % 180 ? PointInt32{frameSize.y, frameSize.x} : frameSize;
  // Thirteen sixteenths of the frame, rounded down to whole cells, which leaves room for the
  // cylinder's stretch. With 64-pixel cells, 4000 x 3000 gives 3250 x 2437 and then 3200 x 2432. A
  // larger share could push corners outside the frame.
  const PointInt32 size = upright * 13 / 16 / cellSide * cellSide;
  TestImage out(size.x, size.y, kFormat);
  Scoped<kvr_swp_Panorama4Image> canvas(&env);
  kvr_swp_Panorama4Image_init(&canvas, cellSide, kFormat, true, rotation);
  kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, true);
  Table table;
  kvr_swp_Panorama4ImageFunc_getFuncTable(&table, kFormat, sampling, rotation);

  std::vector<std::pair<kvr_swp_Panorama4ImageCell*, kvr_swp_Panorama4ImageCellRenderInfo>> jobs;
  canvas::forEachCell(&canvas, [&](kvr_swp_Panorama4ImageCell* cell) {
    kvr_swp_Panorama4ImageCellRenderInfo info{.alpha = {10, 30, 40, 60}};
    kvr_swp_Panorama4ImageCellRenderInfo_initImage(&info, &frame);
    for (int corner = 0; corner < canvas::kCornerCount; ++corner) {
      // Corners run left to right, then top to bottom. Subtracting half the size moves the origin
      // to the centre, as cylinderToFrame expects: corner 3 of the first cell is (64, 64) - (1600,
      // 1216) = (-1536, -1152) in the unturned still.
      const PointInt32 pixel = PointInt32{cell->column + corner % 2, cell->row + corner / 2} * cellSide - size / 2;
      const PointReal mapped = cylinderToFrame(toReal(pixel), frameSize.x * 0.9, rotation) + toReal(frameSize / 2);
      // Source positions are in Q15, and 4000 * kQ15One still fits in 32 bits. A frame side of
      // 65536 would not.
      info.position[corner] = {roundToInt32(mapped.x * kQ15One), roundToInt32(mapped.y * kQ15One)};
    }
    // A full mask leaves no pixel out, so the masked and unmasked kernels can be compared over the
    // same cells.
    cell->mask = canvas.fullMask;
    // The mapping is worked out once and stored, so the trigonometry is not part of the time.
    jobs.emplace_back(cell, info);
    return kOk;
  });

  for (auto _ : state) {
    // Calls the chosen kernel directly, past the renderer's own choice, which the overlay below
    // does include.
    for (const auto& [cell, info] : jobs) (table.*slot)(cell, &canvas, &info);
  }
  state.SetItemsProcessed(state.iterations() * size.x * size.y);
}

void renderStill(benchmark::State& state, Panorama4ImageFunc_render* Table::*slot, int32_t rotation) {
  warp(state, slot, {kStillWidth, kStillHeight}, 64, kSamplingBilinear, rotation);
}

void renderPreview(benchmark::State& state, Panorama4ImageFunc_render* Table::*slot, Panorama4SamplingMode sampling) {
  warp(state, slot, {640, 480}, 32, sampling, 0);
}

// The live preview's overlay: a 1280 x 960 frame a little turned, drawn at a quarter of its size over full cells at
// half alpha, where the renderer picks each cell's kernel. Only the half of the frame that `drawn` gives is sampled.
// Each pass draws another of frames that together outgrow the caches, as a new frame comes from memory, and has read
// its luma just before, as the tracking does.
void overlay(benchmark::State& state, RectInt32 drawn) {
  constexpr int32_t kReduction = 4, kCellSide = 32;
  constexpr PointInt32 kFrameSize = {1280, 960};
  constexpr double kTurn = 0.03;
  constexpr int kFrames = 32;
  TestEnv env;
  std::vector<TestImage> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(patternedImage(kFrameSize.x, kFrameSize.y));
  const TestImage& frame = frames[0];
  // 1280 x 960 at a quarter is 10 x 7 whole cells. Two more each way give 12 x 9, or 384 x 288
  // pixels, so that the turned frame's edges still fall on the canvas.
  const PointInt32 size = (kFrameSize / kReduction / kCellSide + PointInt32{2, 2}) * kCellSide;
  TestImage out(size.x, size.y, kFormat);
  Scoped<kvr_swp_Panorama4Image> canvas(&env);
  kvr_swp_Panorama4Image_init(&canvas, kCellSide, kFormat, true, 0);
  kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, true);
  Table table;
  kvr_swp_Panorama4ImageFunc_getFuncTable(&table, kFormat, kSamplingBilinear, 0);

  std::vector<std::pair<kvr_swp_Panorama4ImageCell*, kvr_swp_Panorama4ImageCellRenderInfo>> jobs;
  canvas::forEachCell(&canvas, [&](kvr_swp_Panorama4ImageCell* cell) {
    canvas::Quad quad;
    for (int corner = 0; corner < canvas::kCornerCount; ++corner) {
      const PointReal pixel =
          toReal(PointInt32{cell->column + corner % 2, cell->row + corner / 2} * kCellSide - size / 2);
      // A turn by a small angle, with the cosine taken as 1, and then the step back up to frame
      // pixels: (100, 0) becomes (400, 12).
      const PointReal turned = PointReal{pixel.x - kTurn * pixel.y, pixel.y + kTurn * pixel.x} * kReduction;
      quad.position[corner] = {roundToInt32((turned.x + kFrameSize.x / 2) * kQ15One),
                               roundToInt32((turned.y + kFrameSize.y / 2) * kQ15One)};
    }
    // Cells with no corner in the frame, or wholly outside the drawn part, get no job. Returning
    // kOk lets the walk go on to the next cell.
    if (quad.countInside(boundsOf(&frame)) == 0 || quad.liesBeyond(drawn)) return kOk;
    kvr_swp_Panorama4ImageCellRenderInfo info = quad.renderInfo(&frame, drawn);
    std::ranges::fill(info.alpha, canvas::kOpaque / 2);
    // Marks the cell as completely covered, in count as well as in mask, because the renderer
    // looks at the cell's state to pick a kernel.
    cell->coveredCount = canvas.cellPixels;
    cell->mask = canvas.fullMask;
    jobs.emplace_back(cell, info);
    return kOk;
  });

  for (int pass = 0; auto _ : state) {
    // The 32 frames take about 59 MB together, at 1.5 bytes a pixel, so a frame has usually left
    // the caches by the time its turn comes again.
    const TestImage& drawnFrame = frames[pass++ % kFrames];
    state.PauseTiming();
    // Reads the luma with the clock stopped, and only the luma, so the chroma is still fetched
    // within the timed part. DoNotOptimize keeps the unused sum from being removed.
    benchmark::DoNotOptimize(
        std::accumulate(drawnFrame.plane[0], drawnFrame.plane[0] + drawnFrame.pitch[0] * kFrameSize.y, 0));
    state.ResumeTiming();
    for (auto& [cell, info] : jobs) {
      // Only the two plane pointers change from pass to pass. The stored positions remain valid
      // because all the frames have the same size and format.
      std::copy_n(drawnFrame.plane, 2, info.plane);
      kvr_swp_Panorama4Renderer_blend(cell, &canvas, &info, &table);
    }
  }
  state.SetItemsProcessed(state.iterations() * size.x * size.y);
}

// A camera's still comes from memory, not from the caches: `count` stills, each reduced in turn, hold several times the
// last level's size.
void reduceStill(benchmark::State& state, int count) {
  constexpr int32_t kBoxSide = 12;
  std::vector<TestImage> stills;
  for (int index = 0; index < count; ++index) stills.push_back(patternedImage(kStillWidth, kStillHeight));
  // Whole boxes only: 4000 / 12 gives 333 columns and 3000 / 12 gives 250 rows.
  TestImage reduced(kStillWidth / kBoxSide, kStillHeight / kBoxSide, kFormatYuv444Yuv);
  Table table;
  kvr_swp_Panorama4ImageFunc_getFuncTable(&table, kFormat, kSamplingDefault, 0);
  size_t next = 0;
  // Goes through the stills in turn. Each holds 18 MB, so eight make 144 MB, while a count of one
  // reads the same still every time.
  for (auto _ : state) table.reduceToYuv444(&reduced, &stills[next++ % stills.size()], kBoxSide);
  state.SetItemsProcessed(state.iterations() * kStillWidth * kStillHeight);
}

BENCHMARK_CAPTURE(renderStill, blocks, &Table::renderOpaqueOffset, 0)
    ->Name("rendering/still_blocks")
    ->Unit(benchmark::kMillisecond);
// The same kernel slot as above, but the table is filled for a quarter turn, so the source is
// walked along its other axis.
BENCHMARK_CAPTURE(renderStill, blocksTurned, &Table::renderOpaqueOffset, 90)
    ->Name("rendering/still_blocks_turned")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderStill, opaqueMasked, &Table::renderOpaqueOffsetMasked, 0)
    ->Name("rendering/still_opaque_masked")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderStill, blend, &Table::renderBlendOffset, 0)
    ->Name("rendering/still_blend")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderStill, blendMasked, &Table::renderBlendOffsetMasked, 0)
    ->Name("rendering/still_blend_masked")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderPreview, blend, &Table::renderBlend, kSamplingBilinear)
    ->Name("rendering/preview_blend")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(renderPreview, blendMasked, &Table::renderBlendMasked, kSamplingBilinear)
    ->Name("rendering/preview_blend_masked")
    ->Unit(benchmark::kMicrosecond);
// Shares its slot with the bilinear case; only the sampling mode given to the table differs.
BENCHMARK_CAPTURE(renderPreview, blendNearest, &Table::renderBlend, kSamplingNearest)
    ->Name("rendering/preview_blend_nearest")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(overlay, whole, RectInt32{0, 0, 1280, 960})
    ->Name("rendering/preview_overlay")
    ->Unit(benchmark::kMicrosecond);
// Samples only the frame's right half, from column 640 on, so cells wholly to the left of it drop
// out before the timing starts.
BENCHMARK_CAPTURE(overlay, half, RectInt32{640, 0, 1280, 960})
    ->Name("rendering/preview_overlay_half")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reduceStill, cached, 1)->Name("rendering/reduce_still")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reduceStill, fromMemory, 8)
    ->Name("rendering/reduce_still_from_memory")
    ->Unit(benchmark::kMillisecond);

}  // namespace
