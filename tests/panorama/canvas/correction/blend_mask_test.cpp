#include <algorithm>
#include <queue>

#include "collection/kvr_swp_priority_queue.h"
#include "panorama/canvas/correction/blend_mask_maker.h"
#include "panorama/canvas/correction/colour_sampling.h"
#include "panorama/canvas/correction/mask_filters.h"
#include "panorama/canvas/correction/seam_search.h"
#include "support/failing_allocation.h"
#include "test_store.h"

using namespace canvas;

namespace {

struct Output : TestImage {
  Output(kvr_swp_Env* heap, const TestImage& model) : TestImage(model.width, model.height, model.format) { env = heap; }
};

int32_t shortestPath(const TestImage& costs, PointInt32 from, PointInt32 to) {
  using Entry = std::array<int32_t, 3>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  std::vector<bool> settled(costs.width * costs.height);
  for (queue.push({costs.at(from.x, from.y), from.x, from.y}); !queue.empty();) {
    const auto [distance, x, y] = queue.top();
    queue.pop();
    if (PointInt32{x, y} == to) return distance;
    if (settled[y * costs.width + x]) continue;
    settled[y * costs.width + x] = true;
    for (const auto& [nx, ny] : {PointInt32{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
      if (contains(boundsOf(&costs), nx, ny) && costs.at(nx, ny)) queue.push({distance + costs.at(nx, ny), nx, ny});
    }
  }
  return -1;
}

TEST(SeamSearch, TheSeamCostsWhatTheShortestPathDoesAndPartsTheSides) {
  TestEnv env;
  Random random;
  for (const int32_t dearest : {1, 4, 128, 255}) {
    const TestImage costs = greyImage(50, 40, [&](int32_t x, int32_t y) {
      return x >= 30 ? 0 : contains({1, 1, 49, 39}, x, y) ? random.between(1, dearest) : 250;
    });
    Output marks(&env, costs);
    ASSERT_EQ(searchSeam(&marks, &costs), kOk);
    int32_t total = 0;
    for (int32_t y = 0; y < costs.height; ++y) {
      for (int32_t x = 0; x < costs.width; ++x) total += marks.at(x, y) == kSeamMark ? costs.at(x, y) : 0;
      EXPECT_EQ(marks.at(0, y), kFarSideMark);
      EXPECT_EQ(marks.at(30, y), kOwnSideMark);
    }
    EXPECT_EQ(total, shortestPath(costs, {29, 0}, {29, 39}));
  }
}

// The search in its plainest form: left, down, right and up, through the library's queue. The path starts at `to`.
std::vector<PointInt32> plainPath(kvr_swp_Env* env, const TestImage& costs, PointInt32 from, PointInt32 to) {
  struct Entry {
    int32_t priority;
    PointInt32 pixel, previous;
  };
  Scoped<kvr_swp_PriorityQueue> queue(env, sizeof(Entry));
  std::vector<std::optional<PointInt32>> cameFrom(costs.width * costs.height);
  const auto previousOf = [&](PointInt32 pixel) -> auto& { return cameFrom[pixel.y * costs.width + pixel.x]; };
  const auto push = [&](PointInt32 pixel, const Entry& way) {
    if (!contains(boundsOf(&costs), pixel.x, pixel.y) || costs.at(pixel.x, pixel.y) == 0 || previousOf(pixel)) return;
    const Entry entry = {way.priority - costs.at(pixel.x, pixel.y), pixel, way.pixel};
    kvr_swp_PriorityQueue_add(&queue, &entry);
  };
  for (push(from, {}); !previousOf(to);) {
    const Entry way = *static_cast<const Entry*>(kvr_swp_PriorityQueue_front(&queue));
    kvr_swp_PriorityQueue_pop(&queue);
    if (previousOf(way.pixel)) continue;
    previousOf(way.pixel) = way.previous;
    for (const PointInt32 step : {PointInt32{-1, 0}, {0, 1}, {1, 0}, {0, -1}}) push(way.pixel + step, way);
  }
  std::vector<PointInt32> path = {to};
  while (path.back() != from) path.push_back(*previousOf(path.back()));
  return path;
}

TEST(SeamSearch, AmongEquallyCheapPathsTheQueueAndTheOrderOfThePortsDecide) {
  const struct {
    RectInt32 overlap;
    PointInt32 from, to;
  } cases[] = {{{0, 10, 30, 40}, {29, 39}, {0, 10}},
               {{20, 0, 50, 30}, {20, 0}, {49, 29}},
               {{0, 0, 30, 30}, {29, 0}, {0, 29}},
               {{20, 10, 50, 40}, {20, 39}, {49, 10}},
               {{10, 0, 40, 40}, {10, 0}, {39, 0}}};  // Two stretches of one length.
  TestEnv env;
  Random random;
  // Costs of one to three tie all the time, as a still's do; wider ones make deeper queues.
  for (const auto& row : cases) {
    for (const int32_t dearest : {1, 2, 3, 16, 128}) {
      for (int repeat = 0; repeat < (dearest == 1 ? 1 : 12); ++repeat) {
        const TestImage costs = greyImage(50, 40, [&](int32_t x, int32_t y) {
          return !contains(row.overlap, x, y) ? 0 : contains({1, 1, 49, 39}, x, y) ? random.between(1, dearest) : 250;
        });
        Output marks(&env, costs);
        ASSERT_EQ(searchSeam(&marks, &costs), kOk);
        const std::vector<PointInt32> path = plainPath(&env, costs, row.from, row.to);
        for (const auto& [x, y] : path) ASSERT_EQ(marks.at(x, y), kSeamMark);
        ASSERT_EQ(std::ranges::count(pixelsOf(marks), kSeamMark), std::ssize(path));
      }
    }
  }
}

TEST(SeamSearch, CutsOffTheLongestStretchWhereverTheOthersLie) {
  TestEnv env;
  // The overlap leaves out the right part and a notch, which splits off a short stretch on the same side.
  for (const RectInt32 notch : {RectInt32{20, 0, 24, 3}, {20, 37, 24, 40}}) {
    for (const bool mirrored : {false, true}) {
      const auto column = [mirrored](int32_t x) { return mirrored ? 49 - x : x; };
      const TestImage costs = greyImage(50, 40, [&](int32_t x, int32_t y) {
        return column(x) >= 30 || contains(notch, column(x), y) ? 0 : contains({1, 1, 49, 39}, x, y) ? 1 : 250;
      });
      Output marks(&env, costs);
      ASSERT_EQ(searchSeam(&marks, &costs), kOk);
      EXPECT_EQ(marks.at(column(5), 20), kFarSideMark);
      EXPECT_EQ(marks.at(column(40), 20), kOwnSideMark);
      EXPECT_EQ(marks.at(column(21), notch.top + 1), kOwnSideMark);
    }
  }
}

TEST(SeamSearch, NeedsABorderWithAFewStretchesAndSurvivesAnyOther) {
  TestEnv env;
  const auto search = [&](auto value) {
    const TestImage costs = greyImage(40, 30, value);
    Output marks(&env, costs);
    return searchSeam(&marks, &costs);
  };
  EXPECT_EQ(search([](int32_t, int32_t) { return 1; }), kErrorNotFound);
  EXPECT_EQ(search([](int32_t x, int32_t y) { return contains({5, 5, 20, 20}, x, y); }), kErrorNotFound);
  EXPECT_EQ(search([](int32_t x, int32_t) { return x / 2 % 2; }), kErrorNotFound);
  EXPECT_EQ(search([](int32_t x, int32_t y) { return x == 0 && y == 0; }), kOk);
  EXPECT_EQ(search([](int32_t x, int32_t y) { return x != 0 || y != 0; }), kOk);
}

// The whole result on varied overlaps, against hashes of the marks that the search gave when its queue sifted through
// the plain walks alone: costs with many ties or none, several stretches, an overlap that is the whole border, and
// overlaps one pixel wide. The costs come straight from the generator's words, which are the same everywhere.
TEST(SeamSearch, MarksAsBeforeOnATableOfOverlaps) {
  using Shape = bool (*)(int32_t x, int32_t y, int32_t width, int32_t height);
  const struct {
    PointInt32 size;
    Shape inOverlap;
    int32_t levels;  // Of the costs inside the border.
    LibraryStatus status;
    uint32_t hash;
  } cases[] = {
      {{61, 47}, [](int32_t x, int32_t, int32_t w, int32_t) { return x < w * 3 / 5; }, 1, kOk, 860424992u},
      {{61, 47}, [](int32_t x, int32_t, int32_t w, int32_t) { return x < w * 3 / 5; }, 3, kOk, 1533933577u},
      {{61, 47}, [](int32_t x, int32_t, int32_t w, int32_t) { return x < w * 3 / 5; }, 255, kOk, 3455769561u},
      {{120, 90},
       [](int32_t x, int32_t y, int32_t, int32_t h) { return x + y / 3 < 70 + h / 9; },
       16,
       kOk,
       1012136987u},
      {{320, 240}, [](int32_t x, int32_t y, int32_t w, int32_t) { return x > w / 2 - y / 4; }, 12, kOk, 1459728970u},
      {{64, 48}, [](int32_t x, int32_t y, int32_t, int32_t h) { return y >= h / 2 || x % 9 < 6; }, 2, kOk, 40217925u},
      {{64, 48},
       [](int32_t x, int32_t y, int32_t w, int32_t h) {
         return (x - w / 2) * (x - w / 2) * 2 + (y - h / 2) * (y - h / 2) < 900;
       },
       4,
       kOk,
       3198443036u},
      {{40, 40}, [](int32_t x, int32_t y, int32_t, int32_t) { return x == y; }, 5, kOk, 1410170746u},
      {{40, 30}, [](int32_t x, int32_t, int32_t, int32_t) { return x == 17; }, 2, kOk, 360559492u},
      {{50, 36},
       [](int32_t x, int32_t y, int32_t, int32_t) { return !(x > 20 && x < 30 && y < 2); },
       2,
       kOk,
       1276183325u},
      {{50, 36}, [](int32_t x, int32_t y, int32_t, int32_t) { return x < 3 || y > 32 || x > 46; }, 7, kOk, 1782908517u},
      {{2, 2}, [](int32_t, int32_t y, int32_t, int32_t) { return y == 0; }, 1, kOk, 1369177579u},
      {{3, 17}, [](int32_t x, int32_t y, int32_t, int32_t) { return x + y % 5 < 3; }, 2, kOk, 1374568676u},
      {{17, 3}, [](int32_t x, int32_t, int32_t, int32_t) { return x < 11; }, 2, kOk, 373310081u},
      {{33, 29}, [](int32_t x, int32_t y, int32_t, int32_t) { return (x / 4 + y / 4) % 2 == 0; }, 3, kErrorNotFound, 0},
  };
  TestEnv env;
  Random random(32);
  for (size_t index = 0; index < std::size(cases); ++index) {
    const auto& row = cases[index];
    SCOPED_TRACE(index);
    const std::vector<uint8_t> words = random.bytes(static_cast<size_t>(row.size.x * row.size.y));
    const TestImage costs = greyImage(row.size.x, row.size.y, [&](int32_t x, int32_t y) {
      if (!row.inOverlap(x, y, row.size.x, row.size.y)) return 0;
      if (!contains({1, 1, row.size.x - 1, row.size.y - 1}, x, y)) return 250;
      return 1 + words[y * row.size.x + x] % row.levels;
    });
    Output marks(&env, costs);
    ASSERT_EQ(searchSeam(&marks, &costs), row.status);
    if (row.status != kOk) continue;
    uint32_t hash = 2166136261;  // FNV-1a
    for (const uint8_t mark : pixelsOf(marks)) hash = (hash ^ mark) * 16777619;
    EXPECT_EQ(hash, row.hash);
  }
}

// The box also with its rows shared out over a work queue, in bands that leave a short one at the bottom; and rows
// longer than the chunks in which the maximum blur sums its columns.
TEST(MaskFilters, MatchTheirPlainForms) {
  TestEnv env;
  Scoped<kvr_swp_Pel> pel(&env);
  pel.params.numberOfWorkers = 4;
  ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
  Random random;
  for (const PointInt32 size : {PointInt32{37, 11}, {1, 1}, {2, 3}, {23, 53}, {300, 4}}) {
    for (int32_t round = 0; round < 4; ++round) {
      const int32_t channels = round % 2 ? 3 : 1;
      kvr_swp_Pel* queue = round < 2 ? nullptr : &pel;
      SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << ", " << channels << (queue ? ", queued" : ""));
      const TestImage source(size.x, size.y, channels == 1 ? kFormatUint8 : kFormatYuv444Yuv, random, 5);
      const auto at = [&](int32_t byte, int32_t dx, int32_t y) {
        return source.at(std::clamp(byte / channels + dx, 0, size.x - 1) * channels + byte % channels,
                         std::clamp(y, 0, size.y - 1));
      };
      Output result(&env, source), expected(&env, source);
      const auto box = [](auto tap) { return (tap(-2) + tap(-1) + tap(0) + tap(1) + tap(2)) * 6553 >> 15; };
      expected.fill([&](int32_t x, int32_t y, int) {
        return box([&](int dy) { return box([&](int dx) { return at(x, dx, y + dy); }); });
      });
      ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_boxBlur(&result, &source, 5, queue), kOk);
      EXPECT_EQ(pixelsOf(result), pixelsOf(expected));
      ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_boxBlur(&result, &source, 0, queue), kOk);
      EXPECT_EQ(pixelsOf(result), pixelsOf(source));
      if (channels != 1) continue;

      const auto binomial = [](auto tap) { return tap(-1) + 2 * tap(0) + tap(1); };
      expected.fill([&](int32_t x, int32_t y, int) {
        return std::max<int>(
            at(x, 0, y),
            (binomial([&](int dy) { return binomial([&](int dx) { return at(x, dx, y + dy); }); }) + 8) >> 4);
      });
      kvr_swp_Panorama4BlendMaskMaker_blurMax(&result, &source);
      EXPECT_EQ(pixelsOf(result), pixelsOf(expected));
    }
  }
}

// At the first and last pairs of a row as well as between, in images whose planes end with their last pixel, so that
// AddressSanitizer sees a read beyond them.
TEST(ColourSampling, InterpolatesAsThePlainFormDoes) {
  Random random;
  for (const PointInt32 size : {PointInt32{2, 2}, {3, 2}, {7, 5}}) {
    const TestImage image(size.x, size.y, kFormatYuv444Yuv, random);
    for (int32_t y = 0; y + 1 < size.y; ++y) {
      for (int32_t x = 0; x + 1 < size.x; ++x) {
        for (const int32_t fractionX : {0, 127, 128, 16384, 32767}) {
          for (const int32_t fractionY : {0, 255, 256, 24000, 32767}) {
            const int32_t weightX = fractionX >> 7, weightY = fractionY >> 7;
            const auto across = [&](int32_t row, int channel) {
              return (256 - weightX) * image.at(3 * x + channel, row) + weightX * image.at(3 * x + 3 + channel, row);
            };
            Components expected;
            for (int channel = 0; channel < 3; ++channel)
              expected[channel] = ((256 - weightY) * across(y, channel) + weightY * across(y + 1, channel)) >> 16;
            const PointInt32 position = {x * kQ15One + fractionX, y * kQ15One + fractionY};
            ASSERT_EQ(interpolateColour(&image, position), expected)
                << x << ", " << y << ", " << fractionX << ", " << fractionY;
          }
        }
      }
    }
  }
}

constexpr PointInt32 kSize = {120, 90};

// Stills of four times that size. The second overlaps the first in its left 80 columns; the third lies over both.
struct Cutter {
  TestEnv env{2 << 20};
  TestStore store{&env, kSize * 4, {shiftBy(0, 0), shiftBy(-160, 0), shiftBy(-80, -200)}};
  Scoped<kvr_swp_Panorama4BlendMaskMaker> maker{&env};
  TestImage stills[3] = {paintGrey(kSize, 100), paintGrey(kSize, 104), paintGrey(kSize, 100)};

  Cutter() { kvr_swp_Panorama4BlendMaskMaker_init(&maker, &store, 4); }

  LibraryStatus add(uint32_t count) {
    for (uint32_t id = 0; id < count; ++id) KVR_TRY(kvr_swp_Panorama4BlendMaskMaker_addImage(&maker, id, &stills[id]));
    return kOk;
  }

  LibraryStatus cut() { return kvr_swp_Panorama4BlendMaskMaker_calc(&maker); }
  uint8_t weight(uint32_t id, int32_t x, int32_t y) const {
    return rowOf(kvr_swp_Panorama4BlendMaskMaker_getMask(&maker, id), y)[x];
  }
};

// Only with a shift across the sweep does the overlap, less its margin, meet the border in two far-apart ports.
struct SlantedCutter : Cutter {
  SlantedCutter() { store.images[1].global = shiftBy(-160, 40); }
};

TEST(BlendMaskMaker, TheLaterStillGivesWayBeyondASoftSeamAndItsCopyIsBlended) {
  SlantedCutter cutter;
  ASSERT_EQ(cutter.add(2), kOk);
  kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter.maker, 1, false);
  ASSERT_EQ(cutter.cut(), kOk);
  EXPECT_EQ(cutter.weight(1, 2, 87), 128);

  kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter.maker, 1, true);
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(cutter.cut(), kOk);
    EXPECT_EQ(cutter.weight(0, 110, 45), 128);
    EXPECT_EQ(cutter.weight(1, 110, 45), 128);
    EXPECT_EQ(cutter.weight(1, 40, 5), 128);
    EXPECT_EQ(cutter.weight(1, 0, 89), 0);
    EXPECT_EQ(cutter.stills[1].at(0, 89), 100);
    EXPECT_EQ(cutter.stills[1].at(3 * 78, 45), 102);
    EXPECT_EQ(cutter.stills[1].at(3 * 110, 45), 104);
  }
  for (int32_t x = 1; x < kSize.x; ++x) EXPECT_LT(std::abs(cutter.weight(1, x, 60) - cutter.weight(1, x - 1, 60)), 70);
}

// The blend reaches every pixel whose centre lies over the earlier still, and no other, wherever that edge falls among
// the pixels that are first passed over together.
TEST(BlendMaskMaker, BlendsJustThePixelsOverTheEarlierStill) {
  for (const double shift : {-150.0, -161.0, -173.0, -190.0}) {
    SCOPED_TRACE(shift);
    Cutter cutter;
    cutter.store.images[1].global = shiftBy(shift, 0);
    ASSERT_EQ(cutter.add(2), kOk);
    ASSERT_EQ(cutter.cut(), kOk);
    // A centre maps shift / 4 reduced pixels to the right, and the earlier still ends at its width.
    const auto isOver = [&](int32_t x) { return x + 0.5 - shift / 4 < kSize.x; };
    for (int32_t y = 0; y < kSize.y; ++y) {
      for (int32_t x = 0; x < kSize.x; ++x) {
        ASSERT_EQ(cutter.stills[1].at(3 * x, y) != 104, isOver(x)) << x << ", " << y;
      }
    }
  }
}

// The costs, which a cut ahead keeps the box of, reach every pixel that lies over the earlier still less its margin of
// four, wherever that edge falls in a cell of the mesh between them.
TEST(BlendMaskMaker, GivesACostToJustThePixelsOverTheEarlierStill) {
  for (const double shift : {-80.0, -93.0, -110.0, 70.0, 85.0, 102.0}) {
    SCOPED_TRACE(shift);
    Cutter cutter;
    cutter.store.images[2].global = shiftBy(shift, -200);
    ASSERT_EQ(cutter.add(3), kOk);
    kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter.maker, 2, false);
    ASSERT_EQ(cutter.cut(), kOk);
    kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter.maker, 2, true);
    ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_cutBefore(&cutter.maker, 2, 1), kOk);
    // Pixel (x, y) lies over (x - shift / 4, y + 50) of the first still.
    const auto isOver = [&](int32_t x) { return x - shift / 4 >= 4 && x - shift / 4 < kSize.x - 5; };
    int32_t left = 0, right = kSize.x;
    while (!isOver(left)) ++left;
    while (!isOver(right - 1)) --right;
    EXPECT_EQ(cutter.maker.images[2].uncutReach, (RectInt32{left, 0, right, kSize.y - 5 - 50}));
  }
}

TEST(BlendMaskMaker, TheSeamFollowsWhereTheStillsAgreeButGoesRoundAFaceInEither) {
  constexpr RectInt32 kFace = {32, 40, 50, 60};  // In the second still.
  const auto full = [](const RectInt32& rect) {
    return RectInt32{4 * rect.left, 4 * rect.top, 4 * rect.right, 4 * rect.bottom};
  };
  // Faces of either still, over kFace but for the last. The middle three cross the edge of their still.
  const struct {
    uint32_t holder;
    RectInt32 face;
    bool isCut;
  } cases[] = {
      {0, full(translated(kFace, 40, -10)), false}, {1, full(kFace), false},
      {0, full({72, 30, 200, 50}), false},          {1, full({32, -30, 50, 60}), false},
      {1, full({32, 40, 200, 60}), false},          {1, full({130, 40, 150, 60}), true},
  };
  for (const auto& [holder, face, isCut] : cases) {
    SlantedCutter cutter;
    // They agree along column 40 and row 20.
    cutter.stills[1] = paint(kSize, [](int32_t x, int32_t y, int channel) {
      return channel ? 128 : std::abs(x - 40) < 4 || std::abs(y - 20) < 4 || y > 82 ? 100 : 160;
    });
    ASSERT_EQ(cutter.add(2), kOk);
    ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_addSolidRect(&cutter.maker, holder, &face), kOk);
    ASSERT_EQ(cutter.cut(), kOk);
    EXPECT_EQ(cutter.weight(1, 20, 50), 0);
    EXPECT_EQ(cutter.weight(1, 60, 50), 128);
    EXPECT_EQ((cutter.weight(1, kFace.left, 50) == 128) != (cutter.weight(1, kFace.right - 3, 50) == 128), isCut)
        << holder << " " << face.left << " " << face.top;
  }
}

TEST(BlendMaskMaker, ASecondSeamOnlyLowersTheMask) {
  Cutter one, two;
  one.store.images[1].global = shiftBy(-5000, 0);
  for (Cutter* cutter : {&one, &two}) {
    ASSERT_EQ(cutter->add(3), kOk);
    ASSERT_EQ(cutter->cut(), kOk);
  }
  for (int32_t y = 0; y < kSize.y; ++y) {
    for (int32_t x = 0; x < kSize.x; ++x) ASSERT_LE(two.weight(2, x, y), one.weight(2, x, y));
  }
  EXPECT_EQ(one.weight(2, 119, 0), 128);
  EXPECT_EQ(two.weight(2, 119, 0), 0);
}

// The earlier stills' blurs are kept for the later cuts, and are those of their copies as blended in their own cuts.
TEST(BlendMaskMaker, KeepsTheBlurOfADoneStillAsItsBlendedCopyIs) {
  Cutter cutter;
  cutter.stills[1] = paint(kSize, [](int32_t x, int32_t y, int channel) { return channel ? 128 : 60 + (x * y) % 90; });
  const std::vector<uint8_t> unblended = pixelsOf(cutter.stills[1]);
  ASSERT_EQ(cutter.add(3), kOk);
  ASSERT_EQ(cutter.cut(), kOk);
  EXPECT_NE(pixelsOf(cutter.stills[1]), unblended);
  for (const uint32_t id : {0u, 1u}) {
    Output blurred(&cutter.env, cutter.stills[id]);
    ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_boxBlur(&blurred, &cutter.stills[id], 5), kOk);
    const kvr_swp_Image& kept = cutter.maker.images[id].blurred;
    ASSERT_TRUE(hasPixels(&kept)) << id;
    for (int32_t y = 0; y < kSize.y; ++y) ASSERT_EQ(std::memcmp(rowOf(&kept, y), rowOf(&blurred, y), kSize.x * 3), 0);
  }
}

// What prepare reads holds for the calc after it, even when the store has changed since.
TEST(BlendMaskMaker, CutsAsTheStoreStoodWhenPrepared) {
  SlantedCutter prepared, plain;
  for (Cutter* cutter : {static_cast<Cutter*>(&prepared), static_cast<Cutter*>(&plain)}) ASSERT_EQ(cutter->add(2), kOk);
  ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_prepare(&prepared.maker), kOk);
  const kvr_swp_Mvec8Real elsewhere = shiftBy(-5000, 0);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateMvec(&prepared.store, 1, &elsewhere), kOk);
  ASSERT_EQ(prepared.cut() | plain.cut(), kOk);
  EXPECT_EQ(plain.weight(1, 0, 89), 0);
  EXPECT_EQ(pixelsOf(*kvr_swp_Panorama4BlendMaskMaker_getMask(&prepared.maker, 1)),
            pixelsOf(*kvr_swp_Panorama4BlendMaskMaker_getMask(&plain.maker, 1)));
  EXPECT_EQ(pixelsOf(prepared.stills[1]), pixelsOf(plain.stills[1]));
}

// A still cut against the stills before another ahead of calc ends as it would have from calc alone, also when a face
// that the cut ahead did not know is found in it afterwards, within the overlap of that cut or beyond it.
TEST(BlendMaskMaker, CutsAStillAgainstTheFirstStillsAheadAndTheRestInCalc) {
  const std::optional<RectInt32> faces[] = {std::nullopt, RectInt32{0, 0, 240, 360}, RectInt32{400, 0, 480, 80}};
  std::vector<uint8_t> masks[std::size(faces)];
  for (size_t index = 0; index < std::size(faces); ++index) {
    Cutter ahead, plain;
    for (Cutter* cutter : {&ahead, &plain}) {
      ASSERT_EQ(cutter->add(3), kOk);
      kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter->maker, 2, false);
      ASSERT_EQ(cutter->cut(), kOk);
      kvr_swp_Panorama4BlendMaskMaker_setEnabled(&cutter->maker, 2, true);
    }
    ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_cutBefore(&ahead.maker, 2, 1), kOk);
    EXPECT_EQ(ahead.weight(2, 0, 0), 0);
    EXPECT_EQ(ahead.weight(2, 119, 0), 128);
    for (Cutter* cutter : {&ahead, &plain}) {
      if (faces[index]) {
        ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_addSolidRect(&cutter->maker, 2, &*faces[index]), kOk);
      }
    }
    ASSERT_EQ(ahead.cut() | plain.cut(), kOk);
    EXPECT_EQ(ahead.weight(2, 119, 0), 0);
    masks[index] = pixelsOf(*kvr_swp_Panorama4BlendMaskMaker_getMask(&plain.maker, 2));
    EXPECT_EQ(pixelsOf(*kvr_swp_Panorama4BlendMaskMaker_getMask(&ahead.maker, 2)), masks[index]) << index;
    EXPECT_EQ(pixelsOf(ahead.stills[2]), pixelsOf(plain.stills[2])) << index;
  }
  EXPECT_NE(masks[0], masks[1]);
  EXPECT_NE(masks[0], masks[2]);
}

// The owner's work beside calc starts once, as the first seam search begins, when the mask that it cuts is still whole;
// and not at all from a calc that searches no seam.
TEST(BlendMaskMaker, StartsTheWorkBesideItOnceAsItsFirstSearchBegins) {
  Cutter cutter;
  ASSERT_EQ(cutter.add(3), kOk);
  struct Seen {
    const Cutter& cutter;
    int starts = 0;
    uint8_t weight = 0;  // Of the second still, on the side where it gives way.
  } seen{cutter};
  const auto record = [](void* context) {
    Seen& what = *static_cast<Seen*>(context);
    ++what.starts;
    what.weight = what.cutter.weight(1, 0, 45);
  };
  for (const int starts : {1, 0}) {
    seen.starts = 0;
    kvr_swp_Panorama4BesideTheSearch beside = {record, &seen};
    ASSERT_EQ(kvr_swp_Panorama4BlendMaskMaker_calc(&cutter.maker, &beside), kOk);
    EXPECT_EQ(seen.starts, starts);
  }
  EXPECT_EQ(seen.weight, 128);
  EXPECT_LT(cutter.weight(1, 0, 45), 128);
}

TEST(BlendMaskMaker, WithoutMemoryAPairIsReportedAndLeftUncut) {
  for (int64_t index = 0, reached = true; reached; ++index) {
    SlantedCutter cutter;
    ASSERT_EQ(cutter.add(2), kOk);
    const FailingAllocation failure(index);
    const LibraryStatus status = cutter.cut();
    reached = failure.reached();
    EXPECT_EQ(status, reached ? kErrorMemory : kOk);
    EXPECT_EQ(cutter.weight(1, 0, 89), reached ? 128 : 0);
  }

  Cutter cutter;
  cutter.stills[0] = TestImage(kSize.x, kSize.y, kFormatRgb888);
  ASSERT_EQ(cutter.add(2), kOk);
  ASSERT_EQ(cutter.cut(), kOk);
  EXPECT_EQ(kvr_swp_Panorama4BlendMaskMaker_getMask(&cutter.maker, 0), nullptr);
  EXPECT_EQ(cutter.weight(1, 0, 45), 128);
}

}  // namespace
