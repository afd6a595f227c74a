// Files that are damaged, cut short or hostile, and a heap that runs out.
#include "fixtures.h"
#include "support/failing_allocation.h"

using namespace jpeg;

namespace {

// At the 2x2 sampling of the plain test file an MCU covers 16 x 16 pixels, so the picture is four
// rows of four MCUs.
constexpr int32_t kSide = 64;

LibraryStatus statusOf(DecodingCodec& codec, const Bytes& file) {
  return codec.decode(file, CodecTestImage(kSide, kSide, kFormatYvu420Semiplanar));
}

// Overwrites bytes in place, so the file keeps its length. The offset counts from the marker's
// 0xFF: 1 is the marker code, 2 and 3 are the segment's length, and 4 is the first byte of its
// contents. The new bytes must fit before the end of the file, as nothing checks that here.
Bytes patched(Bytes file, uint8_t marker, size_t offset, const Bytes& bytes) {
  std::ranges::copy(bytes, file.begin() + findMarker(file, marker) + offset);
  return file;
}

// Every copy goes in at the same position, so the copies end up in a row ahead of what stood
// there.
Bytes inserted(Bytes file, size_t position, const Bytes& bytes, int times = 1) {
  while (times-- > 0) file.insert(file.begin() + position, bytes.begin(), bytes.end());
  return file;
}

// A whole DHT segment that defines table 3 without any codes. Its length of 19 covers the two
// length bytes, the table's number and the 16 code counts, which are inserted at position 5, the
// end of the list.
const Bytes kEmptyHuffmanTable = inserted({0xFF, kMarkerDht, 0, 19, 3}, 5, {0}, 16);

// An APP14 segment that names a colour transform: 0 for none, 1 for YCbCr.
Bytes withTransform(const Bytes& file, uint8_t transform) {
  // Position 2 is directly after the SOI marker. The length of 14 is made up of 2 length bytes, 5
  // letters and 7 more bytes, the last being the transform.
  return inserted(file, 2, {0xFF, kMarkerApp14, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
}

// Renaming the segment to a comment hides the JFIF header from the decoder without moving any
// other byte.
Bytes withoutJfif(const Bytes& file) { return patched(file, kMarkerApp0, 1, {kMarkerCom}); }

// Separate scans of components that all name table 0, which is redefined once the luma is done.
Bytes withReusedQuantisationTable(const Bytes& file) {
  // Marker 2, length 2, table number 1 and 64 entries make 69 bytes.
  constexpr size_t kSegmentSize = 69;
  // Offset 15 is the second component's table number. The four bytes run on through the third
  // component's id, sampling and table, so both chroma components now name table 0.
  const Bytes separate = patched(rescanned(file, "0; 1; 2;"), kMarkerSof0, 15, {0, 3, 0x11, 0});
  const auto chromaSegment = separate.begin() + findMarker(separate, kMarkerDqt) + kSegmentSize;
  // The copy of the chroma table goes in before the second SOS, renumbered from 1 to 0. A decoder
  // that looked up the tables only once, before the first scan or after the last, would give one
  // of the components the wrong one.
  return inserted(separate, findMarker(separate, kMarkerSos, findMarker(separate, kMarkerSos) + 1),
                  patched({chromaSegment, chromaSegment + kSegmentSize}, kMarkerDqt, 4, {0}));
}

TEST(Damage, BadHeadersAreRefused) {
  const Bytes file = makeJpeg(kSide, kSide, "");
  // In SOF0, offset 4 is the precision, 5 the height and 9 the component count; from 10 on each
  // component has an id, a sampling byte and a table number. Some cases sit just past a limit that
  // the next test meets: 1024 bytes before the start against 1023, and 13 tables added to the
  // file's own four, 17 in all, against 16.
  const std::pair<const char*, Bytes> cases[] = {
      {"start too late", inserted(file, 0, {0}, 1024)},
      {"comment without a length", {0xFF, kMarkerSoi, 0xFF, kMarkerCom}},
      {"lossless", patched(file, kMarkerSof0, 1, {0xC3})},
      {"arithmetic", patched(file, kMarkerSof0, 1, {0xC9})},
      {"12 bits", patched(file, kMarkerSof0, 4, {12})},
      {"no height", patched(file, kMarkerSof0, 5, {0, 0})},
      {"four components", patched(file, kMarkerSof0, 9, {4})},
      {"RGB components", withTransform(withoutJfif(file), 0)},
      {"ids 3 2 3", patched(file, kMarkerSof0, 10, {3})},
      {"ids 0 2 3", patched(file, kMarkerSof0, 10, {0})},
      {"id 4", patched(file, kMarkerSof0, 10, {4})},
      {"3 x 1 luma", patched(file, kMarkerSof0, 11, {0x31})},
      {"4 x 2 luma", patched(file, kMarkerSof0, 11, {0x42})},
      {"frame names table 4", patched(file, kMarkerSof0, 12, {4})},
      {"missing quantisation table", patched(file, kMarkerSof0, 18, {2})},
      {"quantisation table 4", patched(file, kMarkerDqt, 4, {4})},
      {"too many codes", patched(file, kMarkerDht, 5, {255, 255})},
      {"17 Huffman tables", inserted(file, 2, kEmptyHuffmanTable, 13)},
      {"long restart segment", inserted(file, 2, {0xFF, kMarkerDri, 0, 6, 0, 0, 0, 0})},
      {"no scan", patched(file, kMarkerSos, 1, {kMarkerEoi})},
      {"scan's length", patched(file, kMarkerSos, 3, {13})},
      {"scan of a stranger", patched(file, kMarkerSos, 5, {0})},
      {"missing Huffman table", patched(file, kMarkerSos, 6, {0x02})},
      {"tall luma in separate scans", rescanned(makeJpeg(kSide, kSide, "-sample 1x4"), "0; 1; 2;")},
      {"tall progressive chroma", makeJpeg(kSide, kSide, "-sample 2x2,1x2,1x1 -progressive")},
  };
  DecodingCodec codec;
  // One codec reads all the files, so a refusal must not upset the decoding that follows.
  for (const auto& [name, bad] : cases) EXPECT_EQ(statusOf(codec, bad), kErrorData) << name;
}

TEST(Damage, HarmlessOdditiesChangeNothing) {
  const Bytes file = makeJpeg(kSide, kSide, "");
  // Frame and scan header must agree on the ids, so both are changed from 1, 2, 3 to 0, 1, 2. The
  // bytes between the ids repeat the sampling and table numbers.
  const Bytes renumbered =
      patched(patched(file, kMarkerSof0, 10, {0, 0x22, 0, 1, 0x11, 1, 2}), kMarkerSos, 5, {0, 0, 1, 0x11, 2});
  // The JFIF header outweighs a transform of 0, which without that header makes the file RGB and
  // gets it refused in the test above.
  const std::pair<const char*, Bytes> cases[] = {
      {"late start", inserted(file, 0, {0}, 1023)},
      {"extended sequential", patched(file, kMarkerSof0, 1, {kMarkerSof1})},
      {"ids from 0", renumbered},
      {"16 Huffman tables", inserted(file, 2, kEmptyHuffmanTable, 12)},
      {"200 APP segments", inserted(file, 2, {0xFF, kMarkerApp1, 0, 3, 0xFF}, 200)},
      {"marked as YCbCr", withTransform(withoutJfif(file), 1)},
      {"JFIF marked as RGB", withTransform(file, 0)},
      {"a quantisation table for each scan", withReusedQuantisationTable(file)},
      {"no end marker", Bytes(file.begin(), file.end() - 2)},
  };
  DecodingCodec codec;
  // Comparing in RGB makes a wrongly chosen colour transform visible, which luma alone would not.
  const Bytes expected = pixelsOf(decoded(codec, file, kSide, kSide, kFormatRgb888));
  for (const auto& [name, odd] : cases) {
    EXPECT_TRUE(pixelsOf(decoded(codec, odd, kSide, kSide, kFormatRgb888)) == expected) << name;
  }
}

TEST(Damage, ACutHeaderFailsAndCutDataTurnsGrey) {
  DecodingCodec codec;
  for (const std::string options : {"", "-restart 1"}) {
    const Bytes file = makeJpeg(kSide, kSide, options);
    // For three components the SOS segment takes 14 bytes: marker 2, length 2, count 1, two for
    // each component and 3 at the end. The compressed data starts right after it.
    const size_t dataStart = findMarker(file, kMarkerSos) + 14;
    for (size_t size = 1; size <= dataStart; ++size) {
      // A complete header is enough for success, even with no data behind it; one byte less is an
      // error.
      ASSERT_EQ(statusOf(codec, Bytes(file.begin(), file.begin() + size)), size < dataStart ? kErrorData : kOk) << size;
    }
    const Bytes half(file.begin(), file.begin() + (dataStart + file.size()) / 2);
    const Bytes whole = pixelsOf(decoded(codec, file, kSide, kSide, kFormatUint8));
    const Bytes cut = pixelsOf(decoded(codec, half, kSide, kSide, kFormatUint8));
    // The cut lies halfway through the data. The first 16 lines, one row of MCUs, come before it
    // and must be exact, while the last 16 come after it and must be mid-grey.
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + 16 * kSide, whole.begin()));
    EXPECT_EQ(std::count(cut.end() - 16 * kSide, cut.end(), 128), 16 * kSide);
  }
}

TEST(Damage, ADcCategoryBeyond15EndsTheScan) {
  DecodingCodec codec;
  // The symbols of the first Huffman table start at offset 21, after marker, length, table number
  // and 16 counts. All 12 become 200, so whichever DC code is read, its category is out of range.
  const Bytes file = patched(makeJpeg(kSide, kSide, ""), kMarkerDht, 21, Bytes(12, 200));
  const Bytes luma = pixelsOf(decoded(codec, file, kSide, kSide, kFormatUint8));
  // The scan ends within the first row of MCUs, which is left unchecked; the 48 lines below it
  // must be grey.
  EXPECT_EQ(std::count(luma.begin() + 16 * kSide, luma.end(), 128), (kSide - 16) * kSide);
}

TEST(Damage, MissingScansLeaveACoarserPicture) {
  DecodingCodec codec;
  const Bytes file = makeJpeg(kSide, kSide, "-progressive");
  const CodecTestImage whole = decoded(codec, file, kSide, kSide, kFormatUint8);
  const CodecTestImage cut = decoded(codec, {file.begin(), file.end() - 60}, kSide, kSide, kFormatUint8);
  // Counts the pixels that differ by at least this many levels, as the predicate holds for those
  // that are closer.
  const auto pixelsOffBy = [&](int levels) {
    return countFailures(kSide, kSide, [&](int x, int y) { return std::abs(whole.at(x, y) - cut.at(x, y)) < levels; });
  };
  constexpr int kMcuPixels = 16 * 16;  // The one in which the data ends may hold anything.
  // The first check proves that the cut has removed something visible, without which the second
  // would mean nothing.
  EXPECT_GT(pixelsOffBy(1), kMcuPixels);
  EXPECT_LE(pixelsOffBy(30), kMcuPixels);

  Bytes lumaOnly = rescanned(file, "0; 1; 2;");
  // Cut before the second SOS, the file keeps the luma scan and what follows it. The copy with an
  // end marker has to be made before the next resize, which takes lumaOnly back to the first DHT
  // after the luma scan's header, so that it simply stops.
  lumaOnly.resize(findMarker(lumaOnly, kMarkerSos, findMarker(lumaOnly, kMarkerSos) + 1));
  const Bytes endsEarly = inserted(lumaOnly, lumaOnly.size(), {0xFF, kMarkerEoi});
  lumaOnly.resize(findMarker(lumaOnly, kMarkerDht, findMarker(lumaOnly, kMarkerSos)));
  for (const Bytes& each : {endsEarly, lumaOnly}) {
    const CodecTestImage image = decoded(codec, each, kSide, kSide, kFormatYuv420Planar);
    // Plane 2 is a chroma plane of half the size, and without a scan of its own it must be neutral
    // throughout.
    EXPECT_EQ(countFailures(kSide / 2, kSide / 2, [&](int x, int y) { return image.at(x, y, 2) == 128; }), 0);
  }
}

TEST(Damage, RandomDamageNeverEscapesTheImage) {
  DecodingCodec codec;
  Random random;
  for (const auto& [name, file] : variantsOf(makeJpeg(40, 40, ""))) {
    for (int round = 0; round < 40; ++round) {
      Bytes damaged = file;
      // Damage starts at the first DHT, behind the frame header, so the size of the picture
      // survives and the decoder gets as far as drawing.
      const auto afterSize = static_cast<int32_t>(findMarker(file, kMarkerDht));
      for (int i = 0; i < 3; ++i) damaged[random.between(afterSize, file.size() - 1)] = random.between(0, 255);
      const CodecTestImage image(random.between(1, 60), random.between(1, 60),
                                 ImageFormat(random.between(kFormatRgb565, kFormatYuv444Yuv)), 3);
      const auto pick = [&](int32_t largest) { return static_cast<uint32_t>(random.between(0, largest)); };
      const LibraryStatus status =
          codec.decode(damaged, image, {{pick(2), pick(3), pick(1), pick(255), pick(255), pick(255)}});
      // Either status will do, whatever was hit; what counts is that the decoder returns and the
      // bytes around the image are unchanged.
      ASSERT_TRUE(status == kOk || status == kErrorData) << name << " " << round;
      ASSERT_TRUE(image.paddingIsUntouched());
    }
  }
}

TEST(Damage, EveryFailedAllocationIsReported) {
  const Bytes file = makeJpeg(kSide, kSide, "-restart 1");
  const TemporaryFolder folder;
  writeFile(folder / "a.jpg", file);
  DecodingCodec codec;
  for (const DecodeSettings& settings : {DecodeSettings{}, {.path = folder / "a.jpg"}, {{.rotation = 1}}}) {
    const Bytes expected = pixelsOf(decoded(codec, file, kSide, kSide, kFormatRgb888, settings));
    failEachAllocation([&](const FailingAllocation& failure) {
      const CodecTestImage image(kSide, kSide, kFormatRgb888);
      const LibraryStatus status = codec.decode(file, image, settings);
      // When the failure was not reached, the decoding must succeed with the usual pixels, on the
      // same codec that has been through the failures before.
      EXPECT_TRUE(failure.reached() ? status == kErrorMemory : status == kOk && pixelsOf(image) == expected)
          << std::hex << status;
    });
  }
}

}  // namespace
