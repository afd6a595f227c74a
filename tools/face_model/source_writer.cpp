#include "source_writer.h"

namespace {

constexpr size_t kColumnLimit = 120;
constexpr std::array<const char*, face::kCascadeCount> kCascadeNames = {"kFrontal", "kTurned", "kTilted"};

constexpr char kHead[] = R"(// Written by `face_model train`; do not edit. See tools/face_model/README.md.
//
// Trained on faces from FairFace (Kimmo Karkkainen and Jungseock Joo, WACV 2021; CC BY 4.0) and on backgrounds from
// Poly Haven (CC0 1.0), TensorFlow's flower_photos and COCO 2017 (CC BY 2.0) and the Lomiri wallpapers (CC BY 4.0,
// CC0 1.0). tools/face_model/credits.csv credits each background. No author or sitter endorses this use.
#include "face/cascade/model.h"

// clang-format off
namespace face {
namespace {
)";

std::string text(int32_t value) { return std::to_string(value); }

template <class... Fields>
std::string braced(const Fields&... fields) {
  std::string list = ((fields + ",") + ...);
  list.back() = '}';
  return "{" + list;
}

std::string text(const face::FeatureRect& rect) {
  return braced(text(rect.x), text(rect.y), text(rect.width), text(rect.height));
}
std::string text(const face::Feature& feature) { return braced(text(feature.first), text(feature.second)); }
std::string text(const face::RoutingTest& test) { return braced(text(test.feature), text(test.threshold)); }
std::string text(const face::RoutingBand& band) { return braced(text(band.feature), text(band.low), text(band.high)); }

// Starts on a new line.
template <class Items>
std::string lines(const Items& items, const std::string& indent) {
  std::string result;
  size_t column = kColumnLimit;
  for (const auto& item : items) {
    const std::string word = text(item) + ",";
    if (column + word.size() > kColumnLimit) {
      result += "\n" + indent;
      column = indent.size();
    }
    result += word;
    column += word.size();
  }
  return result;
}

template <class Items>
std::string table(const std::string& type, const std::string& name, const Items& items) {
  return "\nconstexpr " + type + " " + name + "[] = {" + lines(items, "  ") + "\n};\n";
}

std::string routingOf(const face::RoutingModel& routing) {
  const auto field = [](const std::string& name, const std::string& value) {
    return "    ." + name + " = " + value + ",\n";
  };
  const auto chain = [](const auto& tests) { return "{{" + lines(tests, "      ") + "\n    }}"; };
  return field("axis", text(routing.axis)) + field("top", text(routing.top)) + field("side", text(routing.side)) +
         field("plainPose", text(routing.plainPose)) + field("mirroredPose", text(routing.mirroredPose)) +
         field("tilt", text(routing.tilt)) + field("frontalChain", chain(routing.frontalChain)) +
         field("turnedChain", chain(routing.turnedChain));
}

}  // namespace

std::string sourceOf(const Model& model) {
  std::string tables, descriptors;
  for (size_t index = 0; index < model.cascades.size(); ++index) {
    const CascadeTables cascade(model.cascades[index]);
    const std::string name = kCascadeNames[index];
    tables += table("int32_t", name + "Stages", cascade.stages) + table("int32_t", name + "Words", cascade.nodeWords) +
              table("Feature", name + "Features", cascade.features);
    const FaceCascadeDescriptor counts = cascade.descriptor();
    descriptors += "    " +
                   braced(text(counts.window), text(counts.stageCount), text(counts.nodeWordCount),
                          text(counts.featureByteCount), name + "Stages", name + "Words", name + "Features") +
                   ",\n";
  }
  return kHead + tables + "\n}  // namespace\n\nconst FaceCascadeModel kTrainedModel = {\n  " +
         text(face::kBaseWindow) + ",\n  {{\n" + descriptors + "  }},\n  {\n" + routingOf(model.routing) +
         "  },\n};\n\n}  // namespace face\n";
}
