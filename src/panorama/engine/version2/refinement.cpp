// Part of Engine2 (panorama/engine/version2/inner_engine.h).
// The inner engine's end: more pairs, the angle of view, and one joint solve.
#include "panorama/engine/version2/joint_solve.h"
#include "panorama/engine/version2/matching.h"
#include "panorama/engine/version2/pair_search.h"

using namespace engine;

namespace {

using Inner = kvr_swp_Panorama4Engine2;

constexpr int32_t kFewestFramesToRefine = 3, kFewestFramesForLoops = 4;
constexpr double kSmallestDirectedPan = 0.1;  // Radians.

// Angles of view, in degrees.
constexpr double kDefaultAngleOfView = 60, kNarrowestSuggested = 50, kWidestSuggested = 85;
constexpr double kBracketStep = 5, kFurthestDown = 30, kFurthestUp = 20;
constexpr double kSearchTolerance = 0.001;
constexpr int kSearchRounds = 20;

// Whether the pairs lead round the camera, always turning the same way, across the frames or along them.
LibraryStatus findFullTurn(const Inner& self, bool* found) {
  using enum PairSearch::Way;
  PairSearch search(self.pairs, self.frames.size);
  const kvr_swp_Scratch<PairSearch::Way> ways(self.env, self.pairs.size);
  if (!search || !ways) return kErrorMemory;
  // The quarter roll lets the same test of the pan serve for turns along the frames.
  for (const double roll : {0.0, kPi / 2}) {
    const Motion rolled = motionOfAngles(self.camera, {0, 0, roll});
    std::ranges::transform(self.pairs, ways.begin(), [&](const Panorama4Engine2Pair& pair) {
      const double pan = anglesOf(self.camera, normalisedProduct(pair.motion, rolled))[0];
      // A pair that turns less than 0.1 either way is not followed. One with a pan of -0.3 is
      // followed from its second frame to its first, so that every step of a chain turns the same
      // way.
      return pan >= kSmallestDirectedPan ? kForward : pan <= -kSmallestDirectedPan ? kBackward : kNeither;
    });
    // A turn may leave out some frames and is seen only from a frame that lies on it, so each one
    // is tried as the start.
    for (int32_t start = 0; start < self.frames.size && !*found; ++start) *found = search.run(start, ways);
  }
  return kOk;
}

// Finds the angle of view with the least error. A full turn closes only at the right one.
class AngleOfViewSearch {
 public:
  explicit AngleOfViewSearch(JointSolve* solve) : solve_(solve) {}

  LibraryStatus run(double* angleOfView) {
    // The descent stops at the best of its 5 degree steps, so the least error is sought within one
    // step on either side.
    const double middle = descend(*angleOfView);
    *angleOfView = narrow(middle - kBracketStep, middle + kBracketStep);
    return status_;
  }

 private:
  struct Trial {
    double angle, error;
  };

  Trial tried(double angle) {
    Trial trial = {angle, 0};
    // Errors are gathered here while the search runs on, and run() hands them back at the end.
    status_ |= kvr_swp_Panorama4Engine2_evaluateAOV(solve_, &trial.error, angle);
    return trial;
  }

  // Steps down, or else up, for as long as the error falls.
  double descend(double start) {
    Trial best = tried(start);
    // From 60 degrees the steps may go down to 30 and up to 80. Steps down never go below 10,
    // which keeps the bracket above zero.
    const double lowest = std::max(start - kFurthestDown, 2 * kBracketStep), highest = start + kFurthestUp;
    for (const int direction : {-1, 1}) {
      for (int steps = 1;; ++steps) {
        const double angle = start + direction * steps * kBracketStep;
        if (angle < lowest || angle > highest) break;
        const Trial next = tried(angle);
        // Written so that an equal error, or one that is not a number, also ends the steps.
        if (!(next.error < best.error)) break;
        best = next;
      }
      // Upward steps are tried only if the first step down brought no gain.
      if (best.angle != start) break;
    }
    return best.angle;
  }

  // A golden-section search.
  double narrow(double low, double high) {
    const auto inset = [&] { return (high - low) / square(std::numbers::phi); };
    Trial left = tried(low + inset()), right = tried(high - inset());
    // From a bracket of 10 degrees the trials start 2.36 apart, and each round divides that by
    // 1.618, so the tolerance is met after 17 rounds.
    for (int round = 0; round < kSearchRounds && right.angle - left.angle >= kSearchTolerance; ++round) {
      // The better trial lies just where the smaller range needs one, so a round costs a single
      // new trial. In 55 to 65 the trials are 58.82 and 61.18. If the left one wins, the range
      // ends at 61.18, 58.82 becomes the right trial and 57.36 is the new left one.
      if (left.error < right.error) {
        high = std::exchange(right, left).angle;
        left = tried(low + inset());
      } else {
        low = std::exchange(left, right).angle;
        right = tried(high - inset());
      }
    }
    return left.error < right.error ? left.angle : right.angle;
  }

  JointSolve* solve_;
  LibraryStatus status_ = kOk;
};

LibraryStatus chooseAngleOfView(Inner* self, JointSolve* solve, double* angleOfView) {
  *angleOfView = self->camera.angleOfView;
  // Cleared first, because findFullTurn searches only while its result is still false.
  self->loopClosed = false;
  if (self->pairs.size == 0) return kOk;
  KVR_TRY(findFullTurn(*self, &self->loopClosed));
  if (self->loopClosed) return AngleOfViewSearch(solve).run(angleOfView);
  *angleOfView = self->angleOfViewCount > 0
                     ? std::clamp(self->angleOfViewSum / self->angleOfViewCount, kNarrowestSuggested, kWidestSuggested)
                     : kDefaultAngleOfView;
  return kOk;
}

// A failure leaves the motions and the angle of view as they were.
LibraryStatus refine(Inner* self, int32_t scene) {
  JointSolve solve = {*self, scene};
  double angleOfView;
  KVR_TRY(prepareSolve(&solve));
  KVR_TRY(chooseAngleOfView(self, &solve, &angleOfView));
  KVR_TRY(solveFinally(&solve, angleOfView));
  // The last step that can fail. The results are written only after it.
  KVR_TRY(kvr_swp_ArrayList_resize(&self->refinedMotions, self->frames.size));
  for (int32_t frame = 0; frame < self->frames.size; ++frame) self->refinedMotions[frame] = solve.frames[frame].solved;
  self->camera.angleOfView = angleOfView;
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4Engine2_end(Inner* self, int32_t scene) {
  // The worker has to be stopped first, as it writes the views and pairs that are read from here
  // on.
  LibraryStatus status = kvr_swp_Panorama4Engine2_stopWorker(self);
  const auto compared = std::ranges::count_if(self->views, [](const auto& view) { return view.pyramid != nullptr; });
  // Motions that are already refined mean that an earlier call succeeded, so a repeated call
  // solves nothing again.
  if (compared < kFewestFramesToRefine || self->refinedMotions.size > 0) return status;
  // Measured pairs come before chained ones, which only fill the gaps that are left. A failure in
  // either is reported but does not keep the refinement from being tried.
  if (compared >= kFewestFramesForLoops) status |= closeLoops(self);
  status |= addChainedPairs(self);
  return status | refine(self, scene);
}
