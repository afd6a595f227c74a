/*
 * Checks the guide that proposes the next motion, by moving straight to a chosen target and noting
 * where it counts as reached. An update may replace the targets, so each move starts from the
 * current list. The modes differ in the path they lead along, and one takes its targets from
 * callbacks that must be set before the guide is started.
 */
#include "panorama/engine/sweep/guide.h"

#include <gtest/gtest.h>

#include "core/numeric.h"

namespace {

using enum Panorama4GuideMode;
using Places = std::vector<std::pair<int32_t, int32_t>>;

// It sees 60 degrees across and 45 down.
constexpr engine::Camera kCamera = {640, 480, 75};

struct Guide : Scoped<kvr_swp_Panorama4Guide> {
  Guide() : Scoped(nullptr) {}

  LibraryStatus start(Panorama4GuideMode kind) {
    return kvr_swp_Panorama4Guide_init(this, kind, kCamera, MILsmType::kRotation, {}, 0.1);
  }

  bool reaches(kvr_swp_Mvec8Real motion, bool hold = false) {
    bool reached;
    EXPECT_EQ(kvr_swp_Panorama4Guide_update(this, &reached, &motion, hold), kOk);
    return reached;
  }

  // Goes to one target again and again, and lists the places for stills in tenths of the angles of view.
  Places follow(int32_t target, int moves) {
    Places places;
    // Ends early once no target is left: the grid allows 99 moves but is done after its eight
    // places.
    for (int move = 0; move < moves && targetCount > 0; ++move) {
      // A copy, because the update inside reaches may overwrite the target that is noted
      // afterwards.
      const kvr_swp_Mvec8Real motion = motions[target];
      // The view is pi / 3 wide, which times 30 / pi makes 10, and pi / 4 high, which times 40 /
      // pi makes 10 as well. A 7 across is thus 42 degrees.
      if (reaches(motion))
        places.emplace_back(roundToInt32(motion.angle[0] * 30 / kPi), roundToInt32(motion.angle[1] * 40 / kPi));
    }
    return places;
  }
};

TEST(Guide, LeadsAlongThePathOfItsMode) {
  const std::vector<std::tuple<Panorama4GuideMode, int32_t, int, Places>> cases = {
      {kNone, 0, 3, {}},
      {kHorizontal, 0, 3, {{7, 0}, {14, 0}, {21, 0}}},
      {kVertical, 1, 2, {{0, -7}, {0, -14}}},
      {kSpiral, 0, 10, {{3, 0}, {3, 3}, {0, 3}, {-3, 3}, {-3, 0}, {-3, -3}, {0, -3}, {3, -3}, {6, -3}, {6, 0}}},
      {kGrid, 0, 99, {{7, 0}, {-7, 0}, {0, 7}, {0, -7}, {7, 7}, {-7, -7}, {-7, 7}, {7, -7}}},
  };
  for (const auto& [mode, target, moves, places] : cases) {
    Guide guide;
    ASSERT_EQ(guide.start(mode), kOk);
    EXPECT_EQ(guide.follow(target, moves), places);
  }
}

TEST(Guide, ATargetStaysWhileItIsHeldOrOutOfReach) {
  Guide guide;
  ASSERT_EQ(guide.start(kHorizontal), kOk);
  const kvr_swp_Mvec8Real first = guide.motions[0];
  EXPECT_FALSE(guide.reaches(engine::motionOfAngles(kCamera, {first.angle[0] - 0.13, 0, 0})));
  // While held, the target is reported as reached but not replaced, so the list below still has
  // the first motion. An offset of 0.11 is within reach and the 0.13 above is not.
  EXPECT_TRUE(guide.reaches(engine::motionOfAngles(kCamera, {first.angle[0] - 0.11, 0, 0}), true));

  std::array<kvr_swp_Mvec8Real, 1> copied;
  int32_t count;
  kvr_swp_Panorama4Guide_getMvec(&guide, &count, copied);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(copied[0].m, first.m);
}

TEST(Guide, TakesItsTargetsFromTheCallbacks) {
  Guide guide;
  EXPECT_EQ(guide.start(kCallbacks), kErrorState);

  // After each visit there is one more target, and all have moved.
  int32_t visits = -1;
  // Starting resets visits from -1 to 0, which gives one target at (1, 0). Its visit makes it two
  // targets with the second at (2, 10), and the next visit three with the second at (3, 10).
  guide.callbacks = {
      &visits,
      [](void* user) { return *static_cast<int32_t*>(user) = 0, kOk; },
      [](void* user, int32_t* count, Vector3* angles, int32_t) {
        *count = *static_cast<int32_t*>(user) + 1;
        for (int32_t i = 0; i < *count; ++i) angles[i] = {*count * kPi / 30, i * kPi / 4, 0};
        return kOk;
      },
      [](void* user, int32_t) { return ++*static_cast<int32_t*>(user), kOk; },
  };
  ASSERT_EQ(guide.start(kCallbacks), kOk);
  EXPECT_EQ(guide.follow(0, 1), (Places{{1, 0}}));
  EXPECT_EQ(guide.follow(1, 2), (Places{{2, 10}, {3, 10}}));
}

}  // namespace
