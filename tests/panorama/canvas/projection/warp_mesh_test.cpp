#include "panorama/canvas/projection/warp_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "panorama/canvas/projection/homography.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

using Mesh = Scoped<kvr_swp_Panorama4WarpMesh>;

constexpr kvr_swp_Mvec8Real kTilted = {{1.05, 0.08, 12, -0.06, 0.97, -20, 1e-4, -5e-5, 1}, {}};

TEST(WarpMesh, ItsGridStartsOnAMultipleOfTheStepAndReachesBeyondTheRectangle) {
  TestEnv env;
  Mesh mesh(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {-40, 0, 96, 100}, 32), kOk);
  kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kIdentityMatrix.data(), 0);
  EXPECT_EQ(kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&mesh), (RectInt32{-64, 0, 128, 128}));
  for (const PointInt32 inside : {PointInt32{-64, 0}, {127, 127}, {-1, 33}}) {
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_trans(&mesh, inside), inside);
  }
  for (const PointInt32 outside : {PointInt32{-65, 0}, {128, 0}, {0, -1}, {0, 128}, {INT32_MAX, INT32_MIN}}) {
    EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, outside));
  }
}

TEST(WarpMesh, FollowsAHomographyAndItsInverse) {
  TestEnv env;
  Mesh fine(&env), forward(&env), copy(&env), inverse(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&fine, {0, 0, 640, 480}, 16), kOk);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&forward, {0, 0, 640, 480}, 32), kOk);
  kvr_swp_Panorama4WarpMesh_setMvec(&fine, kTilted.m.data(), 6);
  kvr_swp_Panorama4WarpMesh_setMvec(&forward, kTilted.m.data(), 0);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_copy(&copy, &forward), kOk);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&inverse, kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&copy), 32), kOk);
  kvr_swp_Panorama4WarpMesh_inv(&inverse, &copy);

  Random random;
  for (int trial = 0; trial < 500; ++trial) {
    const PointInt32 point = {random.between(16, 640), random.between(16, 480)};
    const canvas::Projected exact = canvas::project(kTilted, point);
    const PointInt32 mapped = kvr_swp_Panorama4WarpMesh_trans(&fine, point).value();
    EXPECT_NEAR(mapped.x / 64.0, exact.point().x, 0.02);
    EXPECT_NEAR(mapped.y / 64.0, exact.point().y, 0.02);
    const PointInt32 back = kvr_swp_Panorama4WarpMesh_trans(&inverse, exact.rounded()).value();
    EXPECT_LE(std::max(std::abs(back.x - point.x), std::abs(back.y - point.y)), 1);
  }
}

TEST(WarpMesh, AnExactHitReplacesAnExtrapolatedVertexOfTheInverse) {
  TestEnv env;
  Mesh bent(&env), inverse(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&bent, {0, 0, 63, 63}, 32), kOk);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&inverse, {0, 0, 150, 63}, 16), kOk);
  // Three times as steep from x = 32 on.
  kvr_swp_Panorama4WarpMesh_set(&bent, [](PointInt32 p) { return PointInt32{p.x + 2 * std::max(p.x - 32, 0), p.y}; });
  kvr_swp_Panorama4WarpMesh_inv(&inverse, &bent);
  EXPECT_NEAR(inverse.row(1)[48 / 16].x, 32 + 16 / 3.0, 1e-6);
  EXPECT_NEAR(inverse.row(1)[144 / 16].x, 64 + 16 / 3.0, 1e-6);
  EXPECT_FALSE(isValid(inverse.row(1)[160 / 16]));
}

// Rows and bands that go to the work queue give the very vertices that one thread gives, also where patches fold over
// each other and the order of the hits decides.
TEST(WarpMesh, TheWorkQueueChangesNoVertex) {
  TestEnv env(8 << 20);
  Scoped<kvr_swp_Pel> pel(&env);
  pel.params.numberOfWorkers = 4;
  ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
  const auto folded = [](PointInt32 p) -> std::optional<PointInt32> {
    if (p.x > 900 && p.y > 700) return std::nullopt;
    return PointInt32{p.x + static_cast<int32_t>(40 * std::sin(p.y / 90.0) + 30 * std::sin(p.x / 20.0)),
                      p.y + static_cast<int32_t>(25 * std::cos(p.x / 70.0))};
  };
  std::vector<std::vector<PointReal>> results;
  for (kvr_swp_Pel* queue : {static_cast<kvr_swp_Pel*>(nullptr), static_cast<kvr_swp_Pel*>(&pel)}) {
    Mesh forward(&env), inverse(&env);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&forward, {-64, -64, 1024, 800}, 16), kOk);
    kvr_swp_Panorama4WarpMesh_set(&forward, folded, queue);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&inverse, kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&forward), 32),
              kOk);
    kvr_swp_Panorama4WarpMesh_inv(&inverse, &forward, queue);
    results.emplace_back(forward.vertices, forward.vertices + forward.rows * forward.columns);
    results.back().insert(results.back().end(), inverse.vertices, inverse.vertices + inverse.rows * inverse.columns);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(PointReal)), 0);
  EXPECT_TRUE(std::ranges::any_of(results[0], [](PointReal v) { return !isValid(v); }));
}

TEST(WarpMesh, PointsBehindTheCameraOrFarOutHaveNoImage) {
  TestEnv env;
  Mesh mesh(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {0, 0, 200, 10}, 32), kOk);
  const Matrix3 horizonJustAfter96 = {1, 0, 0, 0, 1, 0, -1 / 96.1, 0, 1};
  kvr_swp_Panorama4WarpMesh_setMvec(&mesh, horizonJustAfter96.data(), 0);
  EXPECT_TRUE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {63, 0}));
  EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {64, 0}));
  EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {170, 0}));
}

TEST(WarpMesh, AFailedInitLeavesAnEmptyMeshThatEveryOperationAccepts) {
  struct Case {
    RectInt32 rect;
    int32_t step;
    LibraryStatus status = kErrorArgument;
  };
  TestEnv env(1 << 20);
  for (const auto& [rect, step, status] : {Case{{0, 0, 99, 99}, 24},
                                           {{0, 0, 99, 99}, 0},
                                           {{0, 0, 99, 99}, INT32_MIN},
                                           {{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}, 32},
                                           {{INT32_MIN, 0, INT32_MAX, 9}, 32},
                                           {{0, 0, 1 << 20, 1 << 20}, 1},
                                           {{0, 0, 999, 999}, 1, kErrorMemory}}) {
    Mesh mesh(&env), other(&env);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {0, 0, 9, 9}, 8), kOk);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&other, {0, 0, 9, 9}, 8), kOk);
    kvr_swp_Panorama4WarpMesh_setMvec(&other, kIdentityMatrix.data(), 0);
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, rect, step), status);

    kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kIdentityMatrix.data(), 0);
    kvr_swp_Panorama4WarpMesh_inv(&mesh, &other);
    kvr_swp_Panorama4WarpMesh_inv(&other, &mesh);
    EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {0, 0}));
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&other),
              (RectInt32{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}));
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_copy(&other, &mesh), kOk);
    EXPECT_EQ(other.rows, 0);
  }
}

}  // namespace
