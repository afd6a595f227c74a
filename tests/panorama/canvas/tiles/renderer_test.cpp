/*
 * Runs cells of a tiled canvas through the renderer and checks which kernel is picked, which
 * pixels come out and how failures are reported; the last test checks the alpha weights of a frame
 * corner. Render infos are pushed onto a cell and then drawn by a render call or by a queued task.
 * The cells share their canvas's mask pool and full mask, so the tests watch coveredCount and the
 * mask pointer as well as the bytes.
 */
#include "canvas_fixture.h"
#include "concurrent/kvr_swp_pel.h"
#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/tiles/alpha_calculator.h"
#include "support/failing_allocation.h"

namespace {

using Table = kvr_swp_Panorama4ImageFunc;

// A kernel that only leaves its number in the cell's flags.
template <uint32_t number>
LibraryStatus sign(Cell* cell, const kvr_swp_Panorama4Image*, const RenderInfo*) {
  cell->flags = number;
  return kOk;
}

TEST(Renderer, ChoosesTheKernelByTheInfosType) {
  constexpr int32_t kFull = 64;
  struct Case {
    int32_t covered;
    std::array<int32_t, 4> alpha;
    int32_t left;  // The frame is 32 wide, so 21 and more reach into its margin.
    bool whole;
    int32_t type;
    uint32_t kernel;
  };
  // An all-zero alpha on a full cell still runs kernel 6, while one entry of -1 turns that into
  // type -2, where no kernel runs and the flags stay 0. On a cell with 9 covered pixels the same
  // alpha gives type 7 and kernel 7.
  const Case cases[] = {
      {0, {10, 20, 30, 40}, 20, true, 0, 4},     {kFull, {0, -1, 0, 0}, 4, true, -2, 0},
      {kFull, {0, 0, 0, 0}, 4, true, 2, 6},      {kFull, {32, 32, 32, 32}, 4, true, 1, 6},
      {kFull, {64, 64, 64, 63}, 4, true, 3, 6},  {9, {64, 64, 70, 64}, 4, true, 4, 4},
      {9, {0, -1, 0, 0}, 4, true, 7, 7},         {0, {1, 2, 3, 4}, 21, true, 12, 5},
      {kFull, {64, 64, 64, 64}, 0, true, 12, 5}, {kFull, {5, 5, 5, 5}, 21, true, 14, 7},
      {0, {64, 64, 64, 64}, 4, false, 16, 7},
  };
  // Each stub sits at the index it writes, so the flags tell which entry ran. The first four are
  // null because no row may reach them.
  const Table table{nullptr, nullptr, nullptr, nullptr, sign<4>,  sign<5>,
                    sign<6>, sign<7>, sign<8>, sign<9>, sign<10>, sign<11>};
  TestEnv env;
  TestCanvas canvas(&env, 8);
  const TestImage frame = flatImage(0, {32, 32});
  for (const Case& c : cases) {
    for (const bool offset : {false, true}) {
      SCOPED_TRACE(&c - cases);
      Cell cell{.validRect = {0, 0, c.whole ? 8 : 5, 8}, .coveredCount = c.covered, .mask = canvas.fullMask};
      RenderInfo info = canvas.shiftOf(frame, {c.left, 4}, c.alpha);
      info.hasColourOffset = offset;
      // A colour offset moves a drawn type by 32 and its kernel by 4, for example type 12 with
      // kernel 5 to type 44 with kernel 9. Type -2 draws nothing, so it stays as it is.
      const bool shifted = offset && c.type >= 0;
      Panorama4RenderType type;
      kvr_swp_Panorama4Renderer_getRenderType(&type, &cell, &canvas, &info, &table);
      EXPECT_EQ(type, c.type + (shifted ? 32 : 0));
      ASSERT_EQ(kvr_swp_Panorama4Renderer_blend(&cell, &canvas, &info, &table), kOk);
      EXPECT_EQ(cell.flags, c.kernel + (shifted ? 4 : 0));
      // The stubs leave coveredCount alone, so the rise from 9 to 64 in the row with kernel 4
      // comes from the blend call itself.
      EXPECT_EQ(cell.coveredCount, c.kernel % 2 ? c.covered : kFull);
    }
  }
  // The shift of -2 begins left of the frame, so part of the cell stays uncovered. That needs a
  // mask, and without one the call must end in kErrorState.
  Cell maskless{.validRect = {0, 0, 8, 8}};
  const RenderInfo edge = canvas.shiftOf(frame, {-2, 4});
  EXPECT_EQ(kvr_swp_Panorama4Renderer_blend(&maskless, &canvas, &edge, &table), kErrorState);
}

TEST(Renderer, TakesACellFromBlackToFull) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  const TestImage bright = flatImage(200, {32, 32}), dark = flatImage(100, {32, 32});
  Cell* cell = canvas.cellAt(0, 0);
  const auto firstRow = [&] { return std::vector<int>(cell->plane[0], cell->plane[0] + 8); };
  canvas.render(cell);
  EXPECT_EQ(std::tuple(cell->state, cell->coveredCount, cell->flags), std::tuple(kCellRendered, 0, kCellFlagRendered));

  canvas.render(cell, {canvas.shiftOf(bright, {-3, 4})});
  EXPECT_EQ(firstRow(), (std::vector{0, 0, 0, 200, 200, 200, 200, 200}));
  uint8_t* ownMask = cell->mask;
  // From frame column 26 only six columns are left, so cell columns 6 and 7 keep 200. Columns 0 to
  // 2 had no cover yet and take 100 in full despite the alpha of 32. Columns 3 to 5 mix half and
  // half: (200 + 100) / 2 = 150. Together both frames now cover all 64 pixels, so the cell swaps
  // its own mask for the shared full one, and the next allocation from the pool returns the old
  // mask.
  canvas.render(cell, {canvas.shiftOf(dark, {26, 4}, {32, 32, 32, 32})});
  EXPECT_EQ(firstRow(), (std::vector{100, 100, 100, 150, 150, 200, 200, 200}));
  EXPECT_EQ(std::tuple(cell->state, cell->coveredCount, cell->mask), std::tuple(kCellFull, 64, canvas.fullMask));
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&canvas.maskPool), ownMask);

  const RenderInfo half = canvas.shiftOf(bright, {4, 4}, {32, 32, 32, 32});
  // The opaque dark frame hides the two infos before it, so the expected 2 stands for the dark one
  // and the half one after it: (100 + 200) / 2 = 150.
  EXPECT_EQ(canvas.render(cell, {canvas.shiftOf(bright, {4, 4}), half, canvas.shiftOf(dark, {4, 4}), half}), 2);
  EXPECT_EQ(firstRow(), std::vector(8, 150));
  EXPECT_EQ(cell->renderInfos, nullptr);
}

TEST(Renderer, AFullCellStaysFullWhenItsWindowIsSetAgain) {
  TestEnv env;
  TestCanvas canvas(&env, 8, kFormatYvu420Semiplanar, true);
  TestImage out(8, 8, canvas.format);
  const TestImage frame = flatImage(200, {32, 32});
  for (const int32_t left : {4, -3}) {
    ASSERT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, false), kOk);
    // The first shift covers the whole cell. The second leaves out three columns and would reach
    // only 5 * 8 = 40 pixels if setting the output image had reset the count.
    canvas.render(canvas.cellAt(0, 0), {canvas.shiftOf(frame, {left, 4})});
    EXPECT_EQ(canvas.cellAt(0, 0)->coveredCount, 64);
  }
}

// With a null queue the task has already run when this returns; the serial run and the failure
// test below rely on that.
void enqueue(kvr_swp_Pel* pel, TestCanvas& canvas, Cell* cell) {
  auto* job = kvr_swp_allocate<kvr_swp_Panorama4RendererRenderAllArg>(canvas.env);
  *job = {cell, nullptr, &canvas, canvas.table};
  // Counted as the render sink counts what it queues, since the task's end takes one off.
  canvas.queuedRenders.fetch_add(1, std::memory_order_relaxed);
  kvr_swp_Pel_enqueueTask(pel, &kvr_swp_Panorama4Renderer_kernel, job, 0, nullptr, nullptr);
}

TEST(Renderer, QueuedRenderingGivesTheSerialBytes) {
  TestEnv env;
  Scoped<kvr_swp_Pel> pel(&env);
  pel.params.numberOfWorkers = 4;
  ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
  Random random;
  const TestImage frame(150, 110, kFormatYvu420Semiplanar, random);
  const auto renderOn = [&](kvr_swp_Pel* queue) {
    TestCanvas canvas(&env, 16, frame.format, true);
    TestImage out(190, 120, frame.format);
    EXPECT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 3, 5, true), kOk);
    for (const PointInt32 corner : {PointInt32{0, 0}, {47, 21}, {20, 9}}) {
      canvas::forEachCell(&canvas, [&](Cell* cell) {
        // This is the cell's top left corner in the frame's coordinates. With corner 47, column 2
        // gives 32 - 47 = -15, so that cell begins 15 pixels left of the frame.
        const RenderInfo info =
            canvas.shiftOf(frame, PointInt32{cell->column, cell->row} * 16 - corner, {0, 40, 20, 64});
        kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, &canvas, &info);
        enqueue(queue, canvas, cell);
        return kOk;
      });
      // The next corner pushes infos to the same cells, so the tasks of this one must be done
      // first. It also fixes the order of the three layers, without which the bytes could differ
      // from the serial ones.
      EXPECT_EQ(kvr_swp_Pel_persist(kvr_swp_Pel_finish, queue), kOk);
    }
    EXPECT_EQ(kvr_swp_Panorama4Renderer_takeTaskStatus(&canvas), kOk);
    return pixelsOf(out);
  };
  EXPECT_EQ(renderOn(&pel), renderOn(nullptr));
}

TEST(Renderer, TheCanvasRemembersATasksFailureUntilItIsAskedFor) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  const TestImage frame = flatImage(200, {32, 32});
  Cell* cell = canvas.cellAt(0, 0);
  const RenderInfo info = canvas.shiftOf(frame, {4, 4});
  ASSERT_EQ(kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, &canvas, &info), kOk);
  // The job in enqueue has to be allocated, so the failure is set one allocation later and strikes
  // inside the task.
  const FailingAllocation failure(1);
  enqueue(nullptr, canvas, cell);
  EXPECT_EQ(kvr_swp_Panorama4Renderer_takeTaskStatus(&canvas), kErrorMemory);
  EXPECT_EQ(kvr_swp_Panorama4Renderer_takeTaskStatus(&canvas), kOk);
  // The info pushed before the failure must not be drawn late: the pixel is 0, where the frame
  // would have given 200.
  canvas.render(cell);
  EXPECT_EQ(cell->plane[0][0], 0);
}

TEST(AlphaCalculator, WeighsACornerAgainstItsState) {
  constexpr PointInt32 kNone{canvas::kNoCornerState, canvas::kNoCornerState};
  constexpr int32_t kUntouched = 77;
  struct Case {
    Panorama4AlphaMode mode;
    PointInt32 state, offset;  // The offset is in whole pixels, and the same in the frame and on the canvas.
    int32_t alpha;
    PointInt32 newState;
  };
  // In the linear rows a pixel across counts 4, so 128 becomes 512, and the alpha is the old
  // distance less the new one, divided by 8: (800 - 0) / 8 = 100. In the quadratic rows 128 * 128
  // / 4 = 4096, and (5000 - 4096) / 32 gives 28. A positive alpha there goes with the new state, a
  // negative one with the old. An unknown mode leaves the alpha at 77 once a corner has a state.
  const Case cases[] = {
      {kAlphaMiddleLine, kNone, {10, -5}, 128, {80, -40}},
      {kAlphaMiddleLine, {800, 0}, {-40, 0}, 29, {-320, 0}},
      {kAlphaMiddleLine, {320, 0}, {-100, 0}, -29, {320, 0}},
      {kAlphaMiddleLine, {800, 0}, {-5000, 0}, -128, {800, 0}},
      {kAlphaLinear, kNone, {128, 0}, 128, {512, 0}},
      {kAlphaLinear, {800, 0}, {0, 0}, 100, {0, 0}},
      {kAlphaLinear, {512, 0}, {10, -128}, -64, {512, 0}},
      {kAlphaQuadratic, {16384, 0}, {0, 0}, 256, {0, 0}},
      {kAlphaQuadratic, {5000, 0}, {128, 0}, 28, {4096, 0}},
      {kAlphaQuadratic, kNone, {-65536, 0}, 128, {1 << 30, 0}},
      {kAlphaConstant, kNone, {9000, 0}, 32, kNone},
      {kAlphaWeightImage, {5, 5}, {-2, 1}, TestImage::kBlank - 128, {0, 0}},
      {kAlphaWeightImage, {5, 5}, {2, 0}, -128, {5, 5}},
      {Panorama4AlphaMode{9}, {5, 5}, {0, 0}, kUntouched, {5, 5}},
      {Panorama4AlphaMode{9}, kNone, {0, 0}, 128, kNone},
  };
  const TestImage weights(5, 5, kFormatUint8);
  kvr_swp_Panorama4AlphaValueCalculator calculator;
  kvr_swp_construct_Panorama4AlphaValueCalculator(&calculator, nullptr);
  calculator.weightImage = &weights;
  for (const Case& c : cases) {
    kvr_swp_Panorama4AlphaValueCalculator_init(&calculator, 512, 256, c.mode);
    int32_t alpha = kUntouched;
    PointInt32 state = c.state;
    // The calculator takes Q15 positions. The row with -65536 is the extreme: times 32768 it is
    // exactly the lowest int32_t.
    kvr_swp_Panorama4AlphaValueCalculator_calc(&calculator, &alpha, &state, c.offset * kQ15One, c.offset * kQ15One);
    EXPECT_EQ(std::tie(alpha, state.x, state.y), std::tie(c.alpha, c.newState.x, c.newState.y)) << &c - cases;
  }
}

}  // namespace
