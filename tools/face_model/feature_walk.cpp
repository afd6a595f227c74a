/*
 * Proposes pairs of rectangles as features, either from scratch or as small changes to a given
 * one. Both generators change rectangles freely, even past the window's edge, and then draw again
 * until isValid accepts the pair. keepBest ranks the candidates once a caller has rated them.
 */
#include "feature_walk.h"

using face::Feature;
using face::FeatureRect;
using face::kBaseWindow;

namespace {

constexpr int32_t kMinArea = 2;  // A single base pixel is mostly noise.
constexpr int32_t kMaxRandomSide = 13;

// A positive width and an area of at least 2 also rule out a height of zero or less. Two equal
// rectangles are refused, since their difference says nothing.
bool isValid(const Feature& feature) {
  const auto fits = [](const FeatureRect& rect) {
    return rect.width > 0 && rect.width * rect.height >= kMinArea && rect.x >= 0 && rect.y >= 0 &&
           rect.x + rect.width <= kBaseWindow && rect.y + rect.height <= kBaseWindow;
  };
  return fits(feature.first) && fits(feature.second) && feature.first != feature.second;
}

void move(FeatureRect& rect, int32_t dx, int32_t dy) {
  rect.x = static_cast<int8_t>(rect.x + dx);
  rect.y = static_cast<int8_t>(rect.y + dy);
}

// At either end, whichever chance picks.
void lengthen(int8_t& start, int8_t& length, int32_t change, Random& random) {
  length = static_cast<int8_t>(length + change);
  // Moving the start back by the change keeps the far end in place: start 5 and length 4 become 4
  // and 5, and both end at 9.
  if (random.chance(0.5)) start = static_cast<int8_t>(start - change);
}

}  // namespace

FeatureRect mirrored(const FeatureRect& rect) {
  return {static_cast<int8_t>(kBaseWindow - rect.x - rect.width), rect.y, rect.width, rect.height};
}

// Small rectangles, and pairs that lie close together or mirror each other, are the likeliest to be of use.
Feature randomFeature(Random& random) {
  const auto draw = [&](int32_t low, int32_t high) { return static_cast<int8_t>(random.between(low, high)); };
  const auto anywhere = [&](int8_t width, int8_t height) {
    return FeatureRect{draw(0, kBaseWindow - width), draw(0, kBaseWindow - height), width, height};
  };
  for (;;) {
    // The inner draw sets the upper limit of the outer one, which makes short sides more frequent
    // than long ones.
    const int8_t width = draw(1, draw(1, kMaxRandomSide)), height = draw(1, draw(1, kMaxRandomSide));
    const FeatureRect first = anywhere(width, height);
    FeatureRect second = first;
    switch (random.between(0, 7)) {
      case 0: second = mirrored(first); break;
      case 1: second = anywhere(height, width); break;
      case 2: second = anywhere(width, height); break;
      case 3: move(second, width, 0); break;
      case 4: move(second, 0, height); break;
      default: {
        const int32_t dx = random.between(-width - 2, width + 2);
        move(second, dx, random.between(-height - 2, height + 2));
      }
    }
    // The default case can draw a zero offset, and a centred rectangle is its own mirror image;
    // such pairs are drawn again.
    if (isValid({first, second})) return {first, second};
  }
}

Feature nearbyFeature(const Feature& feature, Random& random) {
  for (;;) {
    auto [first, second] = feature;
    // A transposed pair is resized along opposite axes, so that its areas stay equal: 3x5 with 5x3
    // becomes 4x5 with 5x4.
    const bool transposed = first.width != second.width;
    const int32_t dx = random.between(-1, 1), dy = random.between(-1, 1), change = random.chance(0.5) ? 1 : -1;
    const int32_t kind = random.between(0, 4);
    if (kind == 0 || kind == 2) move(first, dx, dy);
    if (kind == 1 || kind == 2) move(second, dx, dy);
    if (kind > 2) {
      const auto resize = [&](FeatureRect& rect, bool across) {
        lengthen(across ? rect.x : rect.y, across ? rect.width : rect.height, change, random);
      };
      resize(first, kind == 3);
      resize(second, (kind == 3) != transposed);
    }
    // A move by (0, 0) changes nothing and is also drawn again.
    if (const Feature result = {first, second}; isValid(result) && result != feature) return result;
  }
}

// The stable sort leaves equal merits in their earlier order, which keeps the choice repeatable.
// The size never grows, even if count is larger.
void keepBest(std::vector<RatedFeature>& features, size_t count) {
  std::stable_sort(features.begin(), features.end(), RatedFeature::better);
  features.resize(std::min(count, features.size()));
}
