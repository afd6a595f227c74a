/*
 * Turns stills into pairs, the motions between two overlapping frames, and keeps a pyramid and
 * descriptors of each compared still for later ones to be matched against. For a message with
 * pixels, a Matcher borrows the engine's estimator, compares the frame with the earlier views,
 * looks for further pairs along chains of existing ones and stores the frame's own view last. A
 * message without pixels makes the engine forget its frame. Once the worker has been joined, short
 * chains of pairs serve to measure loops and to add chained pairs for the joint solve. Views are
 * found by frame id, so the list has empty entries for frames that were passed over.
 */
#include "panorama/engine/version2/matching.h"

#include <optional>

#include "core/kvr_swp_raw_double.h"
#include "panorama/engine/version2/pair_search.h"
#include "panorama/motion/descriptor/estimator2.h"
#include "panorama/solver/matrix3.h"

using namespace engine;

namespace {

using Inner = kvr_swp_Panorama4Engine2;
using Pair = Panorama4Engine2Pair;
using View = Panorama4Engine2View;
using enum Panorama4Engine2PairKind;
using solver::magnitude;

// Overlaps, by the sensor unless they say otherwise.
constexpr double kComparedOverlap = 0.2;
constexpr double kSmallestMeasuredOverlap = 0.01;
constexpr double kFallbackOverlap = 0.35;
constexpr double kLargeOverlap = 0.6;
constexpr double kChainOverlap = 0.1, kChainSensorOverlap = 0.05;
constexpr double kChainedPairOverlap = 0.05;

// A measured motion counts if it leaves less than this share of the difference that the sensor's leaves.
constexpr double kClearGain = 0.6, kGainAtLargeOverlap = 0.8;
constexpr double kLargestRollCorrection = 0.6;  // Radians.
// A squared angle like the other distances: about 0.77 radians, or 44 degrees.
constexpr double kLargestHintDistance = 0.6;
constexpr int32_t kFewestFallbackInliers = 10, kFewestLoopInliers = 11;
constexpr int32_t kFirstChainedFrame = 4;
constexpr int32_t kLongestChainAtEnd = 3;
constexpr int32_t kScoredBlockShift = 3;

// Only turns larger than these, in radians, tell the angle of view, and only if it is nearly the assumed one.
constexpr double kTellingPan = 0.4, kTellingTilt = 0.25;
constexpr double kLargestAngleOfViewError = 25;

// A default one stands for no candidate: `hinted` returns it when the hint is of no use, and
// `better` then keeps the other.
struct Candidate {
  Motion motion;
  int32_t difference = kNoLumaDifference;
};

// On a tie the first one stays, so callers put the one that they prefer in front.
Candidate better(const Candidate& a, const Candidate& b) { return b.difference < a.difference ? b : a; }

// Null for a frame of which nothing was kept.
const View* viewOf(const Inner& self, int32_t id) {
  // The list may end before the id, since a frame that is passed over gets its empty entry when a
  // later one is stored.
  return id < self.views.size && self.views[id].pyramid ? &self.views[id] : nullptr;
}

// The pointers are left as they are, so the caller must drop the view afterwards. It also takes a
// view whose blocks could not both be allocated, provided that the images of an existing pyramid
// are constructed.
void releaseView(Inner* self, View* view) {
  for (int32_t level = 0; view->pyramid && level < self->estimator.levelCount; ++level)
    kvr_swp_destruct_Image(&view->pyramid[level]);
  kvr_swp_release(self->env, view->pyramid, view->descriptors);
}

Pair pairOf(const Inner& self, int32_t first, int32_t second, Motion motion, double overlap,
            Panorama4Engine2PairKind kind) {
  fillAngles(self.camera, &motion);
  return {first, second, self.camera.angleOfView, motion, self.estimator.levelStatistics[0], overlap, kind};
}

LibraryStatus initDescriptors(const Inner& self, kvr_swp_MotionEstimator2* descriptors) {
  descriptors->flags &= ~kEstimator2SearchNearInitial;
  descriptors->viewAngle = self.camera.angleOfView;
  return kvr_swp_MotionEstimator2_init(descriptors, self.camera.width, self.camera.height);
}

// From the estimator's base to the view.
std::optional<Motion> matchDescriptors(kvr_swp_MotionEstimator2* descriptors, const View& view, const Motion& guess) {
  descriptors->curLevelImages = view.pyramid;
  kvr_swp_MotionEstimator2_setInitialMvec(descriptors, &guess);
  kvr_swp_MotionEstimator2_setData(descriptors, view.descriptors, false);
  // There is no image to pass: the view's stored levels and descriptors, set just above, take its
  // place.
  kvr_swp_MotionEstimator2_addImage(descriptors, nullptr);
  if (descriptors->failureCode != 0) return {};
  return descriptors->resultMvec;
}

// Measures the motions from a new frame to the earlier ones.
class Matcher {
 public:
  Matcher(Inner* inner, const Panorama4Engine2Frame& frame)
      : inner_(*inner),
        camera_(inner->camera),
        estimator_(inner->estimator),
        frame_(frame),
        ownPyramid_(estimator_.currentPyramid),
        descriptors_(inner->env) {}
  // turnTo points the estimator at pyramids that belong to the views. Without this the next user
  // of the estimator would work on a stored frame, or on one that has been freed.
  ~Matcher() { estimator_.currentPyramid = ownPyramid_; }

  LibraryStatus run() {
    // The new frame is the base of all its comparisons, so the pairs' motions lead from it to the
    // earlier frame.
    KVR_TRY(kvr_swp_MotionEstimator_setBaseImage(&estimator_, &frame_.image));
    KVR_TRY(initDescriptors(inner_, &descriptors_));
    KVR_TRY(kvr_swp_MotionEstimator2_setBaseImage(&descriptors_, &frame_.image));
    descriptors_.baseLevelImages = estimator_.basePyramid;
    for (int32_t earlier = 0; earlier < frame_.id; ++earlier) {
      if (viewOf(inner_, earlier)) KVR_TRY(compareWith(earlier));
    }
    const LibraryStatus status = frame_.id >= kFirstChainedFrame ? followChains() : kOk;
    // The frame is stored even if the chains failed, so that later frames can still be compared
    // with it.
    return status | store();
  }

 private:
  // Points the estimator at an earlier frame, and gives the sensor's motion to it.
  Motion turnTo(int32_t earlier) {
    estimator_.currentPyramid = inner_.views[earlier].pyramid;
    return between(frame_.sensors[kEngine2PredictionSlot], inner_.views[earlier].sensorMotion);
  }

  Candidate scored(const Motion& motion) const {
    // The motion is in full-size pixels and must be brought down to the scored level: a camera 640
    // wide and a level 160 wide give the factor 4.
    const Motion onLevel = shrunk(motion, static_cast<double>(camera_.width) / ownPyramid_[kScoredLevel].width);
    Candidate candidate = {motion};
    kvr_swp_MotionEstimator_calcYDiff(&estimator_, &candidate.difference, &onLevel, kScoredLevel,
                                      1 << kScoredBlockShift, kScoredBlockShift);
    return candidate;
  }

  // The guess stands if tracking fails.
  Candidate tracked(Motion guess, MotionEstimatorCoarseMode coarseMode) {
    const MotionEstimatorCoarseMode usual = std::exchange(estimator_.coarseMode, coarseMode);
    kvr_swp_MotionEstimator_setState(&estimator_, nullptr, &guess);
    // The null image means the pyramid that turnTo has set, so turnTo must come first. Whatever
    // the outcome, the motion is scored below, which makes tracked and untracked guesses
    // comparable.
    if (!failed(kvr_swp_MotionEstimator_addImage(&estimator_, nullptr)) && estimator_.failureFlags == 0)
      kvr_swp_MotionEstimator_outputMvecReal(&estimator_, &guess);
    estimator_.coarseMode = usual;
    return scored(guess);
  }

  Candidate hinted(const View& previous, const Candidate& bySensor) const {
    if (!frame_.fresh[kEngine2HintSlot]) return {};
    const Motion hint = between(frame_.sensors[kEngine2HintSlot], previous.sensorMotion);
    if (overlapOf(camera_, between(bySensor.motion, hint)) <= kComparedOverlap ||
        distanceOf(camera_, hint) >= kLargestHintDistance) {
      return {};
    }
    const Candidate candidate = scored(hint);
    // The hint has to leave less than 0.6 of the sensor's difference: against 1000 it needs less
    // than 600.
    return candidate.difference < bySensor.difference * kClearGain ? candidate : Candidate{};
  }

  LibraryStatus compareWith(int32_t earlier) {
    const View& view = inner_.views[earlier];
    const Motion predicted = turnTo(earlier);
    const double predictedOverlap = overlapOf(camera_, predicted);
    if (predictedOverlap < kComparedOverlap) return kOk;
    const bool isPrevious = earlier == frame_.id - 1;

    const Candidate bySensor = scored(predicted);
    // If no descriptors match, the sensor's motion takes their place, so the tracking below has a
    // start in any case.
    const Candidate byDescriptors = scored(matchDescriptors(&descriptors_, view, predicted).value_or(predicted));
    Candidate best = better(tracked(byDescriptors.motion, MotionEstimatorCoarseMode::kSearch), byDescriptors);
    if (isPrevious) best = better(best, hinted(view, bySensor));
    const double overlap = overlapOf(camera_, best.motion);
    if (overlap < kSmallestMeasuredOverlap) return kOk;

    const Vector3 angles = anglesOf(camera_, best.motion), sensorAngles = anglesOf(camera_, predicted);
    const double gain = predictedOverlap > kLargeOverlap ? kGainAtLargeOverlap : kClearGain;
    // With a sensor difference of 1000, the best motion must stay below 600, or below 800 if the
    // predicted overlap exceeds 0.6. Its roll must also agree with the sensor's, so a good score
    // alone does not let a twisted match in.
    if (best.difference < bySensor.difference * gain &&
        magnitude(shorterTurn(angles[2] - sensorAngles[2])) < kLargestRollCorrection) {
      weighAngleOfView(angles, sensorAngles);
      return addPair(earlier, best.motion, overlap);
    }
    // Without a clear gain, a distant frame is dropped unless the sensor predicts a large enough
    // overlap. The previous frame is kept regardless, which holds the sequence together.
    if (predictedOverlap <= kFallbackOverlap && !isPrevious) return kOk;
    if (descriptors_.inlierCount >= kFewestFallbackInliers) return addPair(earlier, byDescriptors.motion, overlap);
    // The sensor's motion to the previous frame passes as measured, and so gets the share 10 in
    // the joint solve, where kSensorOnly would give neighbours 0.1.
    return addPair(earlier, predicted, overlap, isPrevious ? kMeasured : kSensorOnly);
  }

  // The picture has moved by so many pixels while the sensor turned by so much: that gives the focal length.
  void weighAngleOfView(const Vector3& angles, const Vector3& sensorAngles) {
    const PointReal centre = toReal({camera_.width, camera_.height}) / 2;
    const PointReal shift = mapped(motionOfAngles(camera_, angles), centre) - centre;
    const auto suggest = [&](double pixels, double turn) {
      const double focal = pixels / kvr_swp_RawDouble_tan(turn);
      // With half the diagonal 500 pixels long, a pan of 0.5 radians and a shift of 273 pixels
      // give a focal length of 273 / 0.546 = 500, and so an angle of view of 2 * 45 = 90 degrees.
      const double degrees = 2 * toDegrees(kvr_swp_RawDouble_atan2(kvr_swp_RawDouble_hypot(centre.x, centre.y), focal));
      // This also drops a shift that runs against the turn: the focal length is then negative, and
      // the angle comes out above 180 degrees.
      if (magnitude(degrees - camera_.angleOfView) >= kLargestAngleOfViewError) return;
      inner_.angleOfViewSum += degrees;
      ++inner_.angleOfViewCount;
    };
    if (magnitude(sensorAngles[0]) > kTellingPan) suggest(shift.x, sensorAngles[0]);
    if (magnitude(sensorAngles[1]) > kTellingTilt) suggest(-shift.y, sensorAngles[1]);
  }

  // Where the sensor has drifted, a chain of pairs is the better guess.
  LibraryStatus followChains() {
    // One more than the id, because the new frame is itself the start of the search and already
    // has pairs.
    PairSearch search(inner_.pairs, frame_.id + 1);
    if (!search) return kErrorMemory;
    search.run(frame_.id);
    for (int32_t earlier = 0; earlier < frame_.id; ++earlier) {
      const PairSearch::Chain& chain = search.to(earlier);
      if (!viewOf(inner_, earlier) || !chain.isIndirect() || overlapOf(camera_, chain.motion) < kChainOverlap) continue;
      const Motion predicted = turnTo(earlier);
      const double overlap = overlapOf(camera_, predicted);
      if (overlap < kChainSensorOverlap) continue;
      // The coarse search is skipped so that tracking stays near the chain's motion, which is also
      // scored untracked in case tracking makes it worse.
      const Candidate best = better(tracked(chain.motion, MotionEstimatorCoarseMode::kSkip), scored(chain.motion));
      if (best.difference < scored(predicted).difference * kClearGain) KVR_TRY(addPair(earlier, best.motion, overlap));
    }
    return kOk;
  }

  LibraryStatus addPair(int32_t earlier, const Motion& motion, double overlap,
                        Panorama4Engine2PairKind kind = kMeasured) {
    const Pair pair = pairOf(inner_, frame_.id, earlier, motion, overlap, kind);
    return kvr_swp_ArrayList_add(&inner_.pairs, &pair);
  }

  LibraryStatus store() {
    int32_t size;
    KVR_TRY(kvr_swp_MotionEstimator2_getDataSize(&descriptors_, &size, true));
    View view = {frame_.sensors[kEngine2PredictionSlot],
                 kvr_swp_allocate<kvr_swp_Image>(inner_.env, estimator_.levelCount),
                 kvr_swp_allocate<std::byte>(inner_.env, size)};
    // All levels must be constructed before the undo below is armed, since releaseView destructs
    // every one of them.
    for (int32_t level = 0; view.pyramid && level < estimator_.levelCount; ++level)
      kvr_swp_construct_Image(&view.pyramid[level], inner_.env);
    ScopeExit undo([&] { releaseView(&inner_, &view); });
    if (!view.pyramid || !view.descriptors) return kErrorMemory;

    // Copied, because the estimator's base pyramid is overwritten by the next frame.
    for (int32_t level = 0; level < estimator_.levelCount; ++level)
      KVR_TRY(kvr_swp_Image_copy(&view.pyramid[level], &estimator_.basePyramid[level]));
    KVR_TRY(kvr_swp_MotionEstimator2_getData(&descriptors_, view.descriptors, true));
    // Fills the gap so that index and id agree: with three views stored, frame 5 first adds empty
    // entries for 3 and 4.
    for (const View missing = {}; inner_.views.size < frame_.id;)
      KVR_TRY(kvr_swp_ArrayList_add(&inner_.views, &missing));
    KVR_TRY(kvr_swp_ArrayList_add(&inner_.views, &view));
    undo.dismiss();
    return kOk;
  }

  Inner& inner_;
  const Camera& camera_;
  kvr_swp_MotionEstimator& estimator_;
  const Panorama4Engine2Frame& frame_;
  kvr_swp_Image* ownPyramid_;
  Scoped<kvr_swp_MotionEstimator2> descriptors_;
};

// Calls `visit(start, end, motion)` for the overlapping frames that two or three pairs join, and no fewer.
template <class Visit>
LibraryStatus forEachShortChain(const Inner& self, double smallestOverlap, Visit visit) {
  PairSearch search(self.pairs, self.frames.size);
  if (!search) return kErrorMemory;
  for (int32_t start = 0; start < self.frames.size; ++start) {
    search.run(start);
    for (int32_t end = 0; end < self.frames.size; ++end) {
      const PairSearch::Chain& chain = search.to(end);
      if (chain.isIndirect(kLongestChainAtEnd) && overlapOf(self.camera, chain.motion) >= smallestOverlap)
        KVR_TRY(visit(start, end, chain.motion));
    }
  }
  return kOk;
}

}  // namespace

LibraryStatus kvr_swp_Panorama4Engine2_processFrame(Inner* self, const Panorama4Engine2Frame* frame) {
  // detectMotion refuses images without planes, so a message without them comes from undo. A frame
  // whose gate slot was not set leaves neither view nor pairs.
  if (hasPlanes(&frame->image)) return frame->fresh[kEngine2GateSlot] ? Matcher(self, *frame).run() : kOk;
  forgetFramesFrom(self, frame->id);
  return kOk;
}

void engine::forgetFramesFrom(Inner* self, int32_t id) {
  for (int32_t index = id; index < self->views.size; ++index) releaseView(self, &self->views[index]);
  // The list may be shorter than the id, and must not grow here.
  kvr_swp_ArrayList_resize(&self->views, std::min(self->views.size, id));
  // Either end may be the newer frame, so the larger id decides: forgetting from 4 removes a pair
  // of 4 and 2 and keeps one of 3 and 1.
  const Pair* end = std::remove_if(self->pairs.begin(), self->pairs.end(),
                                   [id](const Pair& pair) { return std::max(pair.first, pair.second) >= id; });
  kvr_swp_ArrayList_resize(&self->pairs, static_cast<int32_t>(end - self->pairs.begin()));
}

LibraryStatus engine::closeLoops(Inner* self) {
  Scoped<kvr_swp_MotionEstimator2> descriptors(self->env);
  KVR_TRY(initDescriptors(*self, &descriptors));
  return forEachShortChain(*self, kChainOverlap, [&](int32_t start, int32_t end, const Motion& guess) {
    const View* from = viewOf(*self, start);
    const View* to = viewOf(*self, end);
    if (!from || !to) return kOk;
    descriptors.baseLevelImages = from->pyramid;
    // The base comes from a stored view here and not from an image, so both its levels and its
    // descriptors must be set anew for each chain.
    KVR_TRY(kvr_swp_MotionEstimator2_setData(&descriptors, from->descriptors, true));
    const std::optional<Motion> motion = matchDescriptors(&descriptors, *to, guess);
    if (!motion || descriptors.inlierCount < kFewestLoopInliers) return kOk;
    const Pair pair = {start, end, self->camera.angleOfView, *motion, {}, 0, kMeasured};
    return kvr_swp_ArrayList_add(&self->pairs, &pair);
  });
}

LibraryStatus engine::addChainedPairs(Inner* self) {
  Scoped<kvr_swp_List<Pair>> found(self->env);  // Kept apart, so that no chain runs through another.
  KVR_TRY(forEachShortChain(*self, kChainedPairOverlap, [&](int32_t start, int32_t end, const Motion& motion) {
    // The chains are visited from both ends, so one direction is left out to add each pair of
    // frames once.
    if (end < start) return kOk;
    const Pair pair = pairOf(*self, start, end, motion, overlapOf(self->camera, motion), kChained);
    return kvr_swp_ArrayList_add(&found, &pair);
  }));
  for (const Pair& pair : found) KVR_TRY(kvr_swp_ArrayList_add(&self->pairs, &pair));
  return kOk;
}
