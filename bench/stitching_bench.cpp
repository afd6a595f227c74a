// What the final render does for one 12-megapixel still, apart from the kernels. Stills are 24 degrees apart.
#include <benchmark/benchmark.h>

#include "concurrent/kvr_swp_pel.h"
#include "panorama/canvas/correction/blend_mask_maker.h"
#include "panorama/canvas/correction/color_corrector.h"
#include "panorama/canvas/correction/deformer.h"
#include "panorama/canvas/correction/seam_search.h"
#include "panorama/canvas/stitching/stitcher.h"
#include "support/placement.h"
#include "support/random.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

// Times single steps of a final render on simulated stills. Each benchmark makes its pictures
// ahead of its loop, so shooting them is not part of the result. Sweep holds a store of exact
// motions with reduced pictures for the colour and seam steps, Bent holds a store of slightly
// wrong motions with a deformer that has already run, and project makes the mesh that stitchStill
// draws through. A TestEnv is declared ahead of whatever is built on its address, so that it is
// destroyed last.
constexpr int32_t kScale = 12;
constexpr uint32_t kStills = 3;
// The 4000 x 3000 still with 1024 pixels more on each side: 4000 + 1024 = 5024 and 3000 + 1024 =
// 4024.
constexpr RectInt32 kWithMargin = {-1024, -1024, 5024, 4024};
const SimulatedCamera kCamera = {4000, 3000};

// In radians: 0.42 is about 24 degrees, so stills 0, 1 and 2 look about 0, 24 and 48 degrees to
// the side, with a slight tilt that grows along with it.
Rotation turnOf(uint32_t id) { return cameraRotation(0.42 * id, 0.01 * id); }

struct Sweep {
  TestEnv env;
  Scoped<kvr_swp_Panorama4CorrespondenceManager> store{&env};
  std::vector<CameraFrame> reduced;

  Sweep() {
    kvr_swp_Panorama4CorrespondenceManager_init(&store, kCamera.width, kCamera.height, 4, kCamera.viewAngle);
    // 4000 / 12 drops its remainder, so the reduced pictures are 333 x 250. The motions below are
    // still made for the full-size camera, which is why the colour and seam steps are given kScale
    // along with the store.
    const SimulatedCamera small = {.width = kCamera.width / kScale, .height = kCamera.height / kScale, .noise = 2};
    Scoped<kvr_swp_Panorama4WarpMesh> straight(&env);
    kvr_swp_Panorama4WarpMesh_init(&straight, {-4000, -4000, 8000, 7000}, 128);
    // The identity leaves points where they are, so the stills enter the store with a correction
    // that bends nothing.
    kvr_swp_Panorama4WarpMesh_setMvec(&straight, kIdentityMatrix.data(), 0);
    for (uint32_t id = 0; id < kStills; ++id) {
      const kvr_swp_Mvec8Real motion = motionOfTurn(kCamera, turnOf(id));
      kvr_swp_Panorama4CorrespondenceManager_add(&store, id, &motion);
      kvr_swp_Panorama4CorrespondenceManager_updateWarpMesh(&store, id, &straight);
      reduced.push_back(small.shoot(turnOf(id), kFormatYuv444Yuv));
    }
  }
};

// Each pass starts again from init, so the time covers the setup and the adding of three pictures
// as well as calc. The pointers into `reduced` hold because the vector no longer grows once Sweep
// is built.
void correctColour(benchmark::State& state) {
  Sweep sweep;
  Scoped<kvr_swp_Panorama4ColorCorrector> corrector(&sweep.env);
  corrector.shrinkFactor = 4;
  for (auto _ : state) {
    kvr_swp_Panorama4ColorCorrector_init(&corrector, &sweep.store, kScale);
    for (uint32_t id = 0; id < kStills; ++id)
      kvr_swp_Panorama4ColorCorrector_addImage(&corrector, id, &sweep.reduced[id]);
    kvr_swp_Panorama4ColorCorrector_setStatus(&corrector, 0, 1);
    kvr_swp_Panorama4ColorCorrector_calc(&corrector);
  }
}

void cutSeams(benchmark::State& state) {
  Sweep sweep;
  Scoped<kvr_swp_Panorama4BlendMaskMaker> maker(&sweep.env);
  for (auto _ : state) {
    kvr_swp_Panorama4BlendMaskMaker_init(&maker, &sweep.store, kScale);
    for (uint32_t id = 0; id < kStills; ++id) kvr_swp_Panorama4BlendMaskMaker_addImage(&maker, id, &sweep.reduced[id]);
    // Still 1 is added like the others and switched off before calc, which leaves 0 and 2 enabled,
    // about 48 degrees apart instead of 24.
    kvr_swp_Panorama4BlendMaskMaker_setEnabled(&maker, 1, false);
    kvr_swp_Panorama4BlendMaskMaker_calc(&maker);
  }
}

// One search over the small copy of a 12-megapixel still at an eighth, whose overlap of 40% of its width has costs with
// many ties.
void searchSeam(benchmark::State& state) {
  constexpr int32_t kWidth = 500, kHeight = 375;
  TestEnv env;
  const std::vector<uint8_t> noise = Random().bytes(size_t{kWidth} * kHeight);
  // Columns from 200 on (500 * 2 / 5) cost 0. This test comes first, so the dear border of 250
  // runs along the left, top and bottom of the overlap only. Inside it a cost is 1 to 16, so it is
  // never mistaken for the 0 outside: a noise byte of 35 gives 1 + 35 % 16 = 4. Sixteen values
  // over some 74,000 pixels are what makes the ties.
  const TestImage costs = greyImage(kWidth, kHeight, [&](int32_t x, int32_t y) {
    if (x >= kWidth * 2 / 5) return 0;
    if (x == 0 || y == 0 || y == kHeight - 1) return 250;
    return 1 + noise[y * kWidth + x] % 16;
  });
  TestImage marks(kWidth, kHeight, kFormatUint8);
  marks.env = &env;
  for (auto _ : state) canvas::searchSeam(&marks, &costs);
}

// The forward mesh is a turn of about a tenth of a degree, close to the identity, and is made
// once. Both meshes cover the same box, and each pass writes the inverse anew from the same input.
void invertMesh(benchmark::State& state) {
  TestEnv env;
  Scoped<kvr_swp_Panorama4WarpMesh> forward(&env), inverse(&env);
  kvr_swp_Panorama4WarpMesh_init(&forward, kWithMargin, 32);
  kvr_swp_Panorama4WarpMesh_init(&inverse, kWithMargin, 128);
  kvr_swp_Panorama4WarpMesh_setMvec(&forward, motionOfTurn(kCamera, cameraRotation(0.002, 0.001, 0.001)).m.data(), 0);
  for (auto _ : state) kvr_swp_Panorama4WarpMesh_inv(&inverse, &forward);
}

// Every vertex of a still's correction looked up in a mesh as fine, as the final render chains its meshes.
void chainMeshes(benchmark::State& state) {
  TestEnv env;
  Scoped<kvr_swp_Panorama4WarpMesh> inner(&env), outer(&env);
  kvr_swp_Panorama4WarpMesh_init(&inner, kWithMargin, 32);
  kvr_swp_Panorama4WarpMesh_init(&outer, kWithMargin, 32);
  kvr_swp_Panorama4WarpMesh_setMvec(&inner, motionOfTurn(kCamera, cameraRotation(0.002, 0.001, 0.001)).m.data(), 0);
  for (auto _ : state) {
    // Both meshes have the same box and fineness, so without the shift of (5, 3) each lookup would
    // fall exactly on a vertex of `inner` and not between them.
    kvr_swp_Panorama4WarpMesh_set(&outer, [&](PointInt32 point) {
      return kvr_swp_Panorama4WarpMesh_trans(&inner, point + PointInt32{5, 3});
    });
  }
}

// Three stills, each placed a quarter of a degree further off where it was shot, bent towards each other.
struct Bent {
  TestEnv env;
  Scoped<kvr_swp_Panorama4CorrespondenceManager> store{&env};
  Scoped<kvr_swp_Panorama4Deformer> deformer{&env};

  Bent() {
    kvr_swp_Panorama4CorrespondenceManager_init(&store, kCamera.width, kCamera.height, 4, kCamera.viewAngle);
    kvr_swp_Panorama4Deformer_init(&deformer, &store);
    for (uint32_t id = 0; id < kStills; ++id) {
      // Off from turnOf by 0.004 and 0.003 radians for each id, together 0.005 or about 0.29
      // degrees. Still 0 is exact, still 1 is off by that much and still 2 by twice as much, so
      // the deformer has a real error to spread.
      const kvr_swp_Mvec8Real believed = motionOfTurn(kCamera, cameraRotation(0.424 * id, 0.013 * id));
      kvr_swp_Panorama4CorrespondenceManager_add(&store, id, &believed);
      // Lives for one round, so the three 12-megapixel shots are not all held at once.
      const CameraFrame shot = kCamera.shoot(turnOf(id));
      kvr_swp_Panorama4Deformer_addImage(&deformer, id, &shot);
    }
    // As at the end of a capture, each still is compared with those on both sides.
    deformer.compareWithAll = true;
    // Runs in the constructor, after all stills are added, so bendStill and bentPairMesh time the
    // reading of the bends and not their calculation.
    kvr_swp_Panorama4Deformer_calcDeform(&deformer);
  }
};

// The middle still's bend, over the mesh that the final render undoes it through.
void bendStill(benchmark::State& state) {
  Bent bent;
  Scoped<kvr_swp_Panorama4WarpMesh> deformation(&bent.env);
  kvr_swp_Panorama4WarpMesh_init(&deformation, kWithMargin, 32);
  for (auto _ : state) kvr_swp_Panorama4Deformer_getWarpMesh(&bent.deformer, &deformation, 1);
}

// The mesh from the middle still's pixels to the first's, through both bends, as seams and colours ask for it.
void bentPairMesh(benchmark::State& state) {
  Bent bent;
  Scoped<kvr_swp_Panorama4WarpMesh> mesh(&bent.env);
  // Asks the store and not the deformer, which was started on this same store.
  for (auto _ : state) kvr_swp_Panorama4CorrespondenceManager_getWarpMesh(&bent.store, &mesh, 1, 0, nullptr);
}

// The order matters: the projector must be set up before it can give the box, and the mesh is
// sized by that box before it is filled. The margin is projected too, with the same 32 for the box
// as for the mesh. The projector lives in the mesh's own env and is made anew in each call, so
// projectMesh times its setup as well.
void project(kvr_swp_Panorama4WarpMesh* mesh) {
  Scoped<kvr_swp_Panorama4Projector> projector(mesh->env);
  kvr_swp_Panorama4Projector_initReduced(&projector, kProjectionCylindricalReal, kCamera.width, kCamera.height,
                                         kCamera.viewAngle, &kIdentityMotion, 1);
  RectInt32 box;
  kvr_swp_Panorama4Projector_getBoundingRect(&projector, &box, kWithMargin, 32);
  kvr_swp_Panorama4WarpMesh_init(mesh, box, 32);
  kvr_swp_Panorama4Projector_setTransWarpMesh(&projector, mesh, kRenderMeshFractionBits);
}

void projectMesh(benchmark::State& state) {
  TestEnv env;
  Scoped<kvr_swp_Panorama4WarpMesh> mesh(&env);
  for (auto _ : state) project(&mesh);
}

// This one includes the kernels.
void stitchStill(benchmark::State& state, bool queued) {
  TestEnv env;
  const TestImage still(kCamera.width, kCamera.height, kFormatYvu420Semiplanar), out(4096, 3072, still.format);
  TestImage mask(2, 1, kFormatUint8), colourMap(1, 1, kFormatInt32);
  colourMap.fillWith(0);
  // One cell of 0 serves as the map of all three entries.
  const kvr_swp_Image colourMaps[] = {colourMap, colourMap, colourMap};
  Scoped<kvr_swp_Panorama4WarpMesh> mesh(&env);
  Scoped<kvr_swp_Panorama4Image> canvas(&env);
  Scoped<kvr_swp_Panorama4Stitcher> stitcher(&env);
  Scoped<kvr_swp_Pel> queue(&env);
  // Made once, ahead of the loop, so the projection is not counted here; projectMesh times it by
  // itself.
  project(&mesh);
  kvr_swp_Pel_init(&queue);
  kvr_swp_Panorama4Image_init(&canvas, 64, out.format, true, 0);
  // Half the output's size, negated, puts the origin in its middle: the 4096 x 3072 canvas starts
  // at (-2048, -1536).
  kvr_swp_Panorama4Image_setOutputImage(&canvas, &out, -out.width / 2, -out.height / 2, true);
  kvr_swp_Panorama4Stitcher_init(&stitcher, kProjectionCylindricalReal, &canvas, still.width, still.height,
                                 kStitchImmediate, kAlphaMiddleLine, kSamplingBilinear, 0, kCamera.viewAngle);
  for (auto _ : state) {
    kvr_swp_Panorama4Stitcher_stitch2(&stitcher, &mesh, &still, &mask, colourMaps, true, nullptr,
                                      queued ? &queue : nullptr);
    // Inside the loop, so that the queued variant's time includes the work it put on the queue.
    // The serial variant passes no queue to stitch2 but makes this call too, so both run the same
    // loop.
    kvr_swp_Pel_finish(&queue);
  }
}

BENCHMARK(correctColour)->Name("stitching/correct_colour")->Unit(benchmark::kMillisecond);
BENCHMARK(cutSeams)->Name("stitching/cut_seams")->Unit(benchmark::kMillisecond);
BENCHMARK(searchSeam)->Name("stitching/seam_search")->Unit(benchmark::kMillisecond);
BENCHMARK(invertMesh)->Name("stitching/invert_mesh")->Unit(benchmark::kMillisecond);
BENCHMARK(projectMesh)->Name("stitching/project_mesh")->Unit(benchmark::kMillisecond);
BENCHMARK(chainMeshes)->Name("stitching/chain_meshes")->Unit(benchmark::kMillisecond);
BENCHMARK(bendStill)->Name("stitching/bend_still")->Unit(benchmark::kMillisecond);
BENCHMARK(bentPairMesh)->Name("stitching/bent_pair_mesh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stitchStill, serial, false)->Name("stitching/still_serial")->Unit(benchmark::kMillisecond);
// Work on other threads does not show in the main thread's CPU time, so this variant is timed on
// the wall clock and reports the CPU time of the whole process.
BENCHMARK_CAPTURE(stitchStill, queued, true)
    ->Name("stitching/still_queued")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
