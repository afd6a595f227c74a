/*
 * Tests the warp mesh, a grid of vertices that each hold the image of their grid point, with
 * positions between them weighed from the cell's corners. A mesh is laid out by init, then filled
 * from a matrix, a function or the inverse of another mesh, and then read through trans. Inversion
 * gets the closest look: it is compared byte for byte with a plain search written out here, and a
 * run on the work queue with a run on one thread. Meshes whose init failed must stay usable as
 * empty ones.
 */
#include "panorama/canvas/projection/warp_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "panorama/canvas/projection/homography.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

using Mesh = Scoped<kvr_swp_Panorama4WarpMesh>;

// The last row makes the divisor vary, so images do not lie on an even grid: (0, 0) goes to (12,
// -20), while (640, 0) has the divisor 1.064 and goes to about (642.9, -54.9).
constexpr kvr_swp_Mvec8Real kTilted = {{1.05, 0.08, 12, -0.06, 0.97, -20, 1e-4, -5e-5, 1}, {}};

TEST(WarpMesh, ItsGridStartsOnAMultipleOfTheStepAndReachesBeyondTheRectangle) {
  TestEnv env;
  Mesh mesh(&env);
  // The left edge -40 goes down to -64. The right edge 96 is a multiple of 32 already, yet the
  // grid goes on to 128, as it does for the bottom edge 100.
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {-40, 0, 96, 100}, 32), kOk);
  kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kIdentityMatrix.data(), 0);
  EXPECT_EQ(kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&mesh), (RectInt32{-64, 0, 128, 128}));
  // The grid is half open for trans: 127 has an image, 128 has none although vertices stand there.
  // The integer extremes check that the distance from the origin is not worked out in too narrow a
  // type.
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
  // Six fraction bits make this mesh answer in 1/64 pixels, hence the division by 64 below; the
  // other one answers in whole pixels.
  kvr_swp_Panorama4WarpMesh_setMvec(&fine, kTilted.m.data(), 6);
  kvr_swp_Panorama4WarpMesh_setMvec(&forward, kTilted.m.data(), 0);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_copy(&copy, &forward), kOk);
  // The inverse is laid out over the box of the forward mesh's images, so each mapped point of the
  // loop finds a cell. inv fills a grid that init has to lay out first.
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&inverse, kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&copy), 32), kOk);
  kvr_swp_Panorama4WarpMesh_inv(&inverse, &copy);

  Random random;
  for (int trial = 0; trial < 500; ++trial) {
    const PointInt32 point = {random.between(16, 640), random.between(16, 480)};
    const canvas::Projected exact = canvas::project(kTilted, point);
    // value() throws when there is no image, so a missing one fails the test as well.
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
  // The left patch comes first and, extended to 1.5 times its width, would give 48. The right
  // patch holds 48 inside itself, at 16 / 96 of its width, and its 32 + 32 / 6 = 37.33 has to win.
  EXPECT_NEAR(inverse.row(1)[48 / 16].x, 32 + 16 / 3.0, 1e-6);
  // No patch contains 144, so the right one is extended: 112 / 96 of 32 past 32 is 69.33. The
  // vertex at 160 is more than one grid step beyond the patches' images and stays empty.
  EXPECT_NEAR(inverse.row(1)[144 / 16].x, 64 + 16 / 3.0, 1e-6);
  EXPECT_FALSE(isValid(inverse.row(1)[160 / 16]));
}

// Rows and bands that go to the work queue give the very vertices that one thread gives, also where patches fold over
// each other and the order of the hits decides.
TEST(WarpMesh, TheWorkQueueChangesNoVertex) {
  TestEnv env(8 << 20);
  Scoped<kvr_swp_Pel> pel(&env);
  // The number of workers has to be set before init.
  pel.params.numberOfWorkers = 4;
  ASSERT_EQ(kvr_swp_Pel_init(&pel), kOk);
  // The sine in x has a slope of up to 30 / 20 = 1.5, so x can run backwards at -0.5 and
  // neighbouring patches overlap. Points in the far corner have no image, which puts empty
  // vertices into the comparison.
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
    // The vertices are copied out here because both meshes end with this round of the loop.
    results.emplace_back(forward.vertices, forward.vertices + forward.rows * forward.columns);
    results.back().insert(results.back().end(), inverse.vertices, inverse.vertices + inverse.rows * inverse.columns);
  }
  // Equal sizes come first, as memcmp reads the same number of bytes from both. Bytes are compared
  // because an empty vertex is NaN, which does not equal itself.
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(PointReal)), 0);
  EXPECT_TRUE(std::ranges::any_of(results[0], [](PointReal v) { return !isValid(v); }));
}

// The inverse as plainly as it can be written: every patch in turn tries every vertex that its box reaches, with the
// fractions found by turns from the middle of the patch. A vertex that has its value already is tried only where it
// lies in the patch's box.
std::vector<PointReal> plainInverse(const kvr_swp_Panorama4WarpMesh& inverse,
                                    const kvr_swp_Panorama4WarpMesh& forward) {
  std::vector<PointReal> vertices(size_t{1} * inverse.columns * inverse.rows, kNoVertex);
  // Solves a + s(b - a) + t(c - a) + st(a + d - b - c) = target, taking s from the x equation and
  // t from the y equation in turns. The order of the operations matters: the caller compares the
  // outcome byte for byte.
  const auto solve = [](PointReal a, PointReal b, PointReal c, PointReal d,
                        PointReal target) -> std::optional<PointReal> {
    double s = 0.5, t = 0.5;
    for (int round = 0; round < 100; ++round) {
      const double oldS = s, oldT = t;
      const double slopeS = (b.x - a.x) + oldT * (a.x + d.x - b.x - c.x);
      // A slope near zero leaves s as it was instead of dividing by it. With a.x = 32, b.x = 128,
      // upright sides and target 48, s becomes 16 / 96.
      if (std::abs(slopeS) > 1e-8) s = (target.x - a.x - oldT * (c.x - a.x)) / slopeS;
      const double slopeT = (c.y - a.y) + oldS * (a.y + d.y - b.y - c.y);
      if (std::abs(slopeT) > 1e-8) t = (target.y - a.y - s * (b.y - a.y)) / slopeT;
      // Written as a negation so that NaN, which fails every comparison, also ends the search.
      if (!(std::abs(s) <= 3 && std::abs(t) <= 3)) return std::nullopt;
      if (std::abs(s - oldS) <= 1e-5 && std::abs(t - oldT) <= 1e-5) return PointReal{s, t};
    }
    return std::nullopt;
  };
  const auto within = [](PointReal f, double low, double high) {
    return f.x >= low && f.x <= high && f.y >= low && f.y <= high;
  };
  for (int32_t j = 0; j + 1 < forward.rows; ++j) {
    for (int32_t i = 0; i + 1 < forward.columns; ++i) {
      const PointReal a = forward.row(j)[i], b = forward.row(j)[i + 1], c = forward.row(j + 1)[i],
                      d = forward.row(j + 1)[i + 1];
      if (std::isnan(a.x) || std::isnan(b.x) || std::isnan(c.x) || std::isnan(d.x)) continue;
      const auto low = [](double p, double q, double r, double u) { return std::min({p, q, r, u}); };
      const auto high = [](double p, double q, double r, double u) { return std::max({p, q, r, u}); };
      // The cast cuts towards zero, so -2.7 becomes -2. 64 bits keep the differences below from
      // overflowing when corners lie near both ends of int32_t.
      const auto whole = [](double value) { return static_cast<int64_t>(value); };
      const int64_t minX = whole(low(a.x, b.x, c.x, d.x)), maxX = whole(high(a.x, b.x, c.x, d.x));
      const int64_t minY = whole(low(a.y, b.y, c.y, d.y)), maxY = whole(high(a.y, b.y, c.y, d.y));
      const int64_t step = inverse.step;
      // The first vertex at or after the box's edge, less one: an edge at 32 with origin 0 and
      // step 16 gives index 1, at 16. The shift needs a step that is a power of two.
      const auto first = [&](int64_t least, int32_t origin) {
        return std::max<int64_t>(((least - origin + step - 1) >> inverse.stepShift) - 1, 0);
      };
      // One past the last index to try, one vertex beyond the box: an edge at 128 with step 16
      // gives 10, so 144 is the last one tried.
      const auto end = [&](int64_t most, int32_t origin, int32_t count) {
        return std::min<int64_t>(((most - origin) >> inverse.stepShift) + 2, count);
      };
      for (int64_t row = first(minY, inverse.origin.y); row < end(maxY, inverse.origin.y, inverse.rows); ++row) {
        for (int64_t column = first(minX, inverse.origin.x); column < end(maxX, inverse.origin.x, inverse.columns);
             ++column) {
          const PointReal target = toReal(inverse.gridPoint(static_cast<int32_t>(column), static_cast<int32_t>(row)));
          PointReal& vertex = vertices[row * inverse.columns + column];
          const bool inBox = target.x >= minX && target.x <= maxX && target.y >= minY && target.y <= maxY;
          if (isValid(vertex) && !inBox) continue;
          const std::optional<PointReal> f = solve(a, b, c, d, target);
          // A hit inside the patch replaces whatever is there, so of several the last counts. An
          // extended one, up to a patch width outside, can fill an empty vertex but replace
          // nothing.
          if (!f || !(within(*f, 0, 1) || (!isValid(vertex) && within(*f, -1, 2)))) continue;
          vertex = *f * forward.step + toReal(forward.gridPoint(i, j));
        }
      }
    }
  }
  return vertices;
}

// Also where patches fold, collapse to a line or a point, or turn inside out, where the search's slopes vanish, and
// where they reach to the ends of the integers.
TEST(WarpMesh, TheInverseIsThePlainSearchOfEveryPatch) {
  using Map = std::optional<PointInt32> (*)(PointInt32);
  struct Case {
    const char* name;
    Map map;
    int32_t step, inverseStep;
    RectInt32 onto = kBoxOfNothing;  // The inverse's rectangle, if not the forward's box grown by 64.
  };
  // Each map strains the search differently. In "collapsed" all x beyond 200 to 330 meet on its
  // edges and all y above 100 on one line; in "turned over" every other row from 0 on is mirrored,
  // so patches cross themselves.
  const Case cases[] = {
      {"tilted", [](PointInt32 p) -> std::optional<PointInt32> { return canvas::project(kTilted, p).rounded(); }, 32,
       128},
      {"folded",
       [](PointInt32 p) -> std::optional<PointInt32> {
         if (p.x > 600 && p.y > 500) return std::nullopt;
         return PointInt32{p.x + static_cast<int32_t>(40 * std::sin(p.y / 90.0) + 30 * std::sin(p.x / 20.0)),
                           p.y + static_cast<int32_t>(25 * std::cos(p.x / 70.0))};
       },
       16, 32},
      {"collapsed",
       [](PointInt32 p) -> std::optional<PointInt32> {
         return PointInt32{std::clamp(p.x, 200, 330), p.y < 100 ? 100 : p.y};
       },
       32, 16},
      {"turned over",
       [](PointInt32 p) -> std::optional<PointInt32> {
         return PointInt32{p.y % 64 < 32 ? p.x : 700 - p.x, (p.x / 32) % 3 == 1 ? 500 - p.y : p.y};
       },
       32, 32},
      {"bent",
       [](PointInt32 p) -> std::optional<PointInt32> {
         return PointInt32{p.x + p.x * p.y / 300, p.y};
       },
       128, 128},
      {"thrown far",
       [](PointInt32 p) -> std::optional<PointInt32> {
         // Rows above 0 go almost to INT32_MIN, and columns beyond 600 almost to INT32_MAX, so
         // single patches span billions of pixels. Such a box cannot be laid out as a mesh, so
         // this case names its own rectangle.
         const int32_t y = p.y < 0 ? INT32_MIN + 600 : p.y + p.y * p.y / 300;
         return PointInt32{p.x > 600 ? INT32_MAX - 600 : p.x, y};
       },
       32,
       64,
       {-128, -128, 800, 700}},
  };
  TestEnv env(8 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh forward(&env), inverse(&env);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&forward, {-64, -64, 700, 560}, c.step), kOk);
    kvr_swp_Panorama4WarpMesh_set(&forward, c.map);
    const RectInt32 box = kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&forward);
    // The margin of 64 gives the inverse vertices outside the images, where patches have to be
    // extended or the vertex stays empty.
    const RectInt32 onto =
        isEmpty(c.onto) ? RectInt32{box.left - 64, box.top - 64, box.right + 64, box.bottom + 64} : c.onto;
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&inverse, onto, c.inverseStep), kOk);
    kvr_swp_Panorama4WarpMesh_inv(&inverse, &forward);
    const std::vector<PointReal> plain = plainInverse(inverse, forward);
    ASSERT_EQ(std::memcmp(plain.data(), inverse.vertices, plain.size() * sizeof(PointReal)), 0);
    // Two meshes of empty vertices would be equal as well; this makes sure that something was
    // compared.
    EXPECT_TRUE(std::ranges::any_of(plain, [](PointReal v) { return isValid(v); }));
  }
}

TEST(WarpMesh, PointsBehindTheCameraOrFarOutHaveNoImage) {
  TestEnv env;
  Mesh mesh(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {0, 0, 200, 10}, 32), kOk);
  // The divisor is 1 - x / 96.1. At 96 it is still positive but about 0.001, which throws the
  // vertex to x = 92256; from 128 on it is negative, behind the camera.
  const Matrix3 horizonJustAfter96 = {1, 0, 0, 0, 1, 0, -1 / 96.1, 0, 1};
  kvr_swp_Panorama4WarpMesh_setMvec(&mesh, horizonJustAfter96.data(), 0);
  EXPECT_TRUE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {63, 0}));
  // 64 is a grid point whose own image is near, but its cell ends at the vertex at 96, and one
  // corner without a usable image leaves the cell without any.
  EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {64, 0}));
  EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {170, 0}));
}

// A grid point's vertex, read without weighing, is what trans gives there: also beside and at the last column and row,
// and in cells with a vertex of no image or one out of range.
TEST(WarpMesh, AVertexReadAtItsGridPointIsWhatTransGives) {
  TestEnv env;
  Mesh mesh(&env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {-40, -8, 200, 150}, 32), kOk);
  kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kTilted.m.data(), 0);
  // Set after setMvec, which would overwrite them. The four stand for no image, an infinite one,
  // 3e9 beyond INT32_MAX, and halves below zero, where rounding down and rounding away from zero
  // part.
  mesh.row(2)[3] = kNoVertex;
  mesh.row(4)[1] = {std::numeric_limits<double>::infinity(), 0};
  mesh.row(1)[5] = {-0.0, 3e9};
  mesh.row(3)[6] = {-2.5, -0.5};
  for (int32_t row = 0; row < mesh.rows; ++row) {
    for (int32_t column = 0; column < mesh.columns; ++column) {
      EXPECT_EQ(kvr_swp_Panorama4WarpMesh_transVertex(&mesh, column, row),
                kvr_swp_Panorama4WarpMesh_trans(&mesh, mesh.gridPoint(column, row)))
          << column << " " << row;
    }
  }
}

TEST(WarpMesh, AFailedInitLeavesAnEmptyMeshThatEveryOperationAccepts) {
  struct Case {
    RectInt32 rect;
    int32_t step;
    LibraryStatus status = kErrorArgument;
  };
  TestEnv env(1 << 20);
  // The steps 24, 0 and INT32_MIN are not powers of two. The last case has an acceptable size, but
  // about a million vertices of 16 bytes do not fit the heap of 1 MiB.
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
    // The mesh held a good grid until now, so this also shows that a failed init does not leave
    // the former one in place.
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, rect, step), status);

    kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kIdentityMatrix.data(), 0);
    kvr_swp_Panorama4WarpMesh_inv(&mesh, &other);
    // Inverting an empty mesh leaves every vertex of the target without a value, which is why its
    // box below comes out inside out.
    kvr_swp_Panorama4WarpMesh_inv(&other, &mesh);
    EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&mesh, {0, 0}));
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_getDstBoundingRect(&other),
              (RectInt32{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}));
    EXPECT_EQ(kvr_swp_Panorama4WarpMesh_copy(&other, &mesh), kOk);
    EXPECT_EQ(other.rows, 0);
  }
}

}  // namespace
