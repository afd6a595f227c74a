#include "panorama/canvas/correction/seam_search.h"

#include <array>

#include "core/kvr_swp_allocation.h"
#include "core/point.h"

using namespace canvas;

namespace {

// A run of border pixels inside the overlap, as positions on the border. Its two ends are the ports.
struct Stretch {
  int32_t first, last;
};

// The border of an image, counted clockwise from its top-left corner, and on round again.
class Border {
 public:
  explicit Border(const kvr_swp_Image* costs) : costs_(costs), right_(costs->width - 1), bottom_(costs->height - 1) {}

  int32_t length() const { return 2 * (right_ + bottom_); }

  PointInt32 at(int32_t position) const {
    position = (position + length()) % length();
    if (position < right_) return {position, 0};
    if (position < right_ + bottom_) return {right_, position - right_};
    if (position < 2 * right_ + bottom_) return {2 * right_ + bottom_ - position, bottom_};
    return {0, length() - position};
  }

  bool isInOverlap(int32_t position) const { return rowOf(costs_, at(position).y)[at(position).x] != 0; }

  // Settles ties between ports: the top row comes first, then the bottom row, the left column and the right one.
  int32_t rank(int32_t position) const {
    const auto [x, y] = at(position);
    const int32_t side = y == 0 ? 0 : y == bottom_ ? 1 : x == 0 ? 2 : 3;
    return side * length() + x + y;
  }

  bool isPreferred(const Stretch& a, const Stretch& b) const {
    if (a.last - a.first != b.last - b.first) return a.last - a.first > b.last - b.first;
    return std::min(rank(a.first), rank(a.last)) < std::min(rank(b.first), rank(b.last));
  }

 private:
  const kvr_swp_Image* costs_;
  int32_t right_, bottom_;
};

constexpr size_t kMostStretches = 8;

// Empty also when there are more than fit.
std::span<const Stretch> findStretches(const Border& border, std::array<Stretch, kMostStretches>& storage) {
  size_t count = 0;
  for (int32_t position = 0; position < border.length(); ++position) {
    if (!border.isInOverlap(position) || border.isInOverlap(position - 1)) continue;
    if (count == storage.size()) return {};
    const int32_t first = position;
    while (border.isInOverlap(position + 1)) ++position;
    storage[count++] = {first, position};
  }
  return {storage.data(), count};
}

// The pixels as nodes, with a ring of closed ones around them that saves every bounds check.
class Grid {
 public:
  Grid(kvr_swp_Env* env, const kvr_swp_Image* costs)
      : pitch_(costs->width + 2),
        steps_{-1, pitch_, 1, -pitch_},
        costs_(env, int64_t{pitch_} * (costs->height + 2)),
        marks_(env, std::ssize(costs_)),
        links_(env, std::ssize(costs_)) {
    if (!*this) return;
    std::ranges::fill(costs_, 0);
    std::ranges::fill(marks_, kOwnSideMark);
    for (int32_t y = 0; y < costs->height; ++y) {
      std::copy_n(rowOf(costs, y), costs->width, &costs_[nodeAt({0, y})]);
      std::fill_n(&marks_[nodeAt({0, y})], costs->width, kFarSideMark);
    }
  }

  explicit operator bool() const { return costs_ && marks_ && links_; }

  int32_t nodeAt(PointInt32 pixel) const { return (pixel.y + 1) * pitch_ + pixel.x + 1; }

  // Dijkstra's search. Costs are bytes, so the queue is a ring of 256 lists, one for each distance. They lie on the
  // nodes, so the first way found to a node is its cheapest: it is queued once, and marked with the step that reached
  // it.
  void explore(int32_t start, int32_t goal) {
    std::array<int32_t, 256> heads = {};
    int32_t queued = 0;
    const auto reach = [&](int32_t node, uint8_t distance, uint8_t mark) {
      int32_t& head = heads[static_cast<uint8_t>(distance + std::exchange(costs_[node], 0))];
      links_[node] = std::exchange(head, node);
      marks_[node] = mark;
      ++queued;
    };

    reach(start, 0, kFarSideMark);
    for (uint8_t distance = 0; queued > 0 && costs_[goal] != 0; ++distance) {
      for (int32_t node = std::exchange(heads[distance], kNoNode); node != kNoNode; node = links_[node], --queued) {
        for (uint8_t step = 0; step < steps_.size(); ++step) {
          if (costs_[node + steps_[step]] != 0) reach(node + steps_[step], distance, step + 1);
        }
      }
    }
  }

  // Follows the steps back, as far as a node that none reached.
  void markSeamFrom(int32_t node) {
    while (const uint8_t mark = std::exchange(marks_[node], kSeamMark)) node -= steps_[mark - 1];
  }

  // Marks all that the seed reaches without crossing the seam.
  void fillOwnSide(int32_t seed) {
    int32_t* top = links_.data();
    const auto claim = [&](int32_t node) {
      if (marks_[node] >= kSeamMark) return;
      marks_[node] = kOwnSideMark;
      *top++ = node;
    };
    claim(seed);
    while (top != links_.data()) {
      const int32_t node = *--top;
      for (const int32_t step : steps_) claim(node + step);
    }
  }

  void copyMarksTo(kvr_swp_Image* image) const {
    for (int32_t y = 0; y < image->height; ++y) {
      std::ranges::transform(marks_.subspan(nodeAt({0, y}), image->width), rowOf(image, y),
                             [](uint8_t mark) { return mark < kSeamMark ? kFarSideMark : mark; });
    }
  }

 private:
  static constexpr int32_t kNoNode = 0;  // It lies in the ring.

  int32_t pitch_;
  std::array<int32_t, 4> steps_;
  kvr_swp_Scratch<uint8_t> costs_;  // 0 for a node that is closed, or has been reached.
  kvr_swp_Scratch<uint8_t> marks_;
  kvr_swp_Scratch<int32_t> links_;  // The lists of the search, and then the stack of the fill.
};

}  // namespace

LibraryStatus canvas::searchSeam(kvr_swp_Image* marks, const kvr_swp_Image* costs) {
  if (costs->width < 2 || costs->height < 2) return kErrorNotFound;
  const Border border(costs);
  std::array<Stretch, kMostStretches> storage;
  const std::span<const Stretch> stretches = findStretches(border, storage);
  if (stretches.empty()) return kErrorNotFound;
  const Stretch cut =
      std::ranges::min(stretches, [&](const Stretch& a, const Stretch& b) { return border.isPreferred(a, b); });

  Grid grid(marks->env, costs);
  if (!grid) return kErrorMemory;
  const auto [start, goal] =
      std::minmax({cut.first, cut.last}, [&](int32_t a, int32_t b) { return border.rank(a) < border.rank(b); });
  grid.explore(grid.nodeAt(border.at(start)), grid.nodeAt(border.at(goal)));
  grid.markSeamFrom(grid.nodeAt(border.at(goal)));
  // A seam that touches the border splits the still's own side, so every gap between two stretches is a seed.
  for (const Stretch& stretch : stretches) grid.fillOwnSide(grid.nodeAt(border.at(stretch.last + 1)));
  grid.copyMarksTo(marks);
  return kOk;
}
