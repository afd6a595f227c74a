#include "jni/exif_snapshot.h"

#include <algorithm>
#include <span>

#include "core/numeric.h"
#include "jpeg/exif/layout.h"

namespace bridge {
namespace {

// Enough for the directories' frames, the tags that the codec adds and any thumbnail at the lowest quality that the
// encoder tries.
constexpr uint32_t kReservedSegmentBytes = 8192;

constexpr bool isAddedToTheFirstIfd(const TagRule& rule) {
  return rule.ifd == KAVRIN_IFD_0TH &&
         (rule.role == TagRole::kOrientation || rule.role == TagRole::kLink || rule.role == TagRole::kRequired);
}
// The orientation, the pointers to other directories and the tags that every JPEG's EXIF has.
constexpr int32_t kReservedFirstIfdEntries = std::ranges::count_if(kTagRules, isAddedToTheFirstIfd);

struct RecordHead {
  StillCodecIfd ifd;
  kavrin_StillCodecTagInfo info;
};
static_assert(sizeof(RecordHead) == 20);

struct TagCalls {
  LibraryStatus (*get)(kavrin_StillCodec*, StillCodecIfd, uint32_t tag, const void** values, uint32_t* count);
  LibraryStatus (*set)(kavrin_StillCodec*, StillCodecIfd, uint32_t tag, const void* values, uint32_t count);
};

// The setters copy bytes, so the values need no alignment.
template <class Value>
LibraryStatus setAs(LibraryStatus (*set)(kavrin_StillCodec*, StillCodecIfd, uint32_t, const Value*, uint32_t),
                    kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag, const void* values, uint32_t count) {
  return set(codec, ifd, tag, static_cast<const Value*>(values), count);
}

template <auto get, auto set>
constexpr TagCalls kCalls{get, [](auto... arguments) { return setAs(set, arguments...); }};

// By TIFF type, from 1.
constexpr std::array kTagCalls{kCalls<kavrin_StillCodec_getExifTagUint8, kavrin_StillCodec_setExifTagUint8>,
                               kCalls<kavrin_StillCodec_getExifTagAscii, kavrin_StillCodec_setExifTagAscii>,
                               kCalls<kavrin_StillCodec_getExifTagUint16, kavrin_StillCodec_setExifTagUint16>,
                               kCalls<kavrin_StillCodec_getExifTagUint32, kavrin_StillCodec_setExifTagUint32>,
                               kCalls<kavrin_StillCodec_getExifTagUrational, kavrin_StillCodec_setExifTagUrational>,
                               kCalls<kavrin_StillCodec_getExifTagInt8, kavrin_StillCodec_setExifTagInt8>,
                               kCalls<kavrin_StillCodec_getExifTagUndefined, kavrin_StillCodec_setExifTagUndefined>,
                               kCalls<kavrin_StillCodec_getExifTagInt16, kavrin_StillCodec_setExifTagInt16>,
                               kCalls<kavrin_StillCodec_getExifTagInt32, kavrin_StillCodec_setExifTagInt32>,
                               kCalls<kavrin_StillCodec_getExifTagRational, kavrin_StillCodec_setExifTagRational>,
                               kCalls<kavrin_StillCodec_getExifTagFloat, kavrin_StillCodec_setExifTagFloat>,
                               kCalls<kavrin_StillCodec_getExifTagDouble, kavrin_StillCodec_setExifTagDouble>};

const TagCalls* callsFor(uint32_t type) {
  return type >= 1 && type <= kTagCalls.size() ? &kTagCalls[type - 1] : nullptr;
}

// The panorama has its own, or would have a false offset into its bytes.
bool isOwnedByThePanorama(const RecordHead& head) {
  const std::optional<TagRole> role = roleOf(head.info.tag, head.ifd);
  return role == TagRole::kOrientation || role == TagRole::kLink || role == TagRole::kFileOffset;
}

// Appends the tag's record to the snapshot, whose free end is `room`.
LibraryStatus captureTag(kavrin_StillCodec* codec, const RecordHead& head, std::span<uint8_t>& room) {
  const TagCalls* calls = callsFor(head.info.type);
  if (!calls || isOwnedByThePanorama(head)) return kOk;
  const void* values;
  KVR_TRY(calls->get(codec, head.ifd, head.info.tag, &values, nullptr));
  if (room.size() < sizeof head + head.info.byteSize) return kErrorData;
  storeUnaligned(room.data(), head);
  std::copy_n(static_cast<const uint8_t*>(values), head.info.byteSize, room.data() + sizeof head);
  room = room.subspan(sizeof head + head.info.byteSize);
  return kOk;
}

LibraryStatus captureIfd(kavrin_StillCodec* codec, StillCodecIfd ifd, std::span<uint8_t>& room) {
  uint32_t count;
  KVR_TRY(kavrin_StillCodec_getExifTagCount(codec, ifd, &count));
  std::array<kavrin_StillCodecTagInfo, kIfdCapacity> table{};
  KVR_TRY(kavrin_StillCodec_getExifTagsInfo(codec, ifd, table.data(), table.size()));

  LibraryStatus status = kOk;
  for (const kavrin_StillCodecTagInfo& info : std::span(table).first(count)) {
    // A getter finds the first entry of a tag, whose size need not be that of a later one.
    const bool isFirst = &*std::ranges::find(table, info.tag, &kavrin_StillCodecTagInfo::tag) == &info;
    if (isFirst) status |= captureTag(codec, {ifd, info}, room);
  }
  return status;
}

// Null unless the tag holds a side of the picture.
const uint32_t* sideFor(const RecordHead& head, const uint32_t* width, const uint32_t* height) {
  const std::optional<TagRole> role = roleOf(head.info.tag, head.ifd);
  return role == TagRole::kPictureWidth ? width : role == TagRole::kPictureHeight ? height : nullptr;
}

// What the restored tags may still take of the EXIF segment. A tag that every JPEG's EXIF has takes the place that the
// codec keeps for it.
class ExifBudget {
 public:
  bool allows(const RecordHead& head) const {
    return jpeg::writtenEntrySize(head.info.byteSize) <= bytes_ && (!takesAnEntry(head) || firstIfdEntries_ > 0);
  }
  void spend(const RecordHead& head) {
    bytes_ -= jpeg::writtenEntrySize(head.info.byteSize);
    if (takesAnEntry(head)) --firstIfdEntries_;
  }

 private:
  static bool takesAnEntry(const RecordHead& head) {
    return head.ifd == KAVRIN_IFD_0TH && roleOf(head.info.tag, head.ifd) != TagRole::kRequired;
  }

  uint64_t bytes_ = kMaxSegmentLength - kReservedSegmentBytes;
  int32_t firstIfdEntries_ = kIfdCapacity - kReservedFirstIfdEntries;
};

}  // namespace

LibraryStatus captureExifTags(kavrin_StillCodec* codec, ExifSnapshot* snapshot) {
  std::span<uint8_t> room = snapshot->bytes;
  LibraryStatus status = kOk;
  for (StillCodecIfd ifd = KAVRIN_IFD_0TH; ifd < KAVRIN_IFD_1ST; ++ifd) status |= captureIfd(codec, ifd, room);
  return status;
}

void restoreExifTags(kavrin_StillCodec* codec, const ExifSnapshot* snapshot, uint32_t width, uint32_t height) {
  ExifBudget budget;
  for (std::span<const uint8_t> rest = snapshot->bytes; rest.size() >= sizeof(RecordHead);) {
    const auto head = loadUnaligned<RecordHead>(rest.data());
    const TagCalls* calls = callsFor(head.info.type);
    if (!calls) return;
    const uint8_t* values = rest.data() + sizeof head;
    rest = rest.subspan(sizeof head + head.info.byteSize);
    if (roleOf(head.info.tag, head.ifd) == TagRole::kMakerNote || !budget.allows(head)) continue;

    const uint32_t* side = sideFor(head, &width, &height);
    const LibraryStatus status = side ? kavrin_StillCodec_setExifTagUint32(codec, head.ifd, head.info.tag, side, 1)
                                      : calls->set(codec, head.ifd, head.info.tag, values, head.info.count);
    if (status == kOk) budget.spend(head);
  }
}

}  // namespace bridge
