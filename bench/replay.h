// A half turn through the public interface, with 1280 x 960 frames, played from shots that are taken only once,
// because shooting takes far longer than the capture.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <semaphore>
#include <vector>

#include "support/capture.h"

namespace bench {

inline constexpr int kFrameCount = 180;  // One for each degree.

template <class Step>
double millisecondsOf(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class Replay : public Capture {
 public:
  explicit Replay(benchmark::State& state, PointInt32 stillSize = {4000, 3000})
      : Capture({.frameSize = {1280, 960}, .stillSize = stillSize, .sweepDegrees = 260}), state_(state) {
    frameCamera.noise = stillCamera.noise = 2;
    check(begin());
  }
  ~Replay() { finalize(); }

  void check(LibraryStatus status) {
    if (status != kOk) state_.SkipWithError("The capture failed");
  }

  // The id of the still that the frame asks for, or -1.
  int32_t showFrame(int index) {
    const kavrin_ImageData frame = shot(frameCamera, index);
    int32_t id = -1, guidance;
    check(kavrin_WideShot_attachPreview(&handle, &frame, 0, &id, nullptr, &guidance));
    return id;
  }

  void deliverStill(int index, int32_t id) {
    const kavrin_ImageData still = shot(stillCamera, index);
    const auto erase = [](void* replay) { static_cast<Replay*>(replay)->erased.release(); };
    check(kavrin_WideShot_attachStillImage(&handle, &still, id, nullptr, erase, this));
  }

  // Returns the number of stills. Each frame's milliseconds go to `frameTimes`, if given.
  int playAll(std::vector<double>* frameTimes = nullptr) {
    int count = 0;
    for (int index = 0; index < kFrameCount; ++index) {
      int32_t id = -1;
      const double milliseconds = millisecondsOf([&] { id = showFrame(index); });
      if (frameTimes) frameTimes->push_back(milliseconds);
      if (id < 0) continue;
      deliverStill(index, id);
      lastStillFrame = index;
      ++count;
    }
    check(end());
    return count;
  }

  // The pixels of the still that frame `index` asked for.
  const CameraFrame& stillOf(int index) const { return shotOf(stillCamera, index); }

  std::counting_semaphore<> erased{0};
  int lastStillFrame = -1;  // The frame that asked for the last still that playAll delivered.

 private:
  static const CameraFrame& shotOf(const SimulatedCamera& camera, int index) {
    static std::map<std::pair<int32_t, int>, CameraFrame> shots;
    const std::pair key(camera.width, index);
    if (!shots.contains(key)) shots.emplace(key, camera.shoot(pose(index)));
    return shots.at(key);
  }
  static kavrin_ImageData shot(const SimulatedCamera& camera, int index) { return descriptorOf(shotOf(camera, index)); }

  benchmark::State& state_;
};

}  // namespace bench
