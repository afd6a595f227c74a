/*
 * Runs the deformer on two simulated camera frames whose stored turn is slightly wrong and checks
 * that the bent stills meet. A bench holds the environment, store and deformer: add() comes first,
 * since it initialises the deformer, then deform() bends the stills, and moved() reads the forward
 * meshes left in the store. Some tests alter the deformer's stills in between or afterwards and
 * ask for a mesh directly. The rest cover input that cannot be measured, ready-made lumas and
 * failing allocations.
 */
#include "panorama/canvas/correction/deformer.h"

#include <cmath>

#include "image/luminance/kvr_swp_luminance.h"
#include "panorama/canvas/projection/homography.h"
#include "support/failing_allocation.h"
#include "test_store.h"

using namespace canvas;

namespace {

const SimulatedCamera kCamera = {320, 240};
const Rotation kTrueTurn = cameraRotation(0.35);
const Rotation kBelievedTurn = cameraRotation(0.362, 0.009);  // About five pixels off.

const CameraFrame& still(int index) {
  static const CameraFrame frames[] = {kCamera.shoot(cameraRotation(0)), kCamera.shoot(kTrueTurn)};
  return frames[index];
}

struct Bench {
  // Declared first, so that it is destroyed after the store and the deformer, which are given its
  // address.
  TestEnv env{8 << 20};
  TestStore store;
  Scoped<kvr_swp_Panorama4Deformer> deformer{&env};

  explicit Bench(const Rotation& believedTurn = kBelievedTurn, const SimulatedCamera& camera = kCamera)
      : store(&env, {camera.width, camera.height}, {kIdentityMotion, motionOfTurn(camera, believedTurn)}) {}

  // The statuses are joined instead of returned early, so the later calls run even after a
  // failure, which the memory test relies on.
  LibraryStatus add(const kvr_swp_Image& first = still(0), const kvr_swp_Image& second = still(1)) {
    LibraryStatus status = kvr_swp_Panorama4Deformer_init(&deformer, &store);
    status |= kvr_swp_Panorama4Deformer_addImage(&deformer, 0, &first);
    return status | kvr_swp_Panorama4Deformer_addImage(&deformer, 1, &second);
  }

  // What the deform writes to the debug log.
  LibraryStatus deform() {
    logged.clear();
    env.debugLog = [](void* context, const char* line) { *static_cast<std::string*>(context) += line; };
    env.debugLogContext = &logged;
    return kvr_swp_Panorama4Deformer_calcDeform(&deformer);
  }

  // Needs a forward mesh in the store, and value() throws where that mesh has no valid answer.
  PointInt32 moved(uint32_t id, PointInt32 point) {
    return kvr_swp_Panorama4WarpMesh_trans(&store.images[id].forward, point).value();
  }

  // How far apart the panorama puts the two views of a detail, on average along the line between the stills.
  double ghosting() {
    double sum = 0;
    // Rows 30 to 210 in steps of 20 make the ten samples that the sum is divided by.
    for (int32_t y = 30; y < 230; y += 20) {
      const PointInt32 inFirst = {220, y};
      const PointInt32 inSecond = project(motionOfTurn(kCamera, kTrueTurn), inFirst).rounded();
      // The detail was found in the second still by the true turn, but the first still is carried
      // over by the believed one. Without any bending the gap would be the error between the two
      // turns.
      const PointReal gap = project(store.images[1].global, moved(0, inFirst)).point() - toReal(moved(1, inSecond));
      sum += std::hypot(gap.x, gap.y);
    }
    return sum / 10;
  }

  std::string logged;
};

TEST(Deformer, TheLaterStillBendsToMeetTheEarlierAndItsFarSideStays) {
  Bench bench;
  ASSERT_EQ(bench.add(), kOk);
  ASSERT_EQ(bench.deform(), kOk);
  EXPECT_EQ(bench.logged, "baseidx : 0  status:0, deform_flag:1\nbaseidx : 1  status:0, deform_flag:1\n");
  EXPECT_LT(bench.ghosting(), 1.2);
  // The first still has no earlier one to meet and stays put. The second makes up the whole error,
  // which shows at x = 60 and has faded out at x = 300.
  EXPECT_EQ(bench.moved(0, {220, 100}), (PointInt32{220, 100}));
  EXPECT_EQ(bench.moved(1, {300, 100}), (PointInt32{300, 100}));
  EXPECT_GE(std::abs(bench.moved(1, {60, 100}).x - 60), 3);
  EXPECT_EQ(bench.store.correspondences.size, 1);
}

TEST(Deformer, StillsDeformedInTurnShareTheWay) {
  Bench bench;
  ASSERT_EQ(bench.add(), kOk);
  bench.deformer.compareWithAll = true;
  // A still that is switched off gets no mesh of its own but is still compared with, so the first
  // one bends towards it by about two pixels.
  kvr_swp_Panorama4Deformer_setEnabled(&bench.deformer, 1, false);
  ASSERT_EQ(bench.deform(), kOk);
  EXPECT_EQ(bench.store.images[1].forward.vertices, nullptr);
  EXPECT_NEAR(bench.moved(0, {220, 120}).x, 222, 1);

  kvr_swp_Panorama4Deformer_setEnabled(&bench.deformer, 1, true);
  ASSERT_EQ(bench.deform(), kOk);
  EXPECT_EQ(bench.logged, "baseidx : 0  status:1, deform_flag:1\nbaseidx : 1  status:0, deform_flag:1\n");
  EXPECT_LT(bench.ghosting(), 1.5);
}

TEST(Deformer, CoincidentCentresWeighHalfEverywhere) {
  Bench bench(cameraRotation(0));
  // The tangent of a small angle is close to the angle, so this turn moves the centre by about
  // three pixels, and 160 becomes 163. The store believes in no turn at all, so the centres
  // coincide and give no direction to weigh along.
  const CameraFrame nudged = kCamera.shoot(cameraRotation(3 / kCamera.focalLength()));
  ASSERT_EQ(bench.add(still(0), nudged), kOk);
  ASSERT_EQ(bench.deform(), kOk);
  EXPECT_EQ(bench.moved(1, {160, 128}), (PointInt32{163, 128}));
}

TEST(Deformer, WhatCannotBeMeasuredIsNotBent) {
  const CameraFrame blank(320, 240, kFormatYvu420Semiplanar, 100), tiny(16, 12, kFormatYvu420Semiplanar);
  Bench featureless, apart(cameraRotation(0.85)), small(kBelievedTurn, {16, 12});
  ASSERT_EQ(featureless.add(blank, blank), kOk);
  ASSERT_EQ(apart.add(), kOk);
  ASSERT_EQ(small.add(tiny, tiny), kOk);
  for (Bench* bench : {&featureless, &apart, &small}) {
    ASSERT_EQ(bench->deform(), kOk);
    EXPECT_EQ(bench->store.correspondences.size, 0);
    // The size is compared with a bool, so it must be 1 or 0. The blank pair overlaps and keeps
    // its neighbour without a measured motion; the pair believed 0.85 apart and the 16 by 12 pair
    // have no neighbour.
    EXPECT_EQ(bench->deformer.images[1].neighbours.size, bench == &featureless);
    EXPECT_EQ(bench->moved(1, {0, 0}), (PointInt32{0, 0}));
  }
}

TEST(Deformer, StillsThatAgreeKeepEveryVertexAndOneThatWouldFlyOffIsInvalid) {
  const CameraFrame blank(320, 240, kFormatYvu420Semiplanar, 100);
  Bench bench;
  bench.store.images[1].global = shiftBy(-171, 13);
  ASSERT_EQ(bench.add(blank, blank), kOk);
  ASSERT_EQ(bench.deform(), kOk);
  ASSERT_EQ(bench.deformer.images[1].neighbours.size, 1);
  int32_t strays = 0;
  // Blank stills give no measured motion, so each of the 28 by 31 points must come back exactly. A
  // rounding error of one pixel on the way through the neighbour and back would count as a stray.
  for (int32_t y = -320; y <= 544; y += 32) {
    for (int32_t x = -320; x <= 640; x += 32) strays += bench.moved(1, {x, y}) != PointInt32{x, y};
  }
  EXPECT_EQ(strays, 0);

  kvr_swp_Panorama4Deformer::Still& second = bench.deformer.images[1];
  // The neighbour now pulls (0, 128) thousands of pixels away, which makes the vertex invalid,
  // while (300, 128) is beyond its influence and stays valid.
  second.neighbours[0].placedBack = shiftBy(5000, 0);
  ASSERT_EQ(kvr_swp_Panorama4Deformer_getWarpMesh(&bench.deformer, &second.mesh, 1), kOk);
  EXPECT_FALSE(kvr_swp_Panorama4WarpMesh_trans(&second.mesh, {0, 128}));
  EXPECT_TRUE(kvr_swp_Panorama4WarpMesh_trans(&second.mesh, {300, 128}));
}

// Rows of a fine mesh against the plain form, vertex by vertex: a neighbour with its mesh, without one, still pending,
// and one so far off that the vertices it reaches are dropped.
TEST(Deformer, TheMeshRowsGiveWhatEachPointGivesOnItsOwn) {
  Bench bench;
  ASSERT_EQ(bench.add(), kOk);
  bench.deformer.compareWithAll = true;
  ASSERT_EQ(bench.deform(), kOk);
  kvr_swp_Panorama4Deformer::Still& first = bench.deformer.images[0];
  kvr_swp_Panorama4Deformer::Still& second = bench.deformer.images[1];
  ASSERT_EQ(second.neighbours.size, 1);
  ASSERT_NE(first.mesh.vertices, nullptr);
  PointReal* const firstMesh = first.mesh.vertices;
  // The states below set the mesh's pointer to null. The real one must be back on every way out,
  // an early return by ASSERT included, so that the mesh still owns its vertices when it is
  // destroyed.
  const ScopeExit restore([&] { first.mesh.vertices = firstMesh; });

  Scoped<kvr_swp_Panorama4WarpMesh> mesh(&bench.env);
  ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {-404, -300, 720, 540}, 4), kOk);
  ASSERT_GT(mesh.columns % 64, 0);
  // An ASSERT in this lambda ends only the comparison at hand, and the next state is still tried.
  const auto compare = [&](const char* state) {
    ASSERT_EQ(kvr_swp_Panorama4Deformer_getWarpMesh(&bench.deformer, &mesh, 1), kOk);
    int32_t moved = 0, dropped = 0;
    for (int32_t row = 0; row < mesh.rows; ++row) {
      for (int32_t column = 0; column < mesh.columns; ++column) {
        const PointInt32 point = mesh.gridPoint(column, row);
        const std::optional<PointInt32> expected =
            kvr_swp_Panorama4Deformer_meshPointFunc(&bench.deformer, second, point);
        const PointReal vertex = mesh.row(row)[column];
        ASSERT_EQ(isValid(vertex), expected.has_value()) << state << " " << column << " " << row;
        if (!expected) {
          ++dropped;
          continue;
        }
        // The mesh holds fractions and the plain form whole pixels, so the vertex is truncated
        // before the two are compared.
        ASSERT_EQ(truncated(vertex), *expected) << state << " " << column << " " << row;
        moved += *expected != point;
      }
    }
    EXPECT_GT(moved, 0) << state;
    EXPECT_EQ(dropped > 0, std::string(state) == "far off") << state;
  };
  compare("with its mesh");
  first.mesh.vertices = nullptr;
  compare("without a mesh");
  first.status = kDeformPending;
  compare("pending");
  second.neighbours[0].placedBack = shiftBy(5000, 0);
  // Only the vertices come back; the status stays pending for this last state.
  first.mesh.vertices = firstMesh;
  compare("far off");
}

TEST(Deformer, AStillShrunkByTheOwnerGivesThePyramidAndTheBendOfTheStill) {
  const RectInt32 whole = boundsOf(&still(0));
  Bench fromStills, fromLumas, fromOthers;
  ASSERT_EQ(fromStills.add(), kOk);
  const int32_t factor = fromStills.deformer.estimator.shrinkRatio;
  ASSERT_EQ(factor, 1);
  Scoped<kvr_swp_Image> lumas[2] = {Scoped<kvr_swp_Image>(&fromLumas.env), Scoped<kvr_swp_Image>(&fromLumas.env)};
  for (int index : {0, 1}) ASSERT_EQ(kvr_swp_Image_toYUint8Shrink(&lumas[index], &still(index), &whole, factor), kOk);
  // One of another factor is not the estimator's level 0, and the still is read.
  for (Bench* bench : {&fromLumas, &fromOthers}) {
    // The lumas are shrunk by 1 for both benches. Labelled as 2 in the second, they have to be
    // passed over in favour of the still.
    const int32_t given = bench == &fromLumas ? factor : factor + 1;
    ASSERT_EQ(kvr_swp_Panorama4Deformer_init(&bench->deformer, &bench->store), kOk);
    for (uint32_t id : {0u, 1u})
      ASSERT_EQ(kvr_swp_Panorama4Deformer_addImage(&bench->deformer, id, &still(id), {&lumas[id], given}), kOk);
  }
  for (Bench* bench : {&fromStills, &fromLumas, &fromOthers}) ASSERT_EQ(bench->deform(), kOk);
  for (const Bench* bench : {&fromLumas, &fromOthers}) {
    for (int32_t index : {0, 1}) {
      const auto& expected = fromStills.deformer.images[index].pyramid;
      const auto& pyramid = bench->deformer.images[index].pyramid;
      ASSERT_EQ(pyramid.size, expected.size);
      for (int32_t level = 0; level < expected.size; ++level)
        EXPECT_EQ(pixelsOf(pyramid[level]), pixelsOf(expected[level])) << index << level;
    }
    EXPECT_EQ(bench->store.correspondences.size, 1);
  }
  for (const PointInt32 point : {PointInt32{60, 100}, PointInt32{160, 20}, PointInt32{300, 230}})
    EXPECT_EQ(fromLumas.moved(1, point), fromStills.moved(1, point));
}

TEST(Deformer, StaysUsableWhenMemoryRunsOut) {
  const SimulatedCamera camera = {160, 120};
  const CameraFrame frame = camera.shoot(cameraRotation(0));
  const RectInt32 face = {1, 1, 9, 9};
  // The first failing allocation moves on by two each round, until a run ends without reaching it.
  // Bench and mesh are set up before the failure is armed, so it hits the deformer's work and not
  // the preparation.
  for (int64_t index = 0, reached = true; reached; index += 2) {
    Bench bench(cameraRotation(0.01), camera);
    Scoped<kvr_swp_Panorama4WarpMesh> mesh(&bench.env);
    ASSERT_EQ(kvr_swp_Panorama4WarpMesh_init(&mesh, {0, 0, 160, 120}, 32), kOk);
    kvr_swp_Panorama4WarpMesh_setMvec(&mesh, kIdentityMatrix.data(), 0);
    const FailingAllocation failure(index, FailingAllocation::Afterwards::kKeepFailing);
    LibraryStatus status = bench.add(frame, frame);
    status |= kvr_swp_Panorama4Deformer_addSolidRect(&bench.deformer, 1, &face);
    status |= bench.deform();
    reached = failure.reached();
    EXPECT_EQ(failed(status), reached);
    // Once reached, the failure lasts, so the mesh has to be filled without new memory even after
    // a broken deform.
    EXPECT_EQ(kvr_swp_Panorama4Deformer_getWarpMesh(&bench.deformer, &mesh, 1), kOk);
    EXPECT_NEAR(kvr_swp_Panorama4WarpMesh_trans(&mesh, {64, 64}).value().x, 64, 3);
  }
}

}  // namespace
