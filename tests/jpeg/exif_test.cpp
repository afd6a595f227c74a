/*
 * Writes and reads Exif segments through Lists, which owns one entry list for each directory, and
 * checks bytes, entries and status. Values are set with their numbers low byte first; writing
 * turns them to the order asked for and reading turns them back. The library itself makes and
 * follows the pointers between directories, so contents() leaves them out. Segments given in hex
 * cover bad entries, odd links and loops.
 */
#include "jpeg/exif/exif.h"

#include <algorithm>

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

  // The count comes from the bytes: {1, 0} as kShort is one component, low byte first. The
  // division drops an incomplete last component.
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
    // Reading starts behind the marker and the length, which counts its own two bytes: FF E1 00 16
    // leaves 22 - 2 = 20 to read. The stream holds the whole segment, so positions in it count
    // from the marker.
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
  // Neither 0 nor 1, so a read that leaves it unset cannot pass for either order.
  uint32_t byteOrder = 9;
};

// Tags up to 250 stay clear of the pointers' tags, which contents() would leave out. A failed
// ASSERT here ends this function but not the test that called it.
void fillAtRandom(Lists& lists, Random& random) {
  for (int count = random.between(0, 30); count > 0; --count) {
    const Type type{static_cast<uint32_t>(random.between(1, 12))};
    Bytes value = random.bytes(random.between(0, 5) * kvr_sqc_ExifDataType_componentSize(type));
    if (type == Type::kAscii && !value.empty()) value.back() = 0;
    ASSERT_EQ(lists.set(random.between(0, 4), type, random.between(1, 250), value), kOk);
  }
}

// "Exif" and two zeros, then the TIFF header: MM, 42 and the first directory at 8. Offsets stored
// in the segments count from the MM, byte 10 of the segment.
const std::string kBigEndianStart = "45 78 69 66 00 00 4D 4D 00 2A 00 00 00 08 ";

TEST(Exif, TheLayoutIsTiffs) {
  CodecTestEnv env;
  Lists lists(&env);
  EXPECT_EQ(lists.write(true), hexBytes("FF E1 00 16 " + kBigEndianStart + "00 00 00 00 00 00"));
  lists.set(KAVRIN_IFD_0TH, Type::kAscii, 271, {'a', 'b', 0});
  EXPECT_EQ(lists.write(true),
            hexBytes("FF E1 00 22 " + kBigEndianStart + "00 01 01 0F 00 02 00 00 00 03 61 62 00 00 00 00 00 00"));

  // The text as it is, a count, one record and a stray byte, and a zero that keeps the next value on a word boundary.
  const std::string text = "50 72 69 6E 74 49 4D 00 30 33 30 30 00 00 ";
  lists.set(KAVRIN_IFD_0TH, Type::kUndefined, kTagPrintImageMatching, hexBytes(text + "01 00 01 02 03 04 05 06 07"));
  const Bytes segment = lists.write(true);
  // The text's 14 bytes, the count's 2, the record's 6, the stray byte and the padding make 24.
  // The record holds a two-byte and a four-byte number, each turned by itself; the stray byte is
  // copied.
  EXPECT_EQ(Bytes(segment.end() - 24, segment.end()), hexBytes(text + "00 01 02 01 06 05 04 03 07 00"));
}

TEST(Exif, EntriesAreWrittenByTagAndValuesOnWordBoundaries) {
  CodecTestEnv env;
  Lists lists(&env);
  lists.set(KAVRIN_IFD_0TH, Type::kAscii, 272, {'a', 'b', 'c', 'd', 0});
  lists.set(KAVRIN_IFD_0TH, Type::kAscii, 271, {'x', 0});
  lists.set(KAVRIN_IFD_0TH, Type::kShort, 274, {1, 0});
  // The tags come out as 271, 272, 274. Values of up to four bytes lie in their entries; the five
  // bytes of 272 go behind the directory, at 8 + 2 + 3 * 12 + 4 = 50, or 0x32.
  EXPECT_EQ(lists.write(true), hexBytes("FF E1 00 40 " + kBigEndianStart +
                                        "00 03 01 0F 00 02 00 00 00 02 78 00 00 00 01 10 00 02 00 00 00 05 00 00 00 32 "
                                        "01 12 00 03 00 00 00 01 00 01 00 00 00 00 00 00 61 62 63 64 00 00"));
}

// The numbers inside them are in the file's order, as they are in other values.
TEST(Exif, StructuredValuesChangeTheirByteOrder) {
  CodecTestEnv env;
  Lists lists(&env), read(&env);
  const std::string pim = "50 72 69 6E 74 49 4D 00 30 33 30 30 00 00 ";
  const std::string code = "55 4E 49 43 4F 44 45 00 ";
  lists.set(KAVRIN_IFD_0TH, Type::kUndefined, kTagPrintImageMatching, hexBytes(pim + "01 00 01 02 03 04 05 06"));
  lists.set(KAVRIN_IFD_EXIF, Type::kUndefined, 37510, hexBytes(code + "68 00 E9 00"));  // UserComment.
  // The same bytes under another tag keep their order: the tag decides, not the UNICODE prefix.
  lists.set(KAVRIN_IFD_EXIF, Type::kUndefined, 37511, hexBytes(code + "68 00 E9 00"));
  const Bytes segment = lists.write(true);
  const auto holds = [&segment](const std::string& value) {
    const Bytes bytes = hexBytes(value);
    return std::search(segment.begin(), segment.end(), bytes.begin(), bytes.end()) != segment.end();
  };
  EXPECT_TRUE(holds(pim + "00 01 02 01 06 05 04 03"));
  EXPECT_TRUE(holds(code + "00 68 00 E9"));
  EXPECT_TRUE(holds(code + "68 00 E9 00"));
  ASSERT_EQ(read.read(segment), kOk);
  EXPECT_EQ(read.contents(), lists.contents());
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
  // Zeros hold the places of the offset and the length until updateSize fills them in, when the
  // thumbnail has been written.
  for (const uint32_t tag : {kTagThumbnailOffset, kTagThumbnailLength})
    lists.set(KAVRIN_IFD_1ST, Type::kLong, tag, Bytes(4));
  BytesOut out(&env);
  kvr_sqc_OStream_write16BE(&out, 0xFFD8);
  kvr_sqc_ExifList_write(tableOf(lists), &out, false);
  // The stream begins with a two-byte SOI that the segment below leaves out, so positions there
  // are 2 lower. The length field does not count its marker either, hence the 4 taken off for
  // updateSize.
  const uint32_t position = out.tell(&out) - 2;
  out.write(&out, "thumb", 5);
  ASSERT_EQ(kvr_sqc_Exif_updateSize(lists, &out, out.tell(&out) - 4, false), kOk);

  Bytes segment(out.start + 2, out.current);
  ASSERT_EQ(read.read(segment), kOk);
  EXPECT_EQ(std::tie(read.thumbnail.kind, read.thumbnail.position, read.thumbnail.length),
            std::tuple(ExifThumbnail::Kind::kJpeg, position, 5u));
  // The length and the entries still count the byte that is gone. That costs the thumbnail, while
  // the read itself succeeds.
  segment.pop_back();
  ASSERT_EQ(cut.read(segment), kOk);
  EXPECT_EQ(cut.thumbnail.kind, ExifThumbnail::Kind::kNone);
}

TEST(Exif, ABadEntryIsLeftOutAndTheRestIsRead) {
  CodecTestEnv env;
  // Each goes between two good entries. The first has 0x20000001 components of 8 bytes, which is 8
  // in 32 bits; the third starts at 43 and takes 8 bytes where the file ends at 50, counted from
  // the MM.
  const std::pair<const char*, LibraryStatus> entries[] = {
      {"01 00 00 0C 20 00 00 01 00 00 00 08", kErrorData},  // Its size wraps to 8 bytes.
      {"01 00 00 03 00 00 00 04 FF FF FF FC", kErrorData},  // Its offset wraps.
      {"01 00 00 03 00 00 00 04 00 00 00 2B", kErrorData},  // It ends one byte beyond the file.
      {"01 00 00 0D 00 00 00 01 00 00 00 00", kErrorArgument}, {"01 00 00 00 00 00 00 01 00 00 00 00", kErrorArgument},
  };
  for (const auto& [entry, status] : entries) {
    Lists lists(&env);
    // The length claims more than the file has.
    EXPECT_EQ(lists.read(hexBytes("FF E1 01 00 " + kBigEndianStart + "00 03 01 0F 00 02 00 00 00 02 61 62 00 00 " +
                                  entry + " 01 10 00 02 00 00 00 02 63 00 00 00 00 00 00 00")),
              status)
        << entry;
    EXPECT_EQ(lists.contents(), (decltype(lists.contents()){{KAVRIN_IFD_0TH, 271, Type::kAscii, {'a', 'b', 0}},
                                                            {KAVRIN_IFD_0TH, 272, Type::kAscii, {'c', 0}}}));
    // In memory an offset counts from the marker: 4 + 6 + 8 + 2 bytes come before the entry, and 8
    // of its own before the value.
    EXPECT_EQ(lists[KAVRIN_IFD_0TH].entries[0].offset, 28u);
  }
}

TEST(Exif, ATextKeepsEveryLetterAndGetsItsTerminator) {
  CodecTestEnv env;
  Lists lists(&env);
  // Three letters in the value field, and five at the very end of the file.
  ASSERT_EQ(lists.read(hexBytes("FF E1 00 33 " + kBigEndianStart +
                                "00 02 01 0F 00 02 00 00 00 03 48 54 43 41 01 32 00 02 00 00 00 05 00 00 00 26 "
                                "00 00 00 00 32 30 31 35 3A")),
            kOk);
  // The fourth byte of the first value field, 0x41, is no part of the text and gives way to the
  // zero. The second text ends with the file, so its zero has no byte there.
  EXPECT_EQ(lists.contents(),
            (decltype(lists.contents()){{KAVRIN_IFD_0TH, 271, Type::kAscii, {'H', 'T', 'C', 0}},
                                        {KAVRIN_IFD_0TH, 306, Type::kAscii, Bytes{'2', '0', '1', '5', ':', 0}}}));
  EXPECT_EQ(lists[KAVRIN_IFD_0TH].entries[0].count, 4u);

  // So does one that is set.
  Lists set(&env);
  ASSERT_EQ(set.set(KAVRIN_IFD_GPS, Type::kAscii, 18, {'W', 'G', 'S'}), kOk);
  EXPECT_EQ(set[KAVRIN_IFD_GPS].entries[0].count, 4u);
  EXPECT_EQ(Bytes(set[KAVRIN_IFD_GPS].entries[0].values, set[KAVRIN_IFD_GPS].entries[0].values + 4),
            (Bytes{'W', 'G', 'S', 0}));
}

// Some writers give a link the type IFD of TIFF's later notes, a LONG by another name.
TEST(Exif, ALinkOfTypeIfdIsFollowed) {
  // Type 13 passes for a link; ABadEntryIsLeftOutAndTheRestIsRead has it refused for another tag.
  CodecTestEnv env;
  Lists lists(&env);
  ASSERT_EQ(lists.read(hexBytes("FF E1 00 34 " + kBigEndianStart +
                                "00 01 87 69 00 0D 00 00 00 01 00 00 00 1A 00 00 00 00 "
                                "00 01 90 00 00 07 00 00 00 04 30 32 33 30 00 00 00 00")),
            kOk);
  EXPECT_EQ(lists.contents(),
            (decltype(lists.contents()){{KAVRIN_IFD_EXIF, 0x9000, Type::kUndefined, {'0', '2', '3', '0'}}}));
  EXPECT_EQ(lists[KAVRIN_IFD_0TH].count, 0);
}

// Some writers put a link in another directory than its own: here the Interoperability one's in the 0th, and the GPS
// one's in the Exif directory.
TEST(Exif, ALinkIsFollowedFromAnyDirectoryReadBefore) {
  CodecTestEnv env;
  Lists lists(&env);
  // The 0th, Exif, Interoperability and GPS directories start at 8, 38, 56 and 74. An entry more
  // or less in one moves those behind it, and the offsets that lead to them must follow.
  ASSERT_EQ(lists.read(hexBytes("FF E1 00 64 " + kBigEndianStart +
                                "00 02 87 69 00 04 00 00 00 01 00 00 00 26 A0 05 00 04 00 00 00 01 00 00 00 38 "
                                "00 00 00 00 00 01 88 25 00 04 00 00 00 01 00 00 00 4A 00 00 00 00 "
                                "00 01 00 01 00 02 00 00 00 04 52 39 38 00 00 00 00 00 "
                                "00 01 00 00 00 01 00 00 00 04 02 03 00 00 00 00 00 00")),
            kOk);
  EXPECT_EQ(lists.contents(),
            (decltype(lists.contents()){{KAVRIN_IFD_INTEROPERABILITY, 1, Type::kAscii, {'R', '9', '8', 0}},
                                        {KAVRIN_IFD_GPS, 0, Type::kByte, {2, 3, 0, 0}}}));
  EXPECT_EQ(lists[KAVRIN_IFD_0TH].count + lists[KAVRIN_IFD_EXIF].count, 0);
}

// A directory is read once: a link back to one already read, or beyond the file, leads nowhere.
TEST(Exif, ALinkBackOrBeyondIsNotFollowed) {
  CodecTestEnv env;
  Lists lists(&env);
  // The 0th directory has the next one at its own offset, the GPS directory beyond the end, and the Exif directory at
  // 50, whose Interoperability directory would be the 0th.
  EXPECT_EQ(lists.read(hexBytes("FF E1 00 58 " + kBigEndianStart +
                                "00 03 01 0F 00 02 00 00 00 02 61 00 00 00 87 69 00 04 00 00 00 01 00 00 00 32 "
                                "88 25 00 04 00 00 00 01 00 00 10 00 00 00 00 08 "
                                "00 02 90 00 00 07 00 00 00 04 30 32 33 30 A0 05 00 04 00 00 00 01 00 00 00 08 "
                                "00 00 00 00")),
            kErrorData);
  // Had the links back been followed, tag 271 would turn up again in the Interoperability and 1st
  // directories. The read reports an error, yet the entries it could take stay.
  EXPECT_EQ(lists.contents(),
            (decltype(lists.contents()){{KAVRIN_IFD_0TH, 271, Type::kAscii, {'a', 0}},
                                        {KAVRIN_IFD_EXIF, 0x9000, Type::kUndefined, {'0', '2', '3', '0'}}}));
  for (const StillCodecIfd ifd : {KAVRIN_IFD_INTEROPERABILITY, KAVRIN_IFD_GPS, KAVRIN_IFD_1ST})
    EXPECT_EQ(lists[ifd].count, 0) << ifd;
}

TEST(Exif, RandomDamageStaysInsideTheSegment) {
  CodecTestEnv env;
  Random random;
  for (int round = 0; round < 500; ++round) {
    Lists written(&env), read(&env);
    fillAtRandom(written, random);
    Bytes segment = written.write(round % 2);
    // Damage starts at byte 14, behind the marker, the length, the byte order and the 42, so that
    // the read gets past these. Its status does not matter, only where the entries lie.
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
    // Counting down, the first size accepted is the largest. The 16-bit length field then holds
    // 65534, which with the marker makes 65536 bytes.
    Lists lists(&env);
    // The pointers that lead to the directory count too.
    size_t size = kMaxSegmentLength;
    while (lists.set(ifd, Type::kByte, 1, Bytes(size)) == kErrorArgument) --size;
    // The longest length that keeps every value on a word boundary is even.
    EXPECT_EQ(lists.write(true).size(), kMaxSegmentLength + 1) << ifd;
  }

  Lists lists(&env);
  const uint64_t value = 0;
  // The size, 0x20000001 * 8, wraps to 8 in 32 bits and would look like the one number that is
  // there.
  EXPECT_EQ(kvr_sqc_Exif_setEntry(lists, KAVRIN_IFD_0TH, Type::kDouble, 1, &value, 0x20000001), kErrorArgument);
  while (lists[KAVRIN_IFD_0TH].count < kIfdCapacity) ASSERT_EQ(lists.set(KAVRIN_IFD_0TH, Type::kByte, 1, {1}), kOk);
  const Bytes before = lists.write(true);
  // With the 0th directory full, a linked one takes nothing either, since the pointer that leads
  // to it would need room there.
  for (StillCodecIfd ifd = 0; ifd <= KAVRIN_IFD_GPS; ++ifd)
    EXPECT_EQ(lists.set(ifd, Type::kByte, 1, {1}), kErrorArgument);
  EXPECT_EQ(kvr_sqc_Exif_setReEntry(lists, KAVRIN_IFD_0TH, Type::kByte, 2, &value, 1), kErrorArgument);
  // Tag 2 needed a new entry, but tag 1 has one to replace, which works in a full directory. The
  // old byte lay inside its entry and the eight new ones lie outside, so the segment grows by 8.
  // After a failed allocation it keeps its size.
  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = kvr_sqc_Exif_setReEntry(lists, KAVRIN_IFD_0TH, Type::kDouble, 1, &value, 1);
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_EQ(lists.write(true).size(), before.size() + (status == kOk ? sizeof value : 0));
  });
}

}  // namespace
