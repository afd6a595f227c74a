// A cascade as it grows, in the library's layout.
#pragma once

#include <optional>
#include <vector>

#include "face/cascade/model.h"

struct Stump {
  face::Feature feature;
  int32_t threshold, voteAbove, voteBelow;
};

// A stage adds up the first so many of its cascade's stumps, and so repeats the stage before it. The layout carries
// only one bit from stage to stage, and stages that each start from that lose many more faces for the same false ones.
struct Stage {
  size_t stumpCount;
  int32_t rejectBelow;
};

struct Cascade {
  std::vector<Stump> stumps;
  std::vector<Stage> stages;
  std::optional<face::RoutingTest> gate;  // Stands for the routing during training: a window must be above it first.
};

struct CascadeTables {
  std::vector<int32_t> stages, nodeWords;
  std::vector<face::Feature> features;

  explicit CascadeTables(const Cascade& cascade);

  // Borrows the tables.
  FaceCascadeDescriptor descriptor() const;
};

struct Model {
  std::array<Cascade, face::kCascadeCount> cascades;
  face::RoutingModel routing;
};
