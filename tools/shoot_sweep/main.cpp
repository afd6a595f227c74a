// shoot_sweep FOLDER: the frames of a hand-held sweep across a painted harbour, as numbered JPEG files.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/numeric.h"
#include "harbour.h"
#include "paint.h"
#include "parallel.h"
#include "support/test_codec.h"

namespace {

constexpr int kFrames = 60;
constexpr double kSweep = 110 * kDegree;
constexpr uint32_t kTagMake = 271, kTagModel = 272;

// The hand speeds up and slows down, and wanders by a degree or so.
Rotation handAt(int frame) {
  // The sine is 0 at both ends, so progress still runs from 0 to 1. A quarter of the way through
  // time it is 0.19, and the speed goes from 0.61 at the ends to 1.39 in the middle.
  const double time = frame / (kFrames - 1.0), progress = time - std::sin(2 * kPi * time) / 16;
  const auto wander = [time](double lane) { return 2 * kDegree * noise(time * 5, lane, 3); };
  // The sweep runs from -55 to 55 degrees. The wander is multiplied by time, so the first frame
  // has none.
  return cameraRotation((progress - 0.5) * kSweep, time * wander(1.5), time * wander(7.5));
}

LibraryStatus save(const CameraFrame& frame, const std::string& path) {
  const CodecImage image(frame);
  TestCodec codec(image.encodeBufferSize());
  const auto setText = [&codec](uint32_t tag, const std::string& text) {
    return kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_0TH, tag, text.c_str(), text.size() + 1);
  };
  KVR_TRY(setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF));
  KVR_TRY(setText(kTagMake, "WideCapture"));
  KVR_TRY(setText(kTagModel, "Simulated camera"));
  KVR_TRY(kavrin_StillCodec_setOutputFile(&codec, path.c_str(), std::ssize(path)));
  return runJob(&codec);
}

}  // namespace

int main(int argumentCount, char** arguments) {
  if (argumentCount != 2 || arguments[1][0] == '-') {
    std::fputs("Usage: shoot_sweep FOLDER\n", stderr);
    return 1;
  }
  const std::filesystem::path folder = arguments[1];
  // The error is not looked at here: without a folder the frames cannot be saved, and that is
  // reported at the end.
  std::error_code showsWhenSaving;
  create_directories(folder, showsWhenSaving);
  std::printf("Shooting %d frames of a simulated harbour into %s\n", kFrames, folder.c_str());
  std::fflush(stdout);

  SimulatedCamera camera{.width = 1280, .height = 960, .viewAngle = 66, .noise = 1.5};
  const Harbour harbour((kSweep + camera.viewAngle * kDegree) / 2, camera.focalLength());
  // Passed by reference, so the copies of the camera below share one painting. `harbour` must
  // outlive them.
  camera.scene = std::cref(harbour);

  std::atomic<LibraryStatus> status = kOk;
  forEachInParallel(kFrames, [&](int frame) {
    SimulatedCamera exposed = camera;
    exposed.gain = 1 + 0.12 * noise(frame / 15.0, 3.5);  // The automatic exposure drifts.
    // Adding 1000 and dropping the first digit pads the number, so frame 7 becomes 007.jpg. The
    // status gathers failures from all threads, and one failed frame does not stop the others.
    status |= save(exposed.shoot(handAt(frame)), folder / (std::to_string(1000 + frame).substr(1) + ".jpg"));
  });
  if (status != kOk) std::fprintf(stderr, "Cannot write the frames into %s\n", folder.c_str());
  return status != kOk;
}
