// Features, cascades, routing and the classifier, with small models whose answers are known.
#include <gtest/gtest.h>

#include "face/classifier.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

using namespace face;
using Data = kvr_swp_FaceFinderCascadeData;
using Tree = kvr_swp_FaceFinderCascadeTreeSC;

constexpr int32_t kSide = 48, kNorm = 640;  // A deviation of 10, so that a threshold of 4096 is 10 grey levels.

constexpr Feature kLeftLessRight = {{0, 0, 9, 19}, {10, 0, 9, 19}}, kTopLessBottom = {{0, 0, 19, 9}, {0, 10, 19, 9}};
constexpr Feature kAlwaysZero = {{0, 0, 1, 1}, {0, 0, 1, 1}};

// One stage without features, which accepts a window or rejects it whatever it shows.
FaceCascadeDescriptor cascadeThat(bool accepts) {
  static constexpr int32_t kStages[2][6] = {{0, 1, 0, 3}, {0, 0, 0, 3}}, kWords[3] = {};
  return {kBaseWindow, 1, 3, 0, kStages[accepts], kWords, &kAlwaysZero};
}

// Its routing sends every window to the frontal cascade, in every turn.
FaceCascadeModel modelThatAcceptsAll() {
  constexpr RoutingTest kBothWays = {kAlwaysZero, 0};
  constexpr RoutingBand kFrontalOnly = {kAlwaysZero, 0, -4096};
  FaceCascadeModel model = {kBaseWindow,
                            {cascadeThat(true), cascadeThat(true), cascadeThat(true)},
                            {kBothWays, kBothWays, kBothWays, kFrontalOnly, kFrontalOnly, kBothWays}};
  model.routing.frontalChain.fill(kBothWays);
  model.routing.turnedChain.fill(kBothWays);
  return model;
}

class Cascades : public testing::Test {
 protected:
  Cascades() {
    kvr_swp_FaceFinderTbl_init(&tables, tables.kUsualSize, tables.kUsualWindow);
    kvr_swp_FaceFinderScTbl_init(&scale, kBasePoints);
    setScale(kQ15One);
    kvr_swp_FaceClassifier_init(&classifier, &tree, &tables);
  }

  void setScale(int32_t q15) { kvr_swp_FaceFinderScTbl_setScale(&scale, kSide + 1, q15, kScalePlain); }

  template <class LumaAt>
  void paint(LumaAt lumaAt) {
    image.fill([&](int32_t x, int32_t y, int) { return lumaAt(x, y); });
    kvr_swp_FaceFinderImage32_init(&integral, kSide, kSide);
    kvr_swp_FaceFinderImage32_set(&integral, &image, 0, 0, 1);
  }

  // The first window's left and top halves are brighter than its other halves by so much.
  void paintSteps(int32_t left, int32_t top) {
    paint([=](int32_t x, int32_t y) { return 100 + (x < 9 ? left : 0) + (y < 9 ? top : 0); });
  }

  // Lets the compiled stages take `length` words, which must make `compiledStages` of them, and starts on a scale.
  void startCompiled(int32_t length, int32_t compiledStages, const Geometry& geometry, uint32_t classBit) {
    ASSERT_EQ(kvr_swp_FaceFinderCascadeData_setFastMaxLength(&data, length), kOk);
    EXPECT_EQ(data.compiledStageCount, compiledStages);
    ASSERT_EQ(kvr_swp_FaceFinderCascadeData_evalStart(&data, &geometry, tables.reciprocal, classBit), kOk);
  }

  // The cascade's answer for the first window, once the lanes have given the same as runStages for it and for eight
  // windows below and to its right, taken together: two groups of lanes and one window alone.
  uint32_t evalFirstWindow(int32_t norm = kNorm) {
    constexpr int32_t kWindows = 9;
    std::array<const uint32_t*, kWindows> windows;
    std::array<int32_t, kWindows> norms;
    std::array<bool, kWindows> passed;
    for (int32_t index = 0; index < kWindows; ++index) {
      windows[index] = integral.sums + index * (integral.width + 1);
      norms[index] = norm - 7 * index;
    }
    passStages(&data, windows, norms, passed);
    for (int32_t index = 0; index < kWindows; ++index)
      EXPECT_EQ(passed[index], runStages(&data, windows[index], norms[index]).has_value()) << "window " << index;
    return kvr_swp_FaceFinderCascadeData_eval(&data, integral.sums, norm);
  }

  // The tree's answer for the first window, once the batches have given the same.
  uint32_t turnOfFirstWindow(const FaceCascadeModel& model, uint32_t mask, int32_t accuracy = 4) {
    EXPECT_EQ(kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(&tree, &model) |
                  kvr_swp_FaceFinderCascadeTreeSC_setAccuracy(&tree, accuracy) |
                  kvr_swp_FaceFinderCascadeTreeSC_evalStart(&tree, &scale, tables.reciprocal, mask),
              kOk);
    const uint32_t* window = integral.sums;
    const int32_t norm = kNorm;
    uint32_t batched = 0;
    evalWindows(&tree, {&window, 1}, {&norm, 1}, {&batched, 1});
    const uint32_t turn = kvr_swp_FaceFinderCascadeTreeSC_eval(&tree, window, norm);
    EXPECT_EQ(batched, turn);
    return turn;
  }

  // Whether the window reaches the cascade, when only that one accepts anything.
  bool reaches(CascadeIndex cascade, FaceCascadeModel model, int32_t accuracy = 4) {
    for (int32_t index = 0; index < kCascadeCount; ++index) model.cascades[index] = cascadeThat(index == cascade);
    return turnOfFirstWindow(model, kFaceUpright, accuracy) != 0;
  }

  // The number of records, or the status of a failure.
  uint32_t find(RectInt32 tile, int32_t size, int32_t step, kvr_swp_FaceFinderCmap* skin = nullptr) {
    kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(&tree, &acceptAll);
    KVR_TRY(kvr_swp_FaceClassifier_find(&classifier, &integral, skin, &tile, size, step, kFaceAnyInclination));
    return classifier.recordCount;
  }

  const FaceCascadeModel acceptAll = modelThatAcceptsAll();
  TestEnv env{1 << 20};
  TestImage image{kSide, kSide, kFormatUint8};
  Scoped<kvr_swp_FaceFinderImage32> integral{&env};
  Scoped<kvr_swp_FaceFinderTbl> tables{&env};
  Scoped<kvr_swp_FaceFinderScTbl> scale{&env};
  Scoped<Data> data{&env};
  Scoped<Tree> tree{&env};
  Scoped<kvr_swp_FaceClassifier> classifier{&env};
  Random random;
};

// A rectangle starts at its own first corner, wherever the orientation takes that, and keeps its sides.
int32_t sumOfPixels(const TestImage& image, const FeatureRect& rect, int32_t orientation, int32_t q15) {
  const auto samples = [q15](int32_t basePixels) { return (basePixels * q15 + 16384) >> 15; };
  const auto span = [&](int32_t start, int32_t length, bool backwards) {
    const int32_t first = backwards ? samples(19 - start) - samples(length) : samples(start);
    return std::pair(first, first + samples(length));
  };
  const int32_t turn = orientation % 4;
  auto across = span(rect.x, rect.width, (turn == 1 || turn == 2) != (orientation >= 4));
  auto down = span(rect.y, rect.height, turn >= 2);
  if (turn % 2) std::swap(across, down);
  int32_t sum = 0;
  for (int32_t y = down.first; y < down.second; ++y) {
    for (int32_t x = across.first; x < across.second; ++x) sum += image.at(x, y);
  }
  return sum;
}

TEST_F(Cascades, FeaturesEqualTheirPixelsInAllEightOrientations) {
  paint([&](int32_t, int32_t) { return random.between(0, 255); });
  const auto anyRect = [&] {
    const auto draw = [&](int32_t low, int32_t high) { return static_cast<int8_t>(random.between(low, high)); };
    const int8_t width = draw(1, 19), height = draw(1, 19);
    return FeatureRect{draw(0, 19 - width), draw(0, 19 - height), width, height};
  };
  for (const int32_t q15 : {32768, 40000, 49152, 65536}) {
    setScale(q15);
    for (int32_t orientation = 0; orientation < kOrientationCount; ++orientation) {
      const Geometry geometry(scale, orientation);
      for (int count = 0; count < 40; ++count) {
        const Feature feature = {anyRect(), anyRect()};
        const int32_t value =
            sumOfPixels(image, feature.first, orientation, q15) - sumOfPixels(image, feature.second, orientation, q15);
        ASSERT_EQ(geometry.cornersOf(feature).valueAt(integral.sums), value)
            << "scale " << q15 << ", orientation " << orientation;
        ASSERT_EQ(geometry.valueAt(feature, integral.sums), value)
            << "scale " << q15 << ", orientation " << orientation;
      }
    }
  }
}

// The first stage's sum is 5 where the left is 10 levels brighter, or else 1, and carries 100 or 0. The second adds 7
// or -7 for a top that is 20 levels brighter, and wants 101.
TEST_F(Cascades, StagesCarryTheirSumsCompiledOrNot) {
  const int32_t stages[] = {0, 1, 3, 6, 101, 0, 12, 0, 0}, words[] = {0, 4096, 5, 1, 100, 0, 8, 8192, 7, -7, 0, 0};
  const Feature features[] = {kLeftLessRight, kTopLessBottom};
  const FaceCascadeDescriptor cascade = {kBaseWindow, 2, 12, 16, stages, words, features};
  const Geometry geometry(scale, 0);
  ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &cascade), kOk);
  for (const auto& [length, compiledStages] : {std::pair(16, 0), {17, 1}, {9999, 1}}) {
    ASSERT_NO_FATAL_FAILURE(startCompiled(length, compiledStages, geometry, kFaceTopLeft)) << length;
    for (const auto& [left, top, bit] : {std::array{11, 21, 2}, {9, 21, 0}, {11, 19, 0}}) {
      paintSteps(left, top);
      EXPECT_EQ(evalFirstWindow(), static_cast<uint32_t>(bit));
    }
  }
  EXPECT_EQ(kvr_swp_FaceFinderCascadeData_evalStart(&data, &geometry, tables.reciprocal, 3), kErrorGeneral);
}

// Each stage starts with all of the one before, as trained stages do: a left that is 10 levels brighter gives 5 or -5,
// sixteen features that see nothing give -1 (at most 10), three more left tests give 20 or -20, and the last stage adds
// 1. Sixteen features in, a dark left can no longer reach the second stage's 40, but a bright one still can.
TEST_F(Cascades, StagesSumTheFeaturesThatTheyShareOnce) {
  std::vector<int32_t> stages = {0, -100, 0, 6, 40, 0, 69, 0, 0, 135, 0, 0}, words = {0, 4096, 5, -5, 0, 0};
  std::vector<Feature> features = {kLeftLessRight};
  const auto addNodes = [&](int32_t count, const Feature& feature, std::array<int32_t, 3> node) {
    for (int32_t index = 0; index < count; ++index) {
      features.push_back(feature);
      words.insert(words.end(), node.begin(), node.end());
    }
  };
  for (int32_t stage = 1; stage <= 2; ++stage) {
    words.insert(words.end(), {0, 4096, 5, -5});
    addNodes(16, kAlwaysZero, {4096, 10, -1});
    addNodes(3, kLeftLessRight, {4096, 20, -20});
    if (stage == 2) addNodes(1, kAlwaysZero, {-4096, 1, 0});
    words.insert(words.end(), {0, 0});
  }
  features.erase(features.begin() + 1, features.begin() + 20);  // The second stage's are the third's first.
  const FaceCascadeDescriptor cascade = {kBaseWindow,
                                         3,
                                         static_cast<uint32_t>(words.size()),
                                         static_cast<uint32_t>(features.size() * sizeof(Feature)),
                                         stages.data(),
                                         words.data(),
                                         features.data()};
  const Geometry geometry(scale, 0);
  ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &cascade), kOk);
  for (const auto& [length, compiledStages] : {std::pair(0, 0), {17, 1}, {262, 2}}) {
    ASSERT_NO_FATAL_FAILURE(startCompiled(length, compiledStages, geometry, kFaceUpright)) << length;
    paintSteps(11, 0);
    evalFirstWindow();
    EXPECT_EQ(runStages(&data, integral.sums, kNorm), 5 - 16 + 60 + 1) << length;
    paintSteps(9, 0);
    evalFirstWindow();
    EXPECT_EQ(runStages(&data, integral.sums, kNorm), std::nullopt) << length;
  }
}

// Sixteen features give -1 and a seventeenth gives more than 2^30, which no bound holds, so the window must be counted
// to the end: it passes the first stage above its split, and the second stage wants that carry.
TEST_F(Cascades, AStageWhoseVotesReachTooFarForABoundCountsThemAll) {
  constexpr int32_t kLarge = (1 << 30) + 100;
  std::vector<int32_t> words = {0};
  for (int32_t index = 0; index < 16; ++index) words.insert(words.end(), {4096, 0, -1});
  words.insert(words.end(), {-4096, kLarge, 0, 1, 0});
  const auto secondStage = static_cast<int32_t>(words.size());
  words.insert(words.end(), {0, 0, 0});
  const int32_t stages[] = {0, kLarge - 50, kLarge - 20, secondStage, 1, 0, static_cast<int32_t>(words.size()), 0, 0};
  const std::vector<Feature> features(17, kAlwaysZero);
  const FaceCascadeDescriptor cascade = {kBaseWindow,
                                         2,
                                         static_cast<uint32_t>(words.size()),
                                         static_cast<uint32_t>(features.size() * sizeof(Feature)),
                                         stages,
                                         words.data(),
                                         features.data()};
  const Geometry geometry(scale, 0);
  ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &cascade), kOk);
  paintSteps(0, 0);
  for (const auto& [length, compiledStages] : {std::pair(0, 0), {9999, 1}}) {
    ASSERT_NO_FATAL_FAILURE(startCompiled(length, compiledStages, geometry, kFaceUpright)) << length;
    EXPECT_EQ(evalFirstWindow(), kFaceUpright) << length;
  }
}

TEST_F(Cascades, AFlatBlockHasStagesThatStartFromZero) {
  const Geometry geometry(scale, 0);
  for (const bool byReference : {true, false}) {
    std::vector<int32_t> block = {19, 2, 10, 16, 0, 5, 0, 4096, 50, 1, 50, 8, 8192, 7, -7, 7};
    for (const int32_t word : std::bit_cast<std::array<int32_t, 4>>(std::array{kLeftLessRight, kTopLessBottom}))
      block.push_back(word);
    ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade(&data, block.data(), byReference), kOk);
    if (!byReference) std::ranges::fill(block, 0);
    ASSERT_EQ(kvr_swp_FaceFinderCascadeData_evalStart(&data, &geometry, tables.reciprocal, kFaceUpright), kOk);
    for (const auto& [left, top, bit] : {std::array{11, 21, 1}, {9, 21, 0}, {11, 19, 0}}) {
      paintSteps(left, top);
      EXPECT_EQ(evalFirstWindow(), static_cast<uint32_t>(bit));
    }
  }
}

TEST_F(Cascades, ALargeThresholdTimesALargeNormKeepsItsSign) {
  const int32_t stages[] = {0, 0, 0, 6, 0, 0, 12, 0, 0}, words[] = {0, 600000, -1, 1, 0, 0, 0, 600000, -1, 1, 0, 0};
  const FaceCascadeDescriptor cascade = {kBaseWindow, 2, 12, 8, stages, words, &kLeftLessRight};
  const Geometry geometry(scale, 0);
  paintSteps(0, 0);
  kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &cascade);
  ASSERT_EQ(kvr_swp_FaceFinderCascadeData_evalStart(&data, &geometry, tables.reciprocal, kFaceUpright), kOk);
  EXPECT_EQ(evalFirstWindow(tables.norm[kMaxVariance - 1]), kFaceUpright);
}

// A feature whose second rectangle is much the larger can overflow 32 bits, as it does here for a grey window, which
// it turns away, so the lanes leave it to each window alone. The stage before passes every window, compiled or not.
TEST_F(Cascades, AFeatureOfUnequalRectanglesIsCountedAlone) {
  constexpr Feature kCornerLessRest = {{0, 0, 1, 1}, {1, 1, 18, 18}};
  const int32_t stages[] = {0, -1, 0, 6, 0, 0, 12, 0, 0}, words[] = {0, 0, 5, 5, 0, 0, 8, 0, 5, -5, 0, 0};
  const Feature features[] = {kAlwaysZero, kCornerLessRest};
  const FaceCascadeDescriptor cascade = {kBaseWindow, 2, 12, 16, stages, words, features};
  const Geometry geometry(scale, 0);
  ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &cascade), kOk);
  for (const auto& [length, compiledStages] : {std::pair(0, 0), {17, 1}}) {
    ASSERT_NO_FATAL_FAILURE(startCompiled(length, compiledStages, geometry, kFaceUpright)) << length;
    for (const auto& [corner, rest, bit] : {std::array{40, 100, 0}, {200, 0, 1}}) {
      paint([corner = corner, rest = rest](int32_t x, int32_t y) { return x == 0 && y == 0 ? corner : rest; });
      EXPECT_EQ(evalFirstWindow(), static_cast<uint32_t>(bit)) << length << " " << corner;
    }
  }
}

TEST_F(Cascades, RoutingNamesTheTurnWithinTheMask) {
  FaceCascadeModel model = acceptAll;
  paintSteps(0, 0);
  for (const uint32_t bit : {1, 2, 4, 8}) EXPECT_EQ(turnOfFirstWindow(model, bit), bit);
  EXPECT_EQ(turnOfFirstWindow(model, 0), 0u);

  model.routing.top = {kTopLessBottom, 4096};
  paintSteps(0, 11);
  EXPECT_EQ(turnOfFirstWindow(model, kFaceAnyInclination), kFaceUpright);
  paintSteps(0, -11);
  EXPECT_EQ(turnOfFirstWindow(model, kFaceAnyInclination), kFaceUpsideDown);
  model.routing.axis = {kLeftLessRight, 1 << 20};
  EXPECT_EQ(turnOfFirstWindow(model, kFaceAnyInclination), 0u);

  model.routing.axis = {kTopLessBottom, 4096};
  paintSteps(11, -11);
  EXPECT_EQ(turnOfFirstWindow(model, kFaceAnyInclination), kFaceTopLeft);
  paintSteps(-11, -11);
  EXPECT_EQ(turnOfFirstWindow(model, kFaceAnyInclination), kFaceTopRight);
}

TEST_F(Cascades, RoutingChoosesThePose) {
  FaceCascadeModel model = acceptAll;
  model.routing.plainPose = model.routing.mirroredPose = {kTopLessBottom, -4096, 4096};
  model.routing.tilt = {kLeftLessRight, 4096};
  const struct {
    int32_t left, top;
    bool frontal, turned, tilted;
  } windows[] = {{0, 0, true, true, false},
                 {0, 11, true, false, false},
                 {0, -11, false, true, false},
                 {11, 11, false, false, true},
                 {-11, 0, false, true, true}};
  for (const auto& window : windows) {
    paintSteps(window.left, window.top);
    EXPECT_EQ(reaches(kFrontalCascade, model), window.frontal);
    EXPECT_EQ(reaches(kTurnedCascade, model), window.turned);
    EXPECT_EQ(reaches(kTiltedCascade, model), window.tilted);
  }
}

TEST_F(Cascades, ChainsAddUpNeighboursAndRunOnlyAboveLevelTwo) {
  FaceCascadeModel model = acceptAll;
  model.routing.frontalChain[0] = {kLeftLessRight, 0};
  model.routing.frontalChain[1] = {kTopLessBottom, 4096};
  paintSteps(6, 6);
  EXPECT_TRUE(reaches(kFrontalCascade, model));
  paintSteps(3, 6);
  EXPECT_FALSE(reaches(kFrontalCascade, model, 3));
  EXPECT_TRUE(reaches(kFrontalCascade, model, 2));

  // The side test keeps the window plain, whose chain sees the left half as the left.
  model = acceptAll;
  model.routing.plainPose = {kAlwaysZero, 0, 4096};
  model.routing.turnedChain[0] = {kLeftLessRight, 4096};
  paintSteps(11, 0);
  EXPECT_TRUE(reaches(kTurnedCascade, model));
  paintSteps(-11, 0);
  EXPECT_FALSE(reaches(kTurnedCascade, model));
  EXPECT_TRUE(reaches(kTurnedCascade, model, 2));
}

TEST_F(Cascades, TreeLoadsOnlyModelsAndCountsNoCost) {
  EXPECT_EQ(kvr_swp_FaceFinderCascadeTreeSC_evalStart(&tree, &scale, tables.reciprocal, kFaceUpright), kErrorState);
  EXPECT_EQ(kvr_swp_FaceFinderCascadeTreeSC_loadCascade(&tree, nullptr, true), kErrorUnsupported);
  paintSteps(0, 0);
  EXPECT_EQ(turnOfFirstWindow(kTrainedModel, kFaceAnyInclination), 0u);
  uint32_t cost = 1;
  EXPECT_EQ(
      kvr_swp_FaceFinderCascadeTreeSC_clearCalcCost(&tree) | kvr_swp_FaceFinderCascadeTreeSC_getCalcCost(&tree, &cost),
      kOk);
  EXPECT_EQ(cost, 0u);
}

// Slots that look for the same cascade share one plan; each must be the plan that the cascade makes alone, as loaded
// and for each fast length.
TEST_F(Cascades, EverySlotHasThePlanOfItsCascadeLoadedAlone) {
  const auto expectPlansAlone = [&](int32_t words) {
    for (int32_t slot = 0; slot < Tree::kSlotCount; ++slot) {
      const Data& shared = tree.slots[slot];
      const FaceCascadeDescriptor& bound = kTrainedModel.cascades[slot < 4 ? 0 : slot < 12 ? 1 : 2];
      ASSERT_EQ(kvr_swp_FaceFinderCascadeData_loadCascade2(&data, &bound) |
                    kvr_swp_FaceFinderCascadeData_setFastMaxLength(&data, words),
                kOk);
      EXPECT_EQ(std::tie(shared.cascade.stages, shared.fastMaxLength, shared.compiledStageCount,
                         shared.compiledFeatureCount, shared.reusedFeatures, shared.mostVotes, shared.directFitLanes),
                std::tie(bound.stages, words, data.compiledStageCount, data.compiledFeatureCount, data.reusedFeatures,
                         data.mostVotes, data.directFitLanes))
          << "slot " << slot << ", " << words << " words";
    }
  };
  ASSERT_EQ(kvr_swp_FaceFinderCascadeTreeSC_loadCascade2(&tree, &kTrainedModel), kOk);
  expectPlansAlone(Data::kDefaultFastMaxLength);
  for (const int32_t words : {500, 0}) {
    ASSERT_EQ(kvr_swp_FaceFinderCascadeTreeSC_setFastMaxLength(&tree, words), kOk);
    expectPlansAlone(words);
  }
}

using Classifier = Cascades;
constexpr RectInt32 kWholeImage = {0, 0, kSide, kSide};

TEST_F(Classifier, TriesOnlyWindowsOfMiddlingContrast) {
  for (const auto& [swing, count] : {std::pair(0, 0u), {6, 0u}, {8, 9u}, {78, 9u}, {80, 0u}}) {
    paint([by = swing](int32_t x, int32_t) { return x % 2 ? 160 + by : 160 - by; });
    EXPECT_EQ(find(kWholeImage, 20, 10), count) << swing;
  }
}

TEST_F(Classifier, AWindowAtTheEdgeHasFewerNeighbours) {
  paint([](int32_t x, int32_t) { return x % 2 * 100; });
  for (const auto& [confirmations, count] : {std::pair(0, 100u), {3, 100u}, {4, 96u}, {6, 64u}, {9, 0u}}) {
    classifier.confirmations = confirmations;
    EXPECT_EQ(find({-5, -5, 99, 99}, 38, 1), count) << confirmations;
  }
}

TEST_F(Classifier, ARecordClearsItsSkin) {
  paint([](int32_t x, int32_t) { return x % 2 * 100; });
  Scoped<kvr_swp_FaceFinderCmap> skin(&env);
  kvr_swp_FaceFinderCmap_init(&skin, kSide, kSide);
  kvr_swp_FaceFinderCmap_set(&skin, &image, 0, 0, 1);
  // The next window is the first of which seven tenths are new.
  ASSERT_EQ(find({0, 0, kSide, 21}, 20, 1, &skin), 2u);
  EXPECT_EQ(classifier.records[1], (FaceFinderFace{14, 0, 20, kFaceUpright, 0, 50}));
}

TEST_F(Classifier, StopsAtItsCapacityAndRefusesWhatItCannotScan) {
  EXPECT_EQ(find(kWholeImage, 20, 1), kErrorState);
  paint([](int32_t x, int32_t) { return x % 2 * 100; });
  EXPECT_EQ(find(kWholeImage, 10, 1), 1024u);
  EXPECT_EQ(find(kWholeImage, 39, 1), kErrorUnsupported);
  EXPECT_EQ(find(kWholeImage, 20, 0), kErrorArgument);
  EXPECT_EQ(find(kWholeImage, 0, 1), kErrorArgument);
}

}  // namespace
