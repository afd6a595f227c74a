/*
 * Checks the store that answers how one still maps into another. The fixture starts with two
 * stills of 640 by 480, the second 320 pixels to the right, and one scratch mesh serves both for
 * handing in deformations and for reading pair meshes back. Global motions lead from the first
 * frame into a still, so a pair goes back through one and on through the other, unless a
 * correspondence stored for the pair replaces that. The expected points can be followed by hand.
 */
#include "panorama/canvas/projection/homography.h"
#include "support/failing_allocation.h"
#include "test_store.h"

namespace {

struct CorrespondenceStore : testing::Test {
  TestEnv env;
  TestStore store{&env, {640, 480}, {shiftBy(0, 0), shiftBy(-320, 10)}};
  Scoped<kvr_swp_Panorama4WarpMesh> mesh{&env};

  // Where the motion between two stills takes the origin.
  PointInt32 shiftBetween(uint32_t from, uint32_t to) {
    kvr_swp_Mvec8Real motion = {};
    EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getMvec(&store, &motion, from, to), kOk);
    return canvas::project(motion, PointInt32{}).rounded();
  }

  // Lays the motion on a grid that reaches at least 60 pixels past the still on each side. The
  // scratch mesh is overwritten, so a pair mesh read earlier is gone.
  LibraryStatus deform(uint32_t id, const kvr_swp_Mvec8Real& motion) {
    KVR_TRY(kvr_swp_Panorama4WarpMesh_init(&mesh, {-64, -64, 700, 540}, 32));
    kvr_swp_Panorama4WarpMesh_setMvec(&mesh, motion.m.data(), 0);
    return kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(&store, id, &mesh);
  }

  std::optional<PointInt32> throughMesh(PointInt32 point) {
    EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(&store, &mesh, 0, 1), kOk);
    return kvr_swp_Panorama4WarpMesh_trans(&mesh, point);
  }
};

TEST_F(CorrespondenceStore, TheNewestCorrespondenceOverridesTheCalibratedGlobalMotions) {
  EXPECT_EQ(shiftBetween(1, 0), (PointInt32{320, -10}));
  EXPECT_EQ(shiftBetween(1, 1), (PointInt32{0, 0}));
  EXPECT_NEAR(kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(&store, 0, 1), 0.5, 0.03);

  const kvr_swp_Mvec8Real doubling = {{2, 0, 0, 0, 2, 0, 0, 0, 1}, {}}, moved = shiftBy(-100, 0),
                          measured = shiftBy(7, 8);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateMvec(&store, 1, &moved), kOk);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(&store, 1, &doubling), kOk);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(&store, 1, &measured), kOk);
  // The global motion takes the origin to (-100, 0) and the calibrated one then doubles it. Adding
  // id 1 again succeeded without touching its motion, or (14, 16) would show.
  EXPECT_EQ(shiftBetween(0, 1), (PointInt32{-200, 0}));
  kvr_swp_Mvec8Real motion;
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_getGlobalMvec(&store, &motion, 1, false), kOk);
  EXPECT_EQ(motion.m, moved.m);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_getCalibratedMvec(&store, &motion, 1), kOk);
  EXPECT_EQ(motion.m, doubling.m);

  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(&store, 1, 0, &measured), kOk);
  // Stored as 1 to 0 and asked as 0 to 1, so the inverse comes back. The next one is stored the
  // other way round and still replaces it.
  EXPECT_EQ(shiftBetween(0, 1), (PointInt32{-7, -8}));
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_addCorrespondence(&store, 0, 1, &moved), kOk);
  EXPECT_EQ(shiftBetween(0, 1), (PointInt32{-100, 0}));
}

TEST_F(CorrespondenceStore, TheMeshOfAPairGoesThroughTheDeformationsOnlyWhenBothHaveOne) {
  ASSERT_EQ(deform(0, shiftBy(3, 0)), kOk);
  EXPECT_EQ(throughMesh({500, 100}), (PointInt32{180, 110}));
  ASSERT_EQ(deform(1, shiftBy(0, 5)), kOk);
  // Still 0 bends the point to (503, 100), the global motion carries it to (183, 110), and going
  // back through still 1's deformation gives (183, 105).
  EXPECT_EQ(throughMesh({500, 100}), (PointInt32{183, 105}));
  // This one lands at x = 13 - 320 = -307, left of where still 1's mesh begins at -64, so it has
  // no answer.
  EXPECT_FALSE(throughMesh({10, 100}));
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(&store, 0, nullptr), kOk);
  EXPECT_EQ(throughMesh({500, 100}), (PointInt32{180, 110}));

  const FailingAllocation forTheInverse(2);
  // Still 0 lost its deformation above, and the failed update must leave it without one, so the
  // pair keeps to the plain motion.
  EXPECT_EQ(deform(0, shiftBy(3, 0)), kErrorMemory);
  EXPECT_EQ(throughMesh({500, 100}), (PointInt32{180, 110}));
}

// The newest still keeps no inverse, and a mesh into it is the same as when it has one. Where the inverse cannot be
// made for the call, the pair maps as if neither were deformed.
TEST_F(CorrespondenceStore, AStillDeformedWhileNewestMapsAsOneDeformedLater) {
  const kvr_swp_Mvec8Real bend = {{1.01, 0.02, 3, -0.01, 0.99, 5, 0, 0.00002, 1}, {}};
  ASSERT_EQ(deform(0, shiftBy(3, 0)), kOk);
  ASSERT_EQ(deform(1, bend), kOk);
  EXPECT_NE(store.images[0].inverse.vertices, nullptr);
  EXPECT_EQ(store.images[1].inverse.vertices, nullptr);
  Scoped<kvr_swp_Panorama4WarpMesh> whileNewest(&env), afterwards(&env);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(&store, &whileNewest, 0, 1), kOk);
  {
    const FailingAllocation forTheInverse(0);
    EXPECT_EQ(throughMesh({500, 100}), (PointInt32{180, 110}));
  }

  const kvr_swp_Mvec8Real third = shiftBy(-640, 0);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_add(&store, 2, &third), kOk);
  // With a third still added, still 1 is no longer the newest, and the same bend is now stored
  // together with its inverse.
  ASSERT_EQ(deform(1, bend), kOk);
  ASSERT_NE(store.images[1].inverse.vertices, nullptr);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(&store, &afterwards, 0, 1), kOk);
  ASSERT_EQ(afterwards.rect, whileNewest.rect);
  ASSERT_EQ(afterwards.step, whileNewest.step);
  const size_t bytes = sizeof(PointReal) * afterwards.columns * afterwards.rows;
  EXPECT_EQ(std::memcmp(afterwards.vertices, whileNewest.vertices, bytes), 0);
  // Two meshes of nothing but invalid vertices would compare equal too, so a good number must be
  // valid.
  EXPECT_GT(std::ranges::count_if(std::span(afterwards.vertices, bytes / sizeof(PointReal)),
                                  [](PointReal v) { return isValid(v); }),
            100);
}

// From a still back by its alignment to its preview frame and to the first frame, on to the other's frame and by its
// alignment to that still. The last alignment is a zoom, so that the order shows.
TEST_F(CorrespondenceStore, AMeasuredMotionGoesThroughBothPreviewFrames) {
  struct Framed {
    uint32_t id;
    kvr_swp_Mvec8Real frame;
  };
  const kvr_swp_Mvec8Real alignment = shiftBy(1, 2), zoom = {{2, 0, 0, 0, 2, 0, 0, 0, 1}, {}}, frame = shiftBy(30, 0);
  ASSERT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateCalibratedMvec(&store, 0, &alignment), kOk);
  const auto addFrom = [&](const std::vector<Framed>& earlier) {
    return kvr_swp_Panorama4CorrespondenceManager_addMeasuredFrom(&store, earlier, &Framed::id, &Framed::frame, 1,
                                                                  &frame, &zoom);
  };
  ASSERT_EQ(addFrom({{0, shiftBy(10, 0)}}), kOk);
  // The origin goes to (-1, -2), (-11, -2), (19, -2) and, doubled, to (38, -4). With the zoom
  // taken before the shift by 30 it would be (8, -4).
  EXPECT_EQ(shiftBetween(0, 1), (PointInt32{38, -4}));
  // Id 9 ends the walk. The entry with 20 before it is stored, while the one with 40 after it
  // would have given (-22, -4).
  EXPECT_EQ(addFrom({{0, shiftBy(20, 0)}, {9, shiftBy(20, 0)}, {0, shiftBy(40, 0)}}), kErrorGeneral);
  EXPECT_EQ(shiftBetween(0, 1), (PointInt32{18, -4}));  // The ones before the absent still are kept.
}

TEST_F(CorrespondenceStore, AnAbsentIdIsAFailure) {
  kvr_swp_Mvec8Real motion = kIdentityMotion;
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getMvec(&store, &motion, 0, 9), kErrorGeneral);
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getMvec(&store, &motion, 9, 0), kErrorGeneral);
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_updateMvec(&store, 9, &motion), kErrorGeneral);
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(&store, &mesh, 9, 0), kErrorGeneral);
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getGlobalWarpMesh(&store, &mesh, 9), kErrorGeneral);
  // Still 0 exists but has no deformation, which is told apart from an absent id.
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_getGlobalWarpMesh(&store, &mesh, 0), kErrorUnsupported);
  EXPECT_EQ(kvr_swp_Panorama4CorrespondenceManager_calcOverlapRatio(&store, 0, 9), 0);
  EXPECT_EQ(deform(9, motion), kErrorGeneral);
}

}  // namespace
