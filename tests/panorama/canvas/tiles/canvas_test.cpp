/*
 * Tests the block allocator, the lookup and order of cells, clearing, drawing into a window and
 * failing allocations. Most canvas tests create cells through the fixture, draw flat frames into
 * them and then read the cells' fields or the window's bytes. Expected values come from small
 * hand-computed layouts or from a std::set that mirrors the canvas.
 */
#include <set>
#include <thread>

#include "canvas_fixture.h"
#include "support/broken_rules.h"
#include "support/failing_allocation.h"

namespace {

using Pool = kvr_swp_Panorama4BlockAllocator;

TEST(BlockAllocator, ReusesTheLastFreedBlockAndKeepsItsLimit) {
  TestEnv env;
  Scoped<Pool> pool(&env);
  // The product of the two sizes is 2^40, which does not fit in 32 bits. After the refusal the
  // pool hands out nothing until an init succeeds.
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_init(&pool, 1 << 20, 1 << 20, 1), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&pool), nullptr);
  ASSERT_EQ(kvr_swp_Panorama4BlockAllocator_init(&pool, 4, 2, 1), kOk);
  auto* first = static_cast<uint8_t*>(kvr_swp_Panorama4BlockAllocator_alloc(&pool));
  // Blocks asked for with 4 bytes lie 8 bytes apart, and the third request fails because the
  // single chunk holds two.
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&pool), first + 8);
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&pool), nullptr);
  EXPECT_EQ(pool.state, Pool::kLimitReached);
  kvr_swp_Panorama4BlockAllocator_free(&pool, first + 8);
  // The block at first is freed last and so comes back first, followed by first + 8.
  kvr_swp_Panorama4BlockAllocator_free(&pool, first);
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&pool), first);
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_alloc(&pool), first + 8);
  EXPECT_EQ(kvr_swp_Panorama4BlockAllocator_freeAll(&pool), kOk);
  EXPECT_EQ(kvr_swp_Heap2_getUsedSize(&env), 0u);
  // freeAll has returned the memory to the heap, yet the pool keeps its settings and can allocate
  // again without another init.
  EXPECT_NE(kvr_swp_Panorama4BlockAllocator_alloc(&pool), nullptr);
}

TEST(BlockAllocator, ThreadsNeverShareABlock) {
  TestEnv env;
  Scoped<Pool> pool(&env);
  ASSERT_EQ(kvr_swp_Panorama4BlockAllocator_init(&pool, 16, 8, Pool::kNoChunkLimit), kOk);
  std::vector<void*> kept[3];
  {
    // The jthreads join when this scope closes, so kept is read only after they have stopped
    // writing.
    std::vector<std::jthread> threads;
    for (std::vector<void*>& blocks : kept) {
      threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
          // Giving one block back before keeping another makes the threads compete for freed
          // blocks as well as for fresh ones.
          kvr_swp_Panorama4BlockAllocator_free(&pool, kvr_swp_Panorama4BlockAllocator_alloc(&pool));
          blocks.push_back(kvr_swp_Panorama4BlockAllocator_alloc(&pool));
        }
      });
    }
  }
  std::set<void*> distinct;
  for (const std::vector<void*>& blocks : kept) distinct.insert(blocks.begin(), blocks.end());
  // Three threads keep 500 blocks each. A block handed out twice would collapse into one entry of
  // the set and lower the count.
  EXPECT_EQ(distinct.size(), 1500u);
}

Panorama4CellLookupStatus lookUp(kvr_swp_Panorama4Image* canvas, int32_t x, int32_t y, bool create = true) {
  Cell* cell;
  Panorama4CellLookupStatus lookup;
  EXPECT_EQ(kvr_swp_Panorama4Image_getCell(canvas, &cell, &lookup, x, y, create), kOk);
  // The cell pointer starts uninitialized, so getCell has to write it on a failed lookup too, and
  // then with null.
  EXPECT_EQ(cell != nullptr, lookup == kLookupFound);
  return lookup;
}

TEST(Canvas, RefusesBadSettingsAndIsThenUnusable) {
  TestEnv env;
  Scoped<kvr_swp_Panorama4Image> canvas(&env);
  // 12 and 24 are refused although the tests use 8, 16 and 32, so being a multiple of 4 or 8 is
  // not enough for a side.
  for (const int32_t side : {-8, 0, 4, 12, 24, 1 << 16}) {
    EXPECT_EQ(kvr_swp_Panorama4Image_init(&canvas, side, kFormatRgb888, true, 0), kErrorArgument);
  }
  EXPECT_EQ(kvr_swp_Panorama4Image_init(&canvas, 8, kFormatRgb565, true, 0), kErrorUnsupported);
  TestImage out(8, 8, kFormatRgb565);
  EXPECT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, true), kErrorState);
  EXPECT_EQ(canvas::LockedRow(&canvas, 0, 0, true).status(), kErrorState);
  ASSERT_EQ(kvr_swp_Panorama4Image_init(&canvas, 8, kFormatRgb888, false, 0), kOk);
  // Init has now succeeded, but without a window, so an output image is still a matter of state.
  // That error is the one reported although the image's format differs from the canvas's too.
  EXPECT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, true), kErrorState);
}

// Each rule that the canvas's headers state for callers. Where preconditions are not checked, breaking one goes unseen.
TEST(Canvas, ABrokenRuleTrapsWherePreconditionsAreChecked) {
  if (!kPreconditionsChecked) GTEST_SKIP() << kWherePreconditionsAreChecked;
  TestEnv env;
  TestCanvas canvas(&env, 32, kFormatRgb888);
  TestImage image(8, 8, kFormatRgb888), small(4, 4, kFormatRgb888);
  Cell* cell = canvas.cellAt(0, 0);
  expectEachTraps({
      {"the canvas's lock before a row's",
       [&] {
         kvr_swp_Panorama4ImageCellIterator* row;
         Panorama4CellLookupStatus lookup;
         kvr_swp_Panorama4Image_getCellIterator(&canvas, &row, &lookup, 0, 0, true);
         // The iterator still holds row 0 here, so creating a cell in row 1 would take the
         // canvas's lock after a row's.
         kvr_swp_Panorama4Image_getCell(&canvas, &cell, &lookup, 0, 32, true);
       }},
      {"a black rectangle inside the image",
       [&] {
         canvas::fillRectBlack(canvas.table, &image, {0, 0, 9, 8});
       }},
      {"a copy inside the image",
       [&] {
         const RectInt32 rect = {4, 0, 12, 8};
         canvas.table->copyToImage(&image, &rect, cell, 1);
       }},
      {"a scaled copy inside the image",
       [&] {
         const RectInt32 rect = {0, -1, 8, 8};
         canvas.table->copyToImageScaled(&image, &rect, cell, {0, 0}, kQ15One);
       }},
      {"a reduction that reads inside its source", [&] { canvas.table->reduce(&small, &image, 3); }},
      {"nothing else uses the canvas while it is cleared",
       [&] {
         canvas.queuedRenders = 1;
         kvr_swp_Panorama4Image_memClear(&canvas);
       }},
  });
  // The same calls inside the rules pass.
  EXPECT_EQ(canvas::fillRectBlack(canvas.table, &image, {0, 0, 8, 8}), kOk);
  // Reducing by 2 to 4 by 4 pixels reads exactly the 8 by 8 source; the factor 3 above would need
  // 12 by 12.
  EXPECT_EQ(canvas.table->reduce(&small, &image, 2), kOk);
}

TEST(Canvas, CreatesCellsOnlyWithinItsLimits) {
  TestEnv env;
  TestCanvas canvas(&env, 32);
  EXPECT_EQ(lookUp(&canvas, 0, 0, false), kLookupAbsent);
  canvas.allowedRect = {0, 0, 100, 100};
  canvas.maxWidth = canvas.maxHeight = 64;
  EXPECT_EQ(lookUp(&canvas, -1, 50), kLookupOutsideAllowed);
  // Row 3 spans y 96 to 127 and so overlaps the allowed area, which ends at 100, yet a lookup at y
  // 120 is refused.
  EXPECT_EQ(lookUp(&canvas, 40, 120), kLookupOutsideAllowed);
  EXPECT_EQ(lookUp(&canvas, 0, 0), kLookupFound);
  EXPECT_EQ(lookUp(&canvas, 40, 0, false), kLookupAbsent);
  EXPECT_EQ(lookUp(&canvas, 40, 40), kLookupFound);
  // Column 2 would widen the canvas to 96 pixels, over the limit of 64. The refused lookups leave
  // cellBounds at two by two cells.
  EXPECT_EQ(lookUp(&canvas, 64, 0), kLookupTooLarge);
  EXPECT_EQ(lookUp(&canvas, 0, 64), kLookupTooLarge);
  EXPECT_EQ(canvas.cellBounds, (RectInt32{0, 0, 2, 2}));
}

TEST(Canvas, KeepsItsCellsSortedInWhateverOrderTheyCome) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  Random random;
  std::set<std::pair<int32_t, int32_t>> created;
  for (int i = 0; i < 400; ++i) {
    // The pairs hold the row first, so the set sorts them the way the canvas is expected to walk
    // its cells. A pair drawn twice yields the existing entry, and cellAt must then find the cell
    // instead of adding a second one.
    const auto [row, column] = *created.emplace(random.between(-4, 4), random.between(-40, 40)).first;
    const Cell* cell = canvas.cellAt(column, row);
    ASSERT_EQ(std::pair(cell->row, cell->column), std::pair(row, column));
  }
  std::vector<std::pair<int32_t, int32_t>> walked;
  canvas::forEachCell(&canvas, [&](const Cell* cell) {
    walked.emplace_back(cell->row, cell->column);
    return kOk;
  });
  EXPECT_EQ(walked, std::vector(created.begin(), created.end()));
}

TEST(Canvas, TheCursorRestsOnTheFirstCellAtOrAfterItsColumn) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  for (const int32_t column : {5, 1, 3}) canvas.cellAt(column, 0);
  canvas::Row *row, copy;
  Panorama4CellLookupStatus lookup;
  // Pixel x 8 is column 1, where the cursor starts; next then skips the absent column 2 and lands
  // on 3.
  ASSERT_EQ(kvr_swp_Panorama4Image_getCellIterator(&canvas, &row, &lookup, 8, 0, false), kOk);
  kvr_swp_Panorama4ImageCellIterator_next(row);
  EXPECT_EQ(row->current->column, 3);
  kvr_swp_Panorama4ImageCellIterator_copy(&copy, row);
  kvr_swp_Panorama4ImageCellIterator_unlock(row);
  // The seeks continue from one another: forward from 3 to 5 for the absent column 4, no further
  // than the last cell for 9, then back to the first.
  for (const auto& [target, reached] : {std::pair{4, 5}, {9, 5}, {canvas::Row::kLeftmost, 1}}) {
    kvr_swp_Panorama4ImageCellIterator_seek(&copy, target);
    EXPECT_EQ(copy.current->column, reached);
  }
}

TEST(Canvas, ClearKeepsThePixelsUntilTheNextRendering) {
  TestEnv env;
  TestCanvas canvas(&env, 8);
  const TestImage frame = flatImage(200, {32, 32});
  Cell* cell = canvas.cellAt(0, 0);
  // The cell starts 3 pixels left of the frame, so its pixel 7 shows the frame's column 4 and
  // holds 200.
  canvas.render(cell, {canvas.shiftOf(frame, {-3, 2})});
  cell->cornerState[2] = {1, 1};
  ASSERT_EQ(kvr_swp_Panorama4Image_clear(&canvas), kOk);
  EXPECT_EQ(std::tuple(cell->coveredCount, cell->flags, cell->mask, cell->state),
            std::tuple(0, 0u, nullptr, kCellRendered));
  EXPECT_EQ(cell->cornerState[2].x, canvas::kNoCornerState);
  EXPECT_EQ(cell->plane[0][7], 200);
  // The walk counts 1 although nothing was pushed after the clear, and this rendering is what
  // turns the old pixels black.
  EXPECT_EQ(canvas.render(cell), 1);
  EXPECT_EQ(cell->plane[0][7], 0);
}

TEST(Window, ClipsItsCellsToTheImage) {
  TestEnv env;
  TestCanvas canvas(&env, 32, kFormatYvu420Semiplanar, true);
  TestImage out(100, 50, canvas.format);
  ASSERT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 10, 20, false), kOk);
  // The image covers x 10 to 110 and y 20 to 70, which touches columns 0 to 3 and rows 0 to 2.
  EXPECT_EQ(canvas.cellBounds, (RectInt32{0, 0, 4, 3}));
  EXPECT_EQ(canvas.cellAt(0, 0)->validRect, (RectInt32{10, 20, 32, 32}));
  // This cell begins at (96, 64), so the image reaches 110 - 96 = 14 pixels across and 70 - 64 = 6
  // down.
  EXPECT_EQ(canvas.cellAt(3, 2)->validRect, (RectInt32{0, 0, 14, 6}));
  EXPECT_EQ(out.at(50, 25), TestImage::kBlank);
  // The right edge would pass INT32_MAX, so the origin is refused.
  EXPECT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, INT32_MAX - 5, 0, false), kErrorArgument);
}

TEST(Window, ReachesEveryByteOfTheImageAndNoOtherFromAnyOrigin) {
  TestEnv env;
  for (const ImageFormat format : {kFormatYuv444Yuv, kFormatYuv422Uyvy, kFormatYuv422Planar, kFormatYuv422Semiplanar,
                                   kFormatYuv420Planar, kFormatYvu420Semiplanar}) {
    // Odd origins matter for the formats with shared chroma, as cell borders then fall between
    // pixels that share a sample.
    for (const PointInt32 origin : {PointInt32{-6, 2}, {-5, -3}, {1, 2}, {4, 7}}) {
      SCOPED_TRACE(testing::Message() << format << " at " << origin.x << ", " << origin.y);
      TestCanvas canvas(&env, 8, format, true);
      TestImage out(20, 14, format, 4);
      ASSERT_EQ(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, origin.x, origin.y, true), kOk);
      for (const uint8_t byte : pixelsOf(out)) ASSERT_TRUE(byte == 0 || byte == 128);
      // The cells span -16 to 32 both ways, which contains the image at each origin. As blanking
      // left only 0 and 128, a byte that drawing missed cannot read 200.
      canvas.paint(flatImage(200, {80, 80}, format), {-30, -30}, {-2, -2, 4, 4});
      EXPECT_EQ(pixelsOf(out), std::vector<uint8_t>(pixelsOf(out).size(), 200));
      EXPECT_TRUE(out.paddingIsUntouched());
    }
  }
}

TEST(Canvas, ReportsEveryFailedAllocationAndKeepsNoFrame) {
  TestEnv env;
  for (const bool window : {false, true}) {
    TestImage out(24, 16, kFormatYvu420Semiplanar);
    failEachAllocation([&](const FailingAllocation& failure) {
      Scoped<kvr_swp_Panorama4Image> canvas(&env);
      const auto draw = [&] {
        KVR_TRY(kvr_swp_Panorama4Image_init(&canvas, 8, out.format, window, 0));
        if (window) KVR_TRY(kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, 0, 0, true));
        // The frame lives only inside draw, so an info left in a cell must not point at its pixels
        // once draw has returned, however far it got. The walk below checks this.
        const TestImage frame = flatImage(99, {8, 8});
        RenderInfo info{};
        kvr_swp_Panorama4ImageCellRenderInfo_initImage(&info, &frame);
        Cell* cell;
        KVR_TRY(canvas::LockedRow(&canvas, 1, 1, true).findOrCreate(1, &cell));
        KVR_TRY(kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, &canvas, &info));
        KVR_TRY(kvr_swp_Panorama4Renderer_renderAll(cell, nullptr, &canvas, canvas.table));
        RectInt32 rect;
        return kvr_swp_Panorama4Image_getClippingRect(&canvas, &rect);
      };
      const LibraryStatus status = draw();
      EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
      canvas::forEachCell(&canvas, [&](const Cell* cell) {
        // Cells of a window may lack a plane, but a cell with buffers of its own must not stay in
        // the canvas without one.
        EXPECT_TRUE(window || cell->plane[0]);
        for (const RenderInfo* info = cell->renderInfos; info; info = info->next) EXPECT_EQ(info->plane[0], nullptr);
        return kOk;
      });
    });
  }
}

}  // namespace
