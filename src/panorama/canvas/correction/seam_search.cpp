#include "panorama/canvas/correction/seam_search.h"

#include <array>

#include "collection/kvr_swp_priority_queue.h"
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

  // Orders the ports by where the border enters or leaves the overlap, which is between `position` and the next: on the
  // top row, then on the bottom row, the left column and the right one.
  int32_t rankAfter(int32_t position) const {
    const auto [x, y] = at(position) + at(position + 1);
    const int32_t side = y == 0 ? 0 : y == 2 * bottom_ ? 1 : x == 0 ? 2 : 3;
    return side * length() + x + y;
  }
  int32_t entryRank(const Stretch& stretch) const { return rankAfter(stretch.first - 1); }
  int32_t exitRank(const Stretch& stretch) const { return rankAfter(stretch.last); }

  bool isPreferred(const Stretch& a, const Stretch& b) const {
    if (a.last - a.first != b.last - b.first) return a.last - a.first > b.last - b.first;
    return std::min(entryRank(a), exitRank(a)) < std::min(entryRank(b), exitRank(b));
  }

 private:
  const kvr_swp_Image* costs_;
  int32_t right_, bottom_;
};

constexpr size_t kMostStretches = 8;
constexpr int64_t kMostPixels = INT32_MAX / UINT8_MAX;  // The cost of any way then fits 32 bits.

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
      : env_(env),
        pitch_(costs->width + 2),
        steps_{-1, pitch_, 1, -pitch_},
        costs_(env, int64_t{pitch_} * (costs->height + 2)),
        marks_(env, std::ssize(costs_)),
        stack_(env, std::ssize(costs_)) {
    if (!*this) return;
    std::ranges::fill(costs_, 0);
    std::ranges::fill(marks_, kOwnSideMark);
    for (int32_t y = 0; y < costs->height; ++y) {
      std::copy_n(rowOf(costs, y), costs->width, &costs_[nodeAt({0, y})]);
      std::fill_n(&marks_[nodeAt({0, y})], costs->width, kFarSideMark);
    }
  }

  explicit operator bool() const { return costs_ && marks_ && stack_; }

  int32_t nodeAt(PointInt32 pixel) const { return (pixel.y + 1) * pitch_ + pixel.x + 1; }

  // Dijkstra's search. It marks each node with the step that reached it, and among equally cheap ways the queue
  // decides. A closed neighbour adds a way of no priority, which the queue leaves out without a branch on it.
  LibraryStatus explore(int32_t start, int32_t goal) {
    using Queue = kvr_swp_PriorityQueueOf<Way>;
    Queue queue(env_);
    uint8_t* const costs = costs_.data();
    uint8_t* const marks = marks_.data();
    KVR_TRY(queue.add({-costs[start], start << kStepBits}));
    while (queue.size() > 0 && costs[goal] != 0) {
      const Way way = queue.take();
      const int32_t node = way.end >> kStepBits;
      if (std::exchange(costs[node], 0) == 0) continue;
      marks[node] = way.end & ((1 << kStepBits) - 1);
      KVR_TRY(queue.reserve(std::ssize(steps_)));
      const auto addWay = [&](int32_t step) {
        const int32_t next = node + steps_[step - 1], cost = costs[next];
        const int32_t closed = -static_cast<int32_t>(cost == 0);
        queue.addReserved(
            {((way.priority - cost) & ~closed) | (Queue::kNoPriority & closed), next << kStepBits | step});
      };
      addWay(1), addWay(2), addWay(3), addWay(4);
    }
    return kOk;
  }

  // Follows the steps back, as far as a node that none reached.
  void markSeamFrom(int32_t node) {
    while (const uint8_t mark = std::exchange(marks_[node], kSeamMark)) node -= steps_[mark - 1];
  }

  // Marks all that the seed reaches without crossing the seam, a run of a row at a time. A run is marked when it is
  // found, so none is found twice, and the stack holds at most two ends for every other node of a row.
  void fillOwnSide(int32_t seed) {
    int32_t* top = stack_.data();
    const auto isOpen = [&](int32_t node) { return marks_[node] < kSeamMark; };
    // Returns the end of the run that holds the open node.
    const auto claimRun = [&](int32_t node) {
      int32_t first = node, end = node + 1;
      while (isOpen(first - 1)) --first;
      while (isOpen(end)) ++end;
      std::fill(&marks_[first], &marks_[end], kOwnSideMark);
      *top++ = first;
      *top++ = end;
      return end;
    };
    if (isOpen(seed)) claimRun(seed);
    while (top != stack_.data()) {
      const int32_t end = *--top, first = *--top;
      for (const int32_t row : {-pitch_, pitch_}) {
        for (int32_t node = first + row; node < end + row; ++node) {
          if (isOpen(node)) node = claimRun(node);
        }
      }
    }
  }

  void copyMarksTo(kvr_swp_Image* image) const {
    for (int32_t y = 0; y < image->height; ++y) {
      std::ranges::transform(marks_.subspan(nodeAt({0, y}), image->width), rowOf(image, y),
                             [](uint8_t mark) { return mark < kSeamMark ? kFarSideMark : mark; });
    }
  }

 private:
  static constexpr int kStepBits = 3;

  // A way from the start. Eight bytes keep the queue fast.
  struct Way {
    int32_t priority;  // Its cost, negated.
    int32_t end;       // Its last node, and in the low bits the step to it: one of `steps_` counted from 1, or 0.
  };

  kvr_swp_Env* env_;
  int32_t pitch_;
  std::array<int32_t, 4> steps_;
  kvr_swp_Scratch<uint8_t> costs_;  // 0 for a node that is closed, or whose cheapest way is known.
  kvr_swp_Scratch<uint8_t> marks_;
  kvr_swp_Scratch<int32_t> stack_;  // Of the fill.
};

}  // namespace

LibraryStatus canvas::searchSeam(kvr_swp_Image* marks, const kvr_swp_Image* costs) {
  if (costs->width < 2 || costs->height < 2) return kErrorNotFound;
  if (int64_t{costs->width} * costs->height > kMostPixels) return kErrorArgument;
  const Border border(costs);
  std::array<Stretch, kMostStretches> storage;
  const std::span<const Stretch> stretches = findStretches(border, storage);
  if (stretches.empty()) return kErrorNotFound;
  const Stretch cut =
      std::ranges::min(stretches, [&](const Stretch& a, const Stretch& b) { return border.isPreferred(a, b); });

  Grid grid(marks->env, costs);
  if (!grid) return kErrorMemory;
  int32_t start = grid.nodeAt(border.at(cut.first)), goal = grid.nodeAt(border.at(cut.last));
  if (border.exitRank(cut) < border.entryRank(cut)) std::swap(start, goal);
  KVR_TRY(grid.explore(start, goal));
  grid.markSeamFrom(goal);
  // A seam that touches the border splits the still's own side, so every gap between two stretches is a seed.
  for (const Stretch& stretch : stretches) grid.fillOwnSide(grid.nodeAt(border.at(stretch.last + 1)));
  grid.copyMarksTo(marks);
  return kOk;
}
