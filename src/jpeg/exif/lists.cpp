/*
 * Holds directory entries in fixed-capacity lists and keeps the byte counts that decide whether
 * another one fits into the segment. The reader and the setters raise a list's count, then fill
 * the slot through kvr_sqc_ExifData_init, which allocates the value and books its size. ifdBytes
 * follows what the list holds now and feeds the layout's offsets; totalBytes sums what was
 * allocated and does not fall on release. A list must be constructed and given a capacity before
 * it takes entries.
 */
#include <algorithm>

#include "core/kvr_sqc_allocation.h"
#include "core/numeric.h"
#include "core/scope.h"
#include "jpeg/exif/layout.h"

namespace {

using Type = kvr_sqc_ExifDataType;

// Keeps the back pointer, which the next init needs. isSet falls with the reset, so a second
// release subtracts nothing from ifdBytes.
void release(kvr_sqc_ExifData* entry) {
  kvr_sqc_Exif* list = entry->list;
  if (entry->isSet) list->ifdBytes -= jpeg::writtenEntrySize(entry->byteSize);
  kvr_sqc_release(list->env, entry->values);
  *entry = {.list = list};
}

bool lacksLink(ExifLists lists, StillCodecIfd ifd) {
  const TagRule* link = linkTo(ifd);
  return link && kvr_sqc_Exif_findExistence(&lists[link->ifd], link->tag) == kErrorNotFound;
}

// A text keeps every byte that it is given, and ends with a zero even when they do not.
uint32_t storedCount(Type type, const void* values, uint32_t count) {
  return count + (type == Type::kAscii && count != 0 && static_cast<const uint8_t*>(values)[count - 1] != 0);
}

uint32_t segmentLength(ExifLists lists) { return jpeg::kBytesBeforeTiff + jpeg::ifdStart(tableOf(lists), kIfdCount); }

// The product is taken in 64 bits, so a large count cannot wrap round to a small size. The first
// entry of a directory other than the 0th also pays for the frame: one SHORT costs 12 + 6 = 18
// bytes.
bool hasRoomFor(ExifLists lists, StillCodecIfd ifd, Type type, uint32_t count) {
  const uint64_t entrySize = jpeg::writtenEntrySize(uint64_t{kvr_sqc_ExifDataType_componentSize(type)} * count);
  const bool isNewIfd = jpeg::writtenIfdSize(tableOf(lists), ifd) == 0;
  return segmentLength(lists) + (isNewIfd ? jpeg::kIfdFrameSize : 0) + entrySize <= kMaxSegmentLength;
}

// `values` must not be the entry's own, because init frees those first. For a text of 3 bytes
// without a zero, init allocates 4 zeroed bytes and 3 are copied, which leaves the terminator.
LibraryStatus assign(kvr_sqc_ExifData* entry, uint32_t tag, Type type, const void* values, uint32_t count) {
  KVR_TRY(kvr_sqc_ExifData_init(entry, tag, type, storedCount(type, values, count)));
  std::copy_n(static_cast<const uint8_t*>(values), kvr_sqc_ExifDataType_componentSize(type) * count, entry->values);
  return kOk;
}

void reverseEach(std::span<uint8_t>& bytes, uint32_t size) {
  std::reverse(bytes.begin(), bytes.begin() + size);
  bytes = bytes.subspan(size);
}

constexpr uint32_t kPimTextSize = 14;
constexpr uint32_t kPimRecordSize = 6;
constexpr std::array<uint8_t, 8> kUnicodeCode{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

}  // namespace

uint32_t kvr_sqc_ExifDataType_componentSize(Type type) {
  static constexpr std::array<uint8_t, 13> kSizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= Type::kDouble ? kSizes[static_cast<uint32_t>(type)] : 0;
}

// The old value is gone even when this fails. Success leaves zeroed bytes for the caller to fill,
// or a null pointer when the count is 0.
LibraryStatus kvr_sqc_ExifData_init(kvr_sqc_ExifData* entry, uint32_t tag, Type type, uint32_t count) {
  release(entry);
  const uint64_t componentSize = kvr_sqc_ExifDataType_componentSize(type);
  if (componentSize == 0) return kErrorArgument;
  if (tag == 0 && type == Type::kUndefined && count == 0) return kOk;

  kvr_sqc_Exif* list = entry->list;
  const uint64_t byteSize = componentSize * count;
  // Several entries of a file may point at the same bytes, so the segment's size alone does not
  // limit what they allocate; this running sum does.
  if (list->totalBytes + byteSize > kMaxSegmentLength) return kErrorData;
  uint8_t* values = nullptr;
  if (byteSize != 0 && !(values = kvr_sqc_allocateZeroed<uint8_t>(list->env, byteSize))) return kErrorMemory;

  *entry = {tag, type, kUnknownOffset, count, static_cast<uint32_t>(byteSize), values, true, list};
  list->totalBytes += byteSize;
  list->ifdBytes += jpeg::writtenEntrySize(byteSize);
  return kOk;
}

LibraryStatus kvr_sqc_ExifData_terminate(kvr_sqc_ExifData* entry) {
  if (storedCount(entry->type, entry->values, entry->count) == entry->count) return kOk;
  kvr_sqc_Exif* list = entry->list;
  // The longer copy is built beside the old value, which is its source, so a failure leaves the
  // entry as it was.
  kvr_sqc_ExifData text{.list = list};
  // The value is counted once, with its terminator.
  list->totalBytes -= entry->byteSize;
  if (const LibraryStatus status = assign(&text, entry->tag, Type::kAscii, entry->values, entry->count);
      status != kOk) {
    list->totalBytes += entry->byteSize;
    return status;
  }
  text.offset = entry->offset;
  release(entry);
  *entry = text;
  return kOk;
}

// The 16-bit characters of a UCS-2 comment are in the byte order of the TIFF header, as Exif asks.
void kvr_sqc_ExifData_swapByteOrder(kvr_sqc_ExifData* entry) {
  // A second call undoes the first, which the writer relies on: how the bytes are cut into pieces
  // depends on their number, not on the numbers being swapped.
  std::span<uint8_t> rest(entry->values, entry->byteSize);
  const std::optional<TagRole> role =
      entry->type == Type::kUndefined ? roleOf(entry->tag, entry->list->ifd) : std::nullopt;
  if (role == TagRole::kPrintImageMatching && rest.size() >= kPimTextSize + sizeof(uint16_t)) {
    rest = rest.subspan(kPimTextSize);
    reverseEach(rest, sizeof(uint16_t));
    // The size ends the loop, not the stored count. Of 30 bytes, 14 are text, 2 the count and 12
    // two records; the last 2 stay as they are.
    while (rest.size() >= kPimRecordSize) {
      reverseEach(rest, sizeof(uint16_t));
      reverseEach(rest, sizeof(uint32_t));
    }
  } else if (role == TagRole::kUnicodeComment && rest.size() >= kUnicodeCode.size() &&
             std::ranges::equal(rest.first(kUnicodeCode.size()), kUnicodeCode)) {
    for (rest = rest.subspan(kUnicodeCode.size()); rest.size() >= sizeof(uint16_t);)
      reverseEach(rest, sizeof(uint16_t));
  } else if (const uint32_t size = jpeg::wordSize(entry->type); size > 1) {
    while (!rest.empty()) reverseEach(rest, size);
  }
}

LibraryStatus kvr_sqc_construct_Exif(kvr_sqc_Exif* list, kvr_sqc_Env* env) {
  clearRecord(list);
  list->env = env;
  return kOk;
}

LibraryStatus kvr_sqc_destruct_Exif(kvr_sqc_Exif* list) { return kvr_sqc_Exif_init(list, 0, 0); }

LibraryStatus kvr_sqc_Exif_init(kvr_sqc_Exif* list, StillCodecIfd ifd, int32_t capacity) {
  if (capacity < 0) return kErrorArgument;
  kvr_sqc_Exif_clear(list);
  list->ifd = ifd;
  list->totalBytes = 0;
  // The empty entries are kept, so that making ready for the next job cannot fail.
  if (capacity == list->capacity) return kOk;

  // Set to 0 before the old array goes, so that a failed release or allocation leaves a list that
  // takes no entries.
  list->capacity = 0;
  KVR_TRY(kvr_sqc_release(list->env, list->entries));
  if (capacity == 0) return kOk;
  list->entries = kvr_sqc_allocate<kvr_sqc_ExifData>(list->env, capacity);
  if (!list->entries) return kErrorMemory;
  std::fill_n(list->entries, capacity, kvr_sqc_ExifData{.list = list});
  list->capacity = capacity;
  return kOk;
}

void kvr_sqc_Exif_clear(kvr_sqc_Exif* list) { kvr_sqc_Exif_del(list, 0, list->count); }

LibraryStatus kvr_sqc_Exif_add(kvr_sqc_Exif* list) {
  if (list->count == list->capacity) return kErrorState;
  ++list->count;
  return kOk;
}

// Removes [first, last) and keeps the order of the rest. Of 5 entries, the range 1 to 3 frees
// entries 1 and 2, moves 3 and 4 into their places and parks the emptied slots behind the count
// for kvr_sqc_Exif_add. Clamping makes the index of a tag that was not found, which equals the
// count, delete nothing.
void kvr_sqc_Exif_del(kvr_sqc_Exif* list, int32_t first, int32_t last) {
  first = std::max(first, 0);
  last = std::min(last, list->count);
  if (first >= last) return;
  for (int32_t index = first; index < last; ++index) release(&list->entries[index]);
  std::rotate(list->entries + first, list->entries + last, list->entries + list->count);
  list->count -= last - first;
}

// A stable insertion sort in place: an entry is rotated to just behind the last one whose tag is
// not greater, so equal tags keep their order.
void kvr_sqc_Exif_sortByTag(kvr_sqc_Exif* list) {
  const std::span<kvr_sqc_ExifData> entries = entriesOf(list);
  const auto byTag = [](const kvr_sqc_ExifData& a, const kvr_sqc_ExifData& b) { return a.tag < b.tag; };
  for (auto entry = entries.begin(); entry != entries.end(); ++entry)
    std::rotate(std::upper_bound(entries.begin(), entry, *entry, byTag), entry, entry + 1);
}

int32_t kvr_sqc_Exif_find(const kvr_sqc_Exif* list, uint32_t tag) {
  int32_t index = 0;
  while (index < list->count && list->entries[index].tag != tag) ++index;
  return index;
}

uint32_t kvr_sqc_Exif_findExistence(const kvr_sqc_Exif* list, uint32_t tag) {
  const int32_t index = kvr_sqc_Exif_find(list, tag);
  return index < list->count ? index : kErrorNotFound;
}

// Anything but a single LONG or SLONG, a SHORT for instance, counts as unknown, so the 4-byte load
// stays within the value.
uint32_t kvr_sqc_Exif_getOffset(const kvr_sqc_Exif* list, uint32_t tag) {
  const int32_t index = kvr_sqc_Exif_find(list, tag);
  if (index == list->count) return kUnknownOffset;
  const kvr_sqc_ExifData& entry = list->entries[index];
  const bool isOffset = (entry.type == Type::kLong || entry.type == Type::kSLong) && entry.count == 1;
  return isOffset ? loadUnaligned<uint32_t>(entry.values) : kUnknownOffset;
}

uint32_t kvr_sqc_Exif_getOffsetAndDelPointerExif(kvr_sqc_Exif* list, uint32_t tag) {
  const uint32_t offset = kvr_sqc_Exif_getOffset(list, tag);
  const int32_t index = kvr_sqc_Exif_find(list, tag);
  kvr_sqc_Exif_del(list, index, index + 1);
  return offset;
}

// Appends without looking for the tag, so a repeated one gives a second entry. A directory that
// lacks its link gets it by a recursive call, which checks the room for its own share:
// Interoperability needs a link in Exif, and Exif one in the 0th.
LibraryStatus kvr_sqc_Exif_setEntry(ExifLists lists, StillCodecIfd ifd, Type type, uint32_t tag, const void* values,
                                    uint32_t count) {
  kvr_sqc_Exif* list = &lists[ifd];
  if (list->count >= kIfdCapacity || !hasRoomFor(lists, ifd, type, storedCount(type, values, count)))
    return kErrorArgument;
  KVR_TRY(kvr_sqc_Exif_add(list));
  // An early return below drops the new entry again. totalBytes is put back by hand, as release
  // does not lower it.
  ScopeExit takeBack([list, totalBytes = list->totalBytes] {
    kvr_sqc_Exif_del(list, list->count - 1, list->count);
    list->totalBytes = totalBytes;
  });
  kvr_sqc_ExifData* entry = &list->entries[list->count - 1];
  KVR_TRY(assign(entry, tag, type, values, count));
  // The tag, type and count that release an entry describe none.
  if (!entry->isSet) return kErrorArgument;

  if (lacksLink(lists, ifd)) {
    const uint32_t filledByTheWriter = 0;
    const TagRule* link = linkTo(ifd);
    KVR_TRY(kvr_sqc_Exif_setEntry(lists, link->ifd, Type::kLong, link->tag, &filledByTheWriter, 1));
  }
  takeBack.dismiss();
  return kOk;
}

LibraryStatus kvr_sqc_Exif_setReEntry(ExifLists lists, StillCodecIfd ifd, Type type, uint32_t tag, const void* values,
                                      uint32_t count) {
  kvr_sqc_Exif* list = &lists[ifd];
  const int32_t index = kvr_sqc_Exif_find(list, tag);
  // The old value still counts here, so a replacement needs room beside it.
  if (index == list->count || !hasRoomFor(lists, ifd, type, storedCount(type, values, count))) return kErrorArgument;
  kvr_sqc_ExifData replacement{.list = list};
  KVR_TRY(assign(&replacement, tag, type, values, count));
  // Released only after the copy, so a failure above keeps the old entry. The list then owns the
  // replacement's value.
  release(&list->entries[index]);
  list->entries[index] = replacement;
  return kOk;
}
