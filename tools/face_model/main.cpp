// Trains the face finder's model, and measures the one that is built in.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "evaluation.h"
#include "face/cascade/geometry.h"
#include "routing_training.h"
#include "source_writer.h"
#include "training.h"

namespace {

constexpr char kUsage[] =
    "usage: face_model train DATA OUTPUT.cpp [SEED]\n"
    "       face_model validate DATA\n"
    "       face_model evaluate FOLDER [ORIENTATION]\n"
    "An orientation is 0 to 3 quarter turns, plus 4 for the mirror image.\n";

void train(const std::string& data, const std::string& output, uint32_t seed) {
  // Training finishes before the output is opened, so a failure in it leaves an existing file as
  // it was.
  const std::string source = sourceOf(trainModel(readDataSet(data), seed));
  // The flush brings a failed write to light while the stream's state can still be tested.
  if (!(std::ofstream(output) << source << std::flush)) throw std::runtime_error("cannot write " + output);
}

void validate(const std::string& folder) {
  // Only the held-out part is scored.
  const DataSet data = readDataSet(folder).heldOut;
  const auto report = [](const char* pose, const Score& score) {
    std::printf("%s tiles: recall %.1f%%, %.3f other detections each\n", pose, score.recallPercent(),
                score.othersPerPicture());
  };
  report("frontal", scoreTiles(face::kTrainedModel, data.frontal));
  report("turned", scoreTiles(face::kTrainedModel, data.turned));
  // These are the frontal tiles again, with the fixed tilt added to each view's random one.
  report("tilted", scoreTiles(face::kTrainedModel, data.frontal, kTiltDegrees));
  std::printf("backgrounds: %.3f false faces each\n", scoreBackgrounds(face::kTrainedModel, data).othersPerPicture());
}

// The number is unsigned, so an argument of "-1" wraps to a huge value and is refused by the same
// test.
void evaluate(const std::string& folder, uint32_t orientation) {
  if (orientation >= face::kOrientationCount) throw std::runtime_error("there is no such orientation");
  // The tests' runs skip on these words.
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error("no photographs in " + folder);
  const Score score = scoreFolder(folder, static_cast<int32_t>(orientation));
  std::printf("%d pictures, %d of %d faces found, %d of them the right way up\n", score.pictures, score.hits,
              score.faces, score.hitsWithRightTurn);
  std::printf("recall %.1f%%, %.2f other detections per picture\n", score.recallPercent(), score.othersPerPicture());
}

bool run(const std::vector<std::string>& words) {
  // The limits count the words after the command: "train" with 2 to 3 takes three or four words in
  // all. The size is tested first, so front() is not reached when there are no words.
  const auto is = [&](const char* command, size_t least, size_t most) {
    return words.size() > least && words.size() <= most + 1 && words.front() == command;
  };
  // A word that is no number makes std::stoul throw, which main reports like other errors.
  const auto numberOr = [&](size_t index, uint32_t usual) {
    return index < words.size() ? std::stoul(words[index]) : usual;
  };
  if (is("train", 2, 3)) {
    train(words[1], words[2], numberOr(3, 1));
  } else if (is("validate", 1, 1)) {
    validate(words[1]);
  } else if (is("evaluate", 1, 2)) {
    evaluate(words[1], numberOr(2, 0));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Returns 0 only when a command ran to its end. Usage and errors go to stderr, so that stdout
// carries nothing but results.
int main(int count, char** arguments) {
  try {
    if (run({arguments + 1, arguments + count})) return 0;
    std::fputs(kUsage, stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "face_model: %s\n", error.what());
  }
  return 1;
}
