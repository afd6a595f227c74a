// The two JPEG segments that describe a panorama.
#include <bit>

#include "core/kvr_swp_allocation.h"
#include "core/kvr_swp_msg.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/camera_rotation.h"

using namespace capture;

namespace {

constexpr uint8_t kApp1 = 0xE1, kApp9 = 0xE9;

// Both segments are given without their marker and length.
struct [[gnu::packed]] WideShotPostviewSegment {
  char identifier[7] = {'Q', 'X', 'N', 'L', 0, 1, 2};
  uint32_t projectionType;
  int32_t stillWidth, stillHeight;
  double angleOfView;
  RectInt32 crop;
};
static_assert(std::endian::native == std::endian::little, "the segment's numbers are stored as they lie in memory");

// A segment's length counts its own two bytes and all that follows them.
constexpr size_t kLongestPayload = UINT16_MAX - 2;

struct WideShotGallerySegment {
  char identifier[29] = "http://ns.adobe.com/xap/1.0/";
  // As long as a segment can be, for long dates, which grow when they are escaped. One more for the text's end.
  char packet[kLongestPayload - sizeof identifier + 1];
};

constexpr char kPacketHead[] = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.1.0-jc003">
  <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
    <rdf:Description rdf:about=""
        xmlns:GPano="http://ns.google.com/photos/1.0/panorama/")";
constexpr char kPacketTail[] = "/>\n  </rdf:RDF>\n</x:xmpmeta>\n";

// Puts the marker and the length before the payload.
LibraryStatus writeSegment(void* buffer, int32_t* size, uint8_t marker, const void* payload, size_t payloadSize) {
  const size_t length = payloadSize + 2;
  const uint8_t head[] = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  const auto total = static_cast<int32_t>(sizeof head + payloadSize);
  if (*size < total) return kErrorArgument;
  std::memcpy(std::ranges::copy(head, static_cast<uint8_t*>(buffer)).out, payload, payloadSize);
  *size = total;
  return kOk;
}

// Steps over one character of UTF-8. Nothing for bytes that are not one, or for a character that XML cannot hold.
std::optional<uint32_t> readCharacter(const char*& text) {
  constexpr uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<uint8_t>(*text++);
  const int length = std::countl_one(lead);
  if (length == 1 || length > 4) return std::nullopt;
  uint32_t code = lead & 0x7F >> length;
  for (int i = 1; i < length; ++i, ++text) {
    if ((*text & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (*text & 0x3F);
  }
  const bool allowed = code == '\t' || code == '\n' || code == '\r' || (code >= ' ' && code < 0xD800) ||
                       (code >= 0xE000 && code < 0xFFFE) || (code >= 0x10000 && code <= 0x10FFFF);
  return allowed && code >= kSmallestOfLength[length] ? std::optional(code) : std::nullopt;
}

// Appends properties, and remembers whether they all fitted.
struct Properties {
  kvr_swp_Msg* packet;
  LibraryStatus status = kOk;

  void add(const char* name, int64_t number) {
    status |= kvr_swp_Msg_sprintf(packet, "\n      GPano:%s=\"%lld\"", name, static_cast<long long>(number));
  }

  void add(const char* name, const char* text) {
    status |= kvr_swp_Msg_sprintf(packet, "\n      GPano:%s=\"", name);
    while (text && *text && status == kOk) {
      const uint32_t code = readCharacter(text).value_or('?');
      const bool plain = code >= ' ' && code < 0x80 && code != '"' && code != '&' && code != '<' && code != '>';
      status |= kvr_swp_Msg_sprintf(packet, plain ? "%c" : "&#%u;", code);
    }
    status |= kvr_swp_Msg_sprintf(packet, "\"");
  }

  // An empty date is no date that a reader takes, so a date that is not given is left out.
  void addIfGiven(const char* name, const char* text) {
    if (text && *text) add(name, text);
  }
};

LibraryStatus writePacket(const Instance& self, kvr_swp_Msg* packet, const RectInt32& crop, const char* firstDate,
                          const char* lastDate) {
  const int64_t width = int64_t{crop.right} - crop.left, height = int64_t{crop.bottom} - crop.top;
  // The whole sphere at the stills' scale, or larger if the crop would not fit.
  const double focal = cameraModelOf(self.still_size.x, self.still_size.y, self.angle_of_view_degree).focal;
  int64_t fullWidth = truncateToInt32(2 * focal * kPi) & ~1, fullHeight = truncateToInt32(focal * kPi) & ~1;
  if (width > fullWidth) fullHeight = width * fullHeight / std::max<int64_t>(std::exchange(fullWidth, width), 1);

  Properties properties = {packet, kvr_swp_Msg_sprintf(packet, "%s", kPacketHead)};
  constexpr int64_t kZero = 0;
  properties.add("UsePanoramaViewer", self.panorama.selected.size >= 2 ? "True" : "False");
  properties.add("ProjectionType", "equirectangular");
  properties.add("PoseHeadingDegrees", "0.0");
  properties.add("CroppedAreaLeftPixels", kZero);
  properties.add("FullPanoWidthPixels", fullWidth);
  properties.addIfGiven("FirstPhotoDate", firstDate);
  properties.add("CroppedAreaImageHeightPixels", height);
  properties.add("FullPanoHeightPixels", fullHeight);
  properties.add("SourcePhotosCount", self.panorama.selected.size);
  properties.add("CroppedAreaImageWidthPixels", width);
  properties.addIfGiven("LastPhotoDate", lastDate);
  properties.add("CroppedAreaTopPixels", (fullHeight - height) / 2);
  properties.add("LargestValidInteriorRectLeft", kZero);
  properties.add("LargestValidInteriorRectTop", kZero);
  properties.add("LargestValidInteriorRectWidth", width);
  properties.add("LargestValidInteriorRectHeight", height);
  return properties.status | kvr_swp_Msg_sprintf(packet, "%s", kPacketTail);
}

}  // namespace

LibraryStatus kavrin_WideShot_getPostviewData(void** handle, void* buffer, int32_t* size, const RectInt32* crop) {
  return withInstance(handle, buffer && size && crop, [&](Instance& self) {
    const WideShotPostviewSegment segment = {.projectionType = static_cast<uint32_t>(self.panorama.projectionType),
                                             .stillWidth = self.still_size.x,
                                             .stillHeight = self.still_size.y,
                                             .angleOfView = self.angle_of_view_degree,
                                             .crop = *crop};
    return writeSegment(buffer, size, kApp9, &segment, sizeof segment);
  });
}

LibraryStatus kavrin_WideShot_getGalleryData(void** handle, void* buffer, int32_t* size, const RectInt32* crop,
                                             const char* firstDate, const char* lastDate) {
  return withInstance(handle, buffer && size && crop, [&](Instance& self) {
    const kvr_swp_Scratch<WideShotGallerySegment> memory(&self.env, 1);
    if (!memory) return kErrorMemory;
    auto* segment = new (memory.data()) WideShotGallerySegment;
    kvr_swp_Msg packet;
    kvr_swp_construct_Msg(&packet, segment->packet, sizeof segment->packet);
    if (writePacket(self, &packet, *crop, firstDate, lastDate) != kOk) return kErrorArgument;
    return writeSegment(buffer, size, kApp1, segment, sizeof segment->identifier + (packet.end - segment->packet));
  });
}
