/*
 * Checks corner detection from the response image up to the final list of points. The reference
 * response is computed pixel by pixel with 64-bit sums and compared with the optimised one, and
 * the selection tests then look at which points survive, in what order and with what strength.
 * Random textures with a known contrast profile decide where the strongest corners have to be.
 */
#include "fixtures.h"

namespace {

std::vector<FeatPnt> select(kvr_swp_Env* env, const TestImage& image, int32_t maxCount, bool subdivide = false) {
  Scoped<kvr_swp_FeatPntList> list(maxCount, env);
  EXPECT_EQ(kvr_swp_calcFeatPntList(&list, &image, maxCount, 7, subdivide, kQ15Half, kFeatModeHarris), kOk);
  // The points are copied out here because the list goes out of scope on return.
  return {list.items, list.items + list.count};
}

// Sums gradient products over the 4 by 4 window from center - 1 to center + 2, so it reads pixels
// from center - 2 to center + 3 and the caller must keep that far from the border. One sum can
// reach 16 * 255 * 255 / 4 = 260100, whose square needs 64 bits before the clamp.
int64_t plainResponse(const TestImage& image, int32_t centerX, int32_t centerY) {
  int64_t xx = 0, yy = 0, xy = 0;
  for (int32_t y = centerY - 1; y <= centerY + 2; ++y) {
    for (int32_t x = centerX - 1; x <= centerX + 2; ++x) {
      const int32_t gx = image.at(x + 1, y) - image.at(x - 1, y), gy = image.at(x, y + 1) - image.at(x, y - 1);
      xx += gx * gx, yy += gy * gy, xy += gx * gy;
    }
  }
  xx >>= 2, yy >>= 2, xy >>= 2;
  // The determinant less a sixteenth of the squared trace. On a straight edge the determinant is
  // 0, so the result is negative and clamps to 0.
  return std::clamp<int64_t>(xx * yy - xy * xy - square(xx + yy) / 16, 0, INT32_MAX);
}

TEST(FeaturePoints, ResponseIsThePlainHarrisMeasure) {
  TestEnv env;
  TestExecutor executor(&env);
  Random random;
  const TestImage image(41, 37, kFormatUint8, random);
  Scoped<kvr_swp_Image> strength(&env);
  // The rectangle is in cells of the response, with right and bottom exclusive. For step 1 and
  // block 2 it ends at cell 37, whose window reads up to pixel 40, the last column.
  for (const auto& [step, blockSize, computed] : {std::tuple{2, 7, RectInt32{2, 2, 19, 17}},
                                                  {3, 7, {1, 1, 12, 11}},
                                                  {1, 2, {2, 2, 38, 34}},
                                                  {4, 7, {1, 1, 9, 8}}}) {
    ASSERT_EQ(motion::calcCornerResponse(&strength, &image, step, blockSize, kFeatModeHarris,
                                         step == 2 ? &executor : nullptr),
              kOk);
    ASSERT_EQ(boundsOf(&strength), (RectInt32{0, 0, 40 / step + 1, 36 / step + 1}));
    for (int32_t y = 0; y < strength.height; ++y) {
      for (int32_t x = 0; x < strength.width; ++x) {
        // Cells outside the computed rectangle must be written as 0; the output image is reused
        // between cases and may hold older values.
        ASSERT_EQ(rowOf<int32_t>(&strength, y)[x],
                  contains(computed, x, y) ? plainResponse(image, x * step, y * step) : 0);
      }
    }
  }
  EXPECT_EQ(kvr_swp_calcFeatImage(&strength, &image, 2, 7, 3), kErrorArgument);
}

TEST(FeaturePoints, StraightEdgesAndNarrowImagesHaveNone) {
  TestEnv env;
  for (int32_t contrast = 0; contrast < 256; contrast += 15) {
    // Vertical stripes have no vertical gradient, so yy and xy are 0 and no contrast can make a
    // corner.
    EXPECT_TRUE(select(&env, greyImage(48, 48, [=](int32_t x, int32_t) { return x / 5 % 2 * contrast; }), 16).empty());
  }
  // This texture has corners, but 23 columns are too few for a point.
  EXPECT_TRUE(select(&env, wavyImage(23, 100), 16).empty());
}

TEST(FeaturePoints, TheStrongestStayWhereverTheyAre) {
  TestEnv env;
  Random random;
  // More cells than points, and contrast that grows towards the last of them.
  const TestImage image = greyImage(110, 110, [&](int32_t, int32_t y) { return random.between(0, 10 + 2 * y); });
  const std::vector<FeatPnt> points = select(&env, image, 20);
  ASSERT_EQ(points.size(), 20u);
  EXPECT_TRUE(std::ranges::is_sorted(points, std::greater(), &FeatPnt::strength));
  EXPECT_GE(std::ranges::count_if(points, [](const FeatPnt& point) { return point.cell.top == 96; }), 4);
  for (const FeatPnt& point : points) {
    EXPECT_TRUE(contains(point.cell, point.position.x, point.position.y));
    // Strength is half the fourth root of the response: 2^24 gives 64 / 2 = 32, and a response
    // clamped at INT32_MAX gives 107.
    EXPECT_EQ(point.strength,
              static_cast<int32_t>(std::pow(plainResponse(image, point.position.x, point.position.y), 0.25) / 2));
  }

  const TestImage tall = greyImage(25, 400, [&](int32_t, int32_t y) { return random.between(0, y < 380 ? 30 : 255); });
  // A window centred on row 378 reads down to row 381, so a point there already sees the strong
  // rows that start at 380.
  EXPECT_GE(select(&env, tall, 40).front().position.y, 378);
}

TEST(FeaturePoints, SubdivisionFindsMoreInAPatchOfTexture) {
  TestEnv env;
  Random random;
  const TestImage image =
      greyImage(128, 128, [&](int32_t x, int32_t y) { return x < 60 && y < 60 ? random.between(0, 255) : 0; });
  // Without subdivision the patch gives 4 points and 12 of the 16 places stay empty.
  EXPECT_EQ(select(&env, image, 16).size(), 4u);
  EXPECT_GE(select(&env, image, 16, true).size(), 13u);
}

TEST(FeaturePoints, StripKeepsEqualsInOrder) {
  TestEnv env;
  Scoped<kvr_swp_FeatPntList> list(5, &env);
  for (const int32_t strength : {7, -1, 255, 7, 7}) {
    // The position records the insertion index, which is what identifies equal strengths after
    // sorting.
    const FeatPnt point = {.position = {list.count, 0}, .strength = strength};
    EXPECT_EQ(kvr_swp_FeatPntList_add(&list, &point), point.position.x + 1u);
  }
  // The list was made for five points, so a sixth is refused.
  EXPECT_EQ(kvr_swp_FeatPntList_add(&list, list.items), kErrorState);
  ASSERT_EQ(kvr_swp_FeatPntList_strip(&list, 3), kOk);
  ASSERT_EQ(list.count, 3);
  // 255 comes first, then the 7s inserted at 0 and 3; the third 7, at index 4, is cut.
  EXPECT_EQ((std::array{list.items[0].position.x, list.items[1].position.x, list.items[2].position.x}),
            (std::array{2, 0, 3}));
}

}  // namespace
