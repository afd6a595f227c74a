/*
 * Checks the preview that is read out of a stitcher's canvas, and the current frame, outline and
 * cross that are drawn over it. The tests start from a stitched ramp, whose grey tells the canvas
 * position, and a preview filled with a stale value, so that untouched bytes can be counted. Two
 * bitmaps in the view remember what the preview already shows, which makes a read-out depend on
 * the calls before it.
 */
#include "panorama/engine/sweep_outputs/stitcher_preview.h"

#include "panorama/canvas/stitching/studio.h"

namespace {

// Lies above the ramp's greys that are compared, which stay below 20 + 124 + 92 = 236, so an
// untouched byte cannot pass for canvas.
constexpr uint8_t kStale = 250;
constexpr int32_t kBlackAtMost = 16;

// A ramp at the canvas's origin, and a view that shows it with a margin of missing cells and rows.
struct StitcherPreview : testing::Test, Studio {
  TestImage frame{kFrameSize.x, kFrameSize.y, kFormat};
  TestImage preview = flatImage(kStale, {134, 102}, kFormat);
  TestImage counts = flatImage(0, {9, 7}, kFormatUint8);
  Scoped<kvr_swp_Panorama4BinaryImage> shownCells{&env}, shownRows{&env};
  // Preview pixel (x, y) shows canvas pixel (2x - 64, 2y - 64), so the ramp's corner appears at
  // (32, 32).
  Panorama4PreviewView view = {&preview, {-64, -64}, 2};

  StitcherPreview() {
    // The x given here counts bytes, three to a pixel, so x / 3 is the pixel's column.
    frame.fill([](int32_t x, int32_t y, int) { return 20 + x / 3 + y; });
    EXPECT_EQ(stitch(&frame), kOk);
  }

  // With true, the maps claim that the preview is up to date; with false, everything is still due.
  void useMaps(bool shown) {
    kvr_swp_Panorama4BinaryImage_init(&shownCells, 20, 20, shown);
    kvr_swp_Panorama4BinaryImage_init(&shownRows, 1, 20, shown);
    view.shownCells = &shownCells;
    view.shownRows = &shownRows;
  }

  void spoilPreview() { preview.fillWith(kStale); }
  int64_t staleBytes() const { return std::ranges::count(pixelsOf(preview), kStale); }

  void expectTheCanvas() const {
    for (int32_t y = 0; y < preview.height; ++y) {
      for (int32_t x = 0; x < preview.width; ++x) {
        const PointInt32 pixel = view.origin + PointInt32{x, y} * view.scale;
        if (contains({1, 1, 124, 92}, pixel.x, pixel.y)) {
          // The exact match means that one canvas pixel is taken, not an average, which at scale 4
          // would be 3 higher. The frame's rim goes unchecked.
          ASSERT_EQ(greyAt(preview, x, y), 20 + pixel.x + pixel.y);
        } else if (!contains(boundsOf(&frame), pixel.x, pixel.y)) {
          ASSERT_LE(greyAt(preview, x, y), kBlackAtMost);
        }
      }
    }
  }
};

TEST_F(StitcherPreview, ShowsTheCanvasReducedAndBlackWhereThereIsNone) {
  for (const int32_t scale : {1, 2, 4}) {
    spoilPreview();
    view.scale = scale;
    ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
    expectTheCanvas();
  }
  view.scale = 3;
  // Positions right of INT32_MAX do not fit in 32 bits, and the read-out has to cope with that.
  view.origin = {INT32_MAX, INT32_MIN};
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  view.scale = 0;
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_drawImage(&stitcher, view, &frame, &kIdentityMotion, 128, 1), kErrorArgument);
  EXPECT_EQ(kvr_swp_Panorama4Stitcher_drawFrame(&stitcher, view, &kIdentityMotion, nullptr), kOk);
}

TEST_F(StitcherPreview, WhatIsShownIsCopiedAgainOnlyIfItWasNeverReadOut) {
  useMaps(true);
  const int64_t all = staleBytes();
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  // The maps say that everything is shown, but the fixture's cells have not been read out yet.
  // Each fills 8 by 8 preview pixels of three bytes.
  EXPECT_EQ(all - staleBytes(), cells() * 8 * 8 * 3);
  spoilPreview();
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  EXPECT_EQ(staleBytes(), all);
}

TEST_F(StitcherPreview, BudgetedReadOutsAddUpToAWholeOne) {
  useMaps(false);
  const int64_t all = staleBytes();
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImagePartial(&stitcher, view, {1, 2, 3}), kOk);
  // The budget pays for one row of cells across the preview and 2 + 3 single cells: (134 * 8 + 5 *
  // 64) * 3 = 4176 bytes.
  EXPECT_EQ(all - staleBytes(), (preview.width * 8 + 5 * 8 * 8) * 3);
  for (int call = 0; call < 40; ++call)
    ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImagePartial(&stitcher, view, {1, 2, 3}), kOk);
  expectTheCanvas();
}

TEST_F(StitcherPreview, TheCurrentFrameShowsWhereFullCellsDoNotAndTheNextReadOutRemovesIt) {
  view.fullCellCounts = &counts;
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  const int32_t black = greyAt(preview, 0, 0);
  useMaps(true);
  const TestImage twiceTheSize = flatImage(200, kFrameSize * 2, kFormat);
  const kvr_swp_Mvec8Real motion = shiftBy(-40, -70);
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_drawImage(&stitcher, view, &twiceTheSize, &motion, 128, 2), kOk);
  // This is canvas pixel (156, 138), inside the moved frame, which spans 40 to 168 across; weight
  // 128 of 256 mixes it evenly with black. The next point is at 176, outside.
  EXPECT_EQ(greyAt(preview, 110, 101), (200 + black) / 2);
  EXPECT_EQ(greyAt(preview, 120, 101), black);

  ASSERT_EQ(kvr_swp_Panorama4Stitcher_drawImage(&stitcher, view, &twiceTheSize, &kIdentityMotion, 256, 2), kOk);
  // The ramp's 116 stays although the frame has full weight, because the canvas cell here is full.
  EXPECT_EQ(greyAt(preview, 56, 56), 20 + 48 + 48);
  // Drawing must have unmarked the cells it touched, or this read-out would take them as shown and
  // leave the frame there.
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  expectTheCanvas();
}

TEST_F(StitcherPreview, DrawsTheOutlineAndTheCrossWhereTransformPutsThem) {
  const kvr_swp_Mvec8Real motion = shiftBy(-20, 10);
  const int32_t colour[3] = {77, 1, 2};
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_drawFrame(&stitcher, view, &motion, colour), kOk);
  const auto lumaUnder = [&](PointInt32 framePixel) {
    PointInt32 point = {};
    EXPECT_EQ(kvr_swp_Panorama4Stitcher_transform(&stitcher, &point, view.origin, &motion, framePixel, view.scale),
              kOk);
    EXPECT_EQ(point, (framePixel + PointInt32{84, 54}) / 2);
    return greyAt(preview, point.x, point.y);
  };
  for (const PointInt32 drawn : {PointInt32{0, 0}, {120, 0}, {50, 95}, {0, 90}, {127, 33}, {56, 48}, {64, 56}})
    EXPECT_EQ(lumaUnder(drawn), 77);
  // (2, 2) lands one preview pixel inside the outline, (50, 48) short of the cross and (130, 0)
  // beyond the right edge.
  for (const PointInt32 clear : {PointInt32{2, 2}, {50, 48}, {130, 0}}) EXPECT_EQ(lumaUnder(clear), kStale);
}

TEST_F(StitcherPreview, ClearDustHidesTheCellsThatWereNeverQueued) {
  stitcher.renderMode = kStitchDeferred;
  stitcher.clipRect = {1, 1, 3, 2};
  ASSERT_EQ(stitch(&frame), kOk);
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_clearDust(&stitcher), kOk);
  ASSERT_EQ(kvr_swp_Panorama4Stitcher_getImage(&stitcher, view), kOk);
  // Canvas pixel (20, 20) lies in the queued cells and shows 20 + 20 + 20. The next point, canvas
  // (56, 56), was stitched by the fixture but not queued since, so it turns black.
  EXPECT_EQ(greyAt(preview, 42, 42), 60);
  EXPECT_LE(greyAt(preview, 60, 60), kBlackAtMost);
}

}  // namespace
