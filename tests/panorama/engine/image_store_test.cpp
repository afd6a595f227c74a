/*
 * Checks a list that keeps images under ids, in a form set by its mode: the caller's pointer, a
 * copy, a reduced copy or a bare placeholder. The mode has to be set before anything is added.
 * Erasing works by id and tells a callback, and a failed addition must leave ids and images
 * equally long.
 */
#include "panorama/engine/sweep/image_store.h"

#include <gtest/gtest.h>

#include "support/failing_allocation.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using enum Panorama4ImageListMode;

struct ImageStore : testing::Test {
  kvr_swp_Image* addAndGet(Panorama4ImageListMode mode) {
    // Empties the store before the mode changes, so that id 7 can't find an image kept under the
    // previous mode.
    kvr_swp_Panorama4ImageListManager_memClear(&store);
    store.mode = mode;
    store.reduction = 4;
    kvr_swp_Image* got = nullptr;
    EXPECT_EQ(kvr_swp_Panorama4ImageListManager_add(&store, 7, &image), kOk);
    EXPECT_EQ(kvr_swp_Panorama4ImageListManager_get(&store, &got, 8), kErrorGeneral);
    EXPECT_EQ(kvr_swp_Panorama4ImageListManager_get(&store, &got, 7), kOk);
    return got;
  }

  // The order matters: the image is filled from random, and the store is destroyed before the env
  // it was given.
  TestEnv env;
  Random random;
  TestImage image{40, 24, kFormatYuv420Planar, random};
  Scoped<kvr_swp_Panorama4ImageListManager> store{&env};
};

TEST_F(ImageStore, KeepsWhatItsModeSays) {
  // No mode has been chosen yet, so there is no rule for what to keep.
  EXPECT_EQ(kvr_swp_Panorama4ImageListManager_add(&store, 7, &image), kErrorState);
  EXPECT_EQ(addAndGet(kKeepPointer), &image);

  const kvr_swp_Image* copy = addAndGet(kKeepCopy);
  EXPECT_NE(copy->plane[0], image.plane[0]);
  EXPECT_EQ(pixelsOf(*copy), pixelsOf<kvr_swp_Image>(image));

  const kvr_swp_Image* reduced = addAndGet(kKeepReducedCopy);
  EXPECT_EQ(boundsOf(reduced), (RectInt32{0, 0, 10, 6}));
  // Pixel (9, 5) comes from (9 * 4, 5 * 4) = (36, 20), so the reduction picks a pixel and does not
  // average.
  EXPECT_EQ(rowOf(reduced, 5)[9], image.at(36, 20));

  kvr_swp_Image* placeholder = addAndGet(kKeepNothing);
  EXPECT_EQ(boundsOf(placeholder), boundsOf(&image));
  // The placeholder has a size but no pixels, and no callback is set that could supply them.
  EXPECT_EQ(engine::getPixels(&store, &placeholder, 7), kErrorState);
}

TEST_F(ImageStore, ErasesTheFirstEntryOfAnIdAndTellsTheCallback) {
  addAndGet(kKeepCopy);
  // The ids are now 7, 9, 7. Erasing 7 must leave 9, 7; dropping the later entry would leave 7, 9.
  for (const uint32_t id : {9, 7}) kvr_swp_Panorama4ImageListManager_add(&store, id, &image);
  uint32_t erased = 0;
  store.callbacks.user = &erased;
  store.callbacks.erase = [](void* user, uint32_t id) { return *static_cast<uint32_t*>(user) = id, kOk; };
  EXPECT_EQ(kvr_swp_Panorama4ImageListManager_erase(&store, 8), kErrorGeneral);
  EXPECT_EQ(kvr_swp_Panorama4ImageListManager_erase(&store, 7), kOk);
  EXPECT_EQ(erased, 7u);

  int32_t count;
  const uint32_t* ids;
  kvr_swp_Panorama4ImageListManager_getImageIDList(&store, &count, &ids);
  EXPECT_EQ(std::vector(ids, ids + count), (std::vector{9u, 7u}));
}

TEST_F(ImageStore, StoresNothingWithoutMemory) {
  store.mode = kKeepCopy;
  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = kvr_swp_Panorama4ImageListManager_add(&store, 7, &image);
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_EQ(store.ids.size, status == kOk);
    EXPECT_EQ(store.images.size, store.ids.size);
    // Each round starts empty again but needs the mode set before the loop, so clearing must keep
    // it.
    kvr_swp_Panorama4ImageListManager_clear(&store);
  });
}

}  // namespace
