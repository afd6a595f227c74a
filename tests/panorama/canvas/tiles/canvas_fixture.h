// A canvas that tests draw into directly.
#pragma once

#include "core/numeric.h"
#include "panorama/canvas/tiles/read_out.h"
#include "panorama/canvas/tiles/renderer.h"
#include "support/test_env.h"
#include "support/test_image.h"

using Cell = kvr_swp_Panorama4ImageCell;
using RenderInfo = kvr_swp_Panorama4ImageCellRenderInfo;

// Lets a test place frames on a canvas by plain shifts, without a stitcher. A shift becomes a
// render info, render pushes infos onto a cell and draws them at once, and paint repeats this over
// a rectangle of cells. Failures are reported by EXPECT_EQ, since the ASSERT macros need a
// function that returns void.
struct TestCanvas : Scoped<kvr_swp_Panorama4Image> {
  TestCanvas(kvr_swp_Env* heap, int32_t side, ImageFormat code = kFormatYvu420Semiplanar, bool window = false)
      : Scoped(heap) {
    EXPECT_EQ(kvr_swp_Panorama4Image_init(this, side, code, window, -1), kOk);
  }

  Cell* cellAt(int32_t column, int32_t row) {
    Cell* cell;
    Panorama4CellLookupStatus lookup;
    EXPECT_EQ(kvr_swp_Panorama4Image_getCell(this, &cell, &lookup, column * cellSide, row * cellSide, true), kOk);
    return cell;
  }

  // The cell shows the frame from its pixel `from` on.
  RenderInfo shiftOf(const TestImage& frame, PointInt32 from, std::array<int32_t, 4> alpha = {64, 64, 64, 64}) const {
    RenderInfo info{};
    kvr_swp_Panorama4ImageCellRenderInfo_initImage(&info, &frame);
    for (int corner = 0; corner < 4; ++corner) {
      // Corners run top left, top right, bottom left, bottom right. With side 8 and from (4, 4)
      // they are (4, 4), (12, 4), (4, 12) and (12, 12), each in Q15.
      info.position[corner] = (from + PointInt32{corner % 2, corner / 2} * cellSide) * kQ15One;
      info.alpha[corner] = alpha[corner];
    }
    return info;
  }

  // Returns how many infos were walked.
  int32_t render(Cell* cell, std::initializer_list<RenderInfo> infos = {}) {
    for (const RenderInfo& info : infos) EXPECT_EQ(kvr_swp_Panorama4ImageCell_pushRenderInfo(cell, this, &info), kOk);
    // Starts at -1 so that a count that was never written does not pass for zero infos.
    int32_t walked = -1;
    EXPECT_EQ(kvr_swp_Panorama4Renderer_renderAll(cell, &walked, this, table), kOk);
    return walked;
  }

  // Draws the frame, whose top-left pixel lies on `corner`, into the given cells.
  void paint(const TestImage& frame, PointInt32 corner, const RectInt32& cells) {
    for (int32_t row = cells.top; row < cells.bottom; ++row) {
      for (int32_t column = cells.left; column < cells.right; ++column) {
        // With side 8 and corner (-30, -30), cell (1, 0) shows the frame from (38, 30) on.
        render(cellAt(column, row), {shiftOf(frame, PointInt32{column, row} * cellSide - corner)});
      }
    }
  }
};
