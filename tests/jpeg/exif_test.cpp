#include "jpeg/exif/exif.h"

#include "support/failing_allocation.h"
#include "support/memory_streams.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

using Type = kvr_sqc_ExifDataType;

struct Lists : std::array<kvr_sqc_Exif, kIfdCount> {
  explicit Lists(kvr_sqc_Env* env) {
    for (StillCodecIfd ifd = 0; ifd < kIfdCount; ++ifd) {
      kvr_sqc_construct_Exif(&at(ifd), env);
      EXPECT_EQ(kvr_sqc_Exif_init(&at(ifd), ifd, kIfdCapacity), kOk);
    }
  }
  ~Lists() {
    for (kvr_sqc_Exif& list : *this) kvr_sqc_destruct_Exif(&list);
  }

  operator ExifLists() { return ExifLists(data(), kIfdCount); }

  LibraryStatus set(StillCodecIfd ifd, Type type, uint32_t tag, const Bytes& value) {
    return kvr_sqc_Exif_setEntry(*this, ifd, type, tag, value.data(),
                                 value.size() / kvr_sqc_ExifDataType_componentSize(type));
  }

  Bytes write(bool bigEndian) {
    BytesOut out(front().env);
    EXPECT_EQ(kvr_sqc_ExifList_write(tableOf(*this), &out, bigEndian), kOk);
    return out.written();
  }

  // A whole segment, from its marker on.
  LibraryStatus read(const Bytes& segment) {
    BytesIn in(segment);
    in.seek(&in, 4);
    return kvr_sqc_Exif_read(tableOf(*this), &thumbnail, &byteOrder, &in, segment[2] * 256 + segment[3] - 2);
  }

  // Each entry but the pointers, as its directory, tag, type and bytes.
  auto contents() {
    std::vector<std::tuple<StillCodecIfd, uint32_t, Type, Bytes>> all;
    for (const kvr_sqc_Exif& list : *this) {
      for (const kvr_sqc_ExifData& entry : entriesOf(&list)) {
        if (entry.tag == kTagExifIfd || entry.tag == kTagGpsIfd || entry.tag == kTagInteroperabilityIfd) continue;
        all.emplace_back(list.ifd, entry.tag, entry.type, Bytes(entry.values, entry.values + entry.byteSize));
      }
    }
    return all;
  }

  ExifThumbnail thumbnail{};
  uint32_t byteOrder = 9;
};

void fillAtRandom(Lists& lists, Random& random) {
  for (int count = random.between(0, 30); count > 0; --count) {
    const Type type{static_cast<uint32_t>(random.between(1, 12))};
    Bytes value = random.bytes(random.between(0, 5) * kvr_sqc_ExifDataType_componentSize(type));
    if (type == Type::kAscii && !value.empty()) value.back() = 0;
    ASSERT_EQ(lists.set(random.between(0, 4), type, random.between(1, 250), value), kOk);
  }
}

const std::string kBigEndianStart = "45 78 69 66 00 00 4D 4D 00 2A 00 00 00 08 ";

TEST(Exif, TheLayoutIsTiffs) {
  CodecTestEnv env;
  Lists lists(&env);
  EXPECT_EQ(lists.write(true), hexBytes("FF E1 00 16 " + kBigEndianStart + "00 00 00 00 00 00"));
  lists.set(KAVRIN_IFD_0TH, Type::kAscii, 271, {'a', 'b', 0});
  EXPECT_EQ(lists.write(true),
            hexBytes("FF E1 00 22 " + kBigEndianStart + "00 01 01 0F 00 02 00 00 00 03 61 62 00 00 00 00 00 00"));

  // The text as it is, a count, one record and a stray byte.
  const std::string text = "50 72 69 6E 74 49 4D 00 30 33 30 30 00 00 ";
  lists.set(KAVRIN_IFD_0TH, Type::kUndefined, kTagPrintImageMatching, hexBytes(text + "01 00 01 02 03 04 05 06 07"));
  const Bytes segment = lists.write(true);
  EXPECT_EQ(Bytes(segment.end() - 23, segment.end()), hexBytes(text + "00 01 02 01 06 05 04 03 07"));
}

TEST(Exif, WhatIsWrittenIsReadInBothOrders) {
  CodecTestEnv env;
  Random random;
  for (uint32_t round = 0; round < 100; ++round) {
    Lists written(&env), read(&env);
    fillAtRandom(written, random);
    const Bytes segment = written.write(round % 2);
    EXPECT_EQ(segment[2] * 256u + segment[3] + 2, segment.size());
    ASSERT_EQ(read.read(segment), kOk);
    EXPECT_EQ(read.contents(), written.contents());
    EXPECT_EQ(read.byteOrder, round % 2);
    EXPECT_EQ(kvr_sqc_Exif_findExistence(&read[KAVRIN_IFD_0TH], kTagExifIfd), kErrorNotFound);
  }
}

TEST(Exif, AThumbnailMustLieInsideTheSegment) {
  CodecTestEnv env;
  Lists lists(&env), read(&env), cut(&env);
  for (const uint32_t tag : {kTagThumbnailOffset, kTagThumbnailLength})
    lists.set(KAVRIN_IFD_1ST, Type::kLong, tag, Bytes(4));
  BytesOut out(&env);
  kvr_sqc_OStream_write16BE(&out, 0xFFD8);
  kvr_sqc_ExifList_write(tableOf(lists), &out, false);
  const uint32_t position = out.tell(&out) - 2;
  out.write(&out, "thumb", 5);
  ASSERT_EQ(kvr_sqc_Exif_updateSize(lists, &out, out.tell(&out) - 4, false), kOk);

  Bytes segment(out.start + 2, out.current);
  ASSERT_EQ(read.read(segment), kOk);
  EXPECT_EQ(std::tie(read.thumbnail.kind, read.thumbnail.position, read.thumbnail.length),
            std::tuple(ExifThumbnail::Kind::kJpeg, position, 5u));
  segment.pop_back();
  ASSERT_EQ(cut.read(segment), kOk);
  EXPECT_EQ(cut.thumbnail.kind, ExifThumbnail::Kind::kNone);
}

TEST(Exif, ABadEntryEndsItsDirectoryAndIsNotKept) {
  CodecTestEnv env;
  const std::pair<const char*, LibraryStatus> entries[] = {
      {"01 00 00 0C 20 00 00 01 00 00 00 08", kErrorData},  // Its size wraps to 8 bytes.
      {"01 00 00 03 00 00 00 04 FF FF FF FC", kErrorData},  // Its offset wraps.
      {"01 00 00 03 00 00 00 04 00 00 00 1B", kErrorData},  // It ends one byte beyond the file.
      {"01 00 00 0D 00 00 00 01 00 00 00 00", kErrorArgument},
  };
  for (const auto& [entry, status] : entries) {
    Lists lists(&env);
    // The length claims more than the file has.
    EXPECT_EQ(
        lists.read(hexBytes("FF E1 01 00 " + kBigEndianStart + "00 02 01 0F 00 02 00 00 00 02 61 62 00 00 " + entry)),
        status)
        << entry;
    EXPECT_EQ(lists.contents(), (decltype(lists.contents()){{KAVRIN_IFD_0TH, 271, Type::kAscii, {'a', 0}}}));
    EXPECT_EQ(lists[KAVRIN_IFD_0TH].entries[0].offset, 28u);
  }
}

TEST(Exif, RandomDamageStaysInsideTheSegment) {
  CodecTestEnv env;
  Random random;
  for (int round = 0; round < 500; ++round) {
    Lists written(&env), read(&env);
    fillAtRandom(written, random);
    Bytes segment = written.write(round % 2);
    for (int hit = 0; hit < 4; ++hit) segment[random.between(14, segment.size() - 1)] = random.between(0, 255);
    read.read(segment);
    for (const kvr_sqc_Exif& list : read) {
      for (const kvr_sqc_ExifData& entry : entriesOf(&list))
        ASSERT_TRUE(entry.count == 0 || entry.offset + entry.byteSize <= segment.size());
    }
  }
}

TEST(Exif, TheSegmentNeverOutgrowsItsLengthField) {
  CodecTestEnv env;
  for (StillCodecIfd ifd = 0; ifd < kIfdCount; ++ifd) {
    Lists lists(&env);
    // The pointers that lead to the directory count too.
    size_t size = kMaxSegmentLength;
    while (lists.set(ifd, Type::kByte, 1, Bytes(size)) == kErrorArgument) --size;
    EXPECT_EQ(lists.write(true).size(), kMaxSegmentLength + 2) << ifd;
  }

  Lists lists(&env);
  const uint64_t value = 0;
  EXPECT_EQ(kvr_sqc_Exif_setEntry(lists, KAVRIN_IFD_0TH, Type::kDouble, 1, &value, 0x20000001), kErrorArgument);
  while (lists[KAVRIN_IFD_0TH].count < kIfdCapacity) ASSERT_EQ(lists.set(KAVRIN_IFD_0TH, Type::kByte, 1, {1}), kOk);
  const Bytes before = lists.write(true);
  for (StillCodecIfd ifd = 0; ifd <= KAVRIN_IFD_GPS; ++ifd)
    EXPECT_EQ(lists.set(ifd, Type::kByte, 1, {1}), kErrorArgument);
  EXPECT_EQ(kvr_sqc_Exif_setReEntry(lists, KAVRIN_IFD_0TH, Type::kByte, 2, &value, 1), kErrorArgument);
  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = kvr_sqc_Exif_setReEntry(lists, KAVRIN_IFD_0TH, Type::kDouble, 1, &value, 1);
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_EQ(lists.write(true).size(), before.size() + (status == kOk ? sizeof value : 0));
  });
}

}  // namespace
