// What the decoder offers beyond a job's needs: bit positions, the map, and coefficients.
#include "fixtures.h"
#include "jpeg/decoder/drawer.h"
#include "jpeg/map.h"
#include "support/memory_streams.h"
#include "support/random.h"
#include "support/test_env.h"

using namespace jpeg;

namespace {

// A decoder that stands before the first MCU.
struct Decoder : Scoped<kvr_sqc_JpegDec> {
  // The calls must come in this order, and each result is checked with EXPECT because the ASSERT
  // macros cannot be used in a constructor. The index may stay null for modes that use no map.
  Decoder(kvr_sqc_Env* heap, const Bytes& file, uint32_t modeBits = kModeWritePixels, kvr_sqc_JpegMap* index = nullptr)
      : Scoped(heap), input(file) {
    EXPECT_EQ(kvr_sqc_JpegDec_init(this, 16, 16), kOk);
    EXPECT_EQ(kvr_sqc_JpegDec_setMode(this, modeBits, index, 2), kOk);
    EXPECT_EQ(kvr_sqc_JpegDec_header(this, &input), kOk);
    EXPECT_EQ(kvr_sqc_JpegDec_moveToScanHead(this), kOk);
  }
  // The decoder is given this stream's address and goes on reading from it after construction, so
  // the stream lives beside it.
  BytesIn input;
};

TEST(BitReader, DropsWhatFollowsAPrefixAndKnowsItsPlace) {
  Random random;
  Bytes stuffed, plain;
  std::vector<uint32_t> places;
  // Three chunks of data make the reader refill several times, with prefixes and fill bytes
  // falling near the chunk ends by chance.
  while (plain.size() < 3 * kvr_sqc_JpegBitIStream::kChunkBytes) {
    // Taken before the byte is added, so places[i] is the offset in the stuffed data of plain byte
    // i. If plain FF 12 is stored as FF FF 00 12, the places are 0 and 3, and plain bit 9 lies at
    // stuffed bit 25.
    places.push_back(stuffed.size());
    stuffed.push_back(plain.emplace_back(random.chance(0.2) ? 0xFF : random.between(0, 254)));
    if (plain.back() != 0xFF) continue;
    stuffed.insert(stuffed.end(), random.chance(0.1) ? random.between(1, 9) : 0, 0xFF);
    stuffed.push_back(random.chance(0.5) ? 0 : kMarkerRst0);
  }
  BytesIn input(stuffed);
  kvr_sqc_JpegBitIStream reader{}, other{};
  // The readers share one input, so neither may depend on a position kept in the stream. The
  // statuses are joined with |, which works because kOk is zero.
  ASSERT_EQ(kvr_sqc_JpegBitIStream_open(&reader, &input) | kvr_sqc_JpegBitIStream_open(&other, &input), kOk);
  for (uint32_t bit = 0; bit < 8 * plain.size(); ++bit) {
    const uint32_t expected = plain[bit / 8] >> (7 - bit % 8) & 1;
    reserveBlock(reader);
    // 331 leaves 3 when divided by 8, so successive checks fall on bit offsets 0, 3, 6, 1, 4, 7, 2
    // and 5 within a byte.
    if (bit % 331 == 0) {
      ASSERT_EQ(kvr_sqc_JpegBitIStream_pos(&reader), 8 * places[bit / 8] + bit % 8);
      kvr_sqc_JpegBitIStream_setPos(&other, 8 * places[bit / 8] + bit % 8);
      // No reserveBlock comes before this, so setPos itself must leave at least one bit ready.
      ASSERT_EQ(takeBits(other, 1), expected);
      // After the swap the copy carries on as the main reader, which shows that a copy holds the
      // full state. The bit that `other` took is forgotten, and the line below reads it again.
      kvr_sqc_JpegBitIStream_copy(&other, &reader);
      std::swap(reader, other);
    }
    ASSERT_EQ(takeBits(reader, 1), expected) << bit;
  }
  EXPECT_FALSE(isOverrun(reader));
  // Past the end the reader must keep supplying zeros and report the overrun every time, however
  // long the caller goes on.
  for (int i = 0; i < 1000; ++i) {
    reserveBlock(reader);
    ASSERT_EQ(takeBits(reader, 16), 0u);
    ASSERT_TRUE(isOverrun(reader));
  }
}

TEST(RestartPoints, AreCountedOnlyWhenAllFit) {
  CodecTestEnv env(1 << 20);
  // The picture has 4 x 10 = 40 MCUs and restarts every two, which makes 20 stretches with 19
  // markers between them.
  Decoder decoder(&env, withFillBytes(makeJpeg(32, 80, "-sample 1x1 -restart 2B")));
  std::array<uint32_t, 20> points;
  for (const auto& [capacity, expected] : {std::pair(19, 0), {20, 20}}) {
    // Goes in as the capacity and comes out as the number of points. Too little room is no error:
    // 19 places for 20 points give a count of 0.
    int32_t count = capacity;
    EXPECT_EQ(kvr_sqc_JpegDec_scanRestartPoint(&decoder, points.data(), &count), kOk);
    EXPECT_EQ(count, expected);
  }
  // A point lies just after its marker, so the byte before it is the marker's code, which cycles
  // through eight values. Point 0 is skipped because no restart marker leads to it.
  for (int i = 1; i < 20; ++i) EXPECT_EQ(decoder.input.start[points[i] - 1], kMarkerRst0 + (i - 1) % 8);
}

TEST(Header, ACachedFileMayBeginWithAnotherByte) {
  CodecTestEnv env(1 << 20);
  Bytes file = makeJpeg(8, 8, "");
  Decoder decoder(&env, file);
  // Changed only after the constructor has read the header in its normal form.
  file[0] = 0xEE;
  BytesIn cached(file), again(file);
  EXPECT_EQ(kvr_sqc_JpegDec_headerCache(&decoder, &cached), kOk);
  // By now this decoder has read two headers, the constructor's and the cached one.
  EXPECT_EQ(decoder.appSegments.counts[0], 2u);
  EXPECT_EQ(kvr_sqc_JpegDec_header(&decoder, &again), kErrorData);
  // After a refused header the decoder must not go on to read pixels.
  EXPECT_EQ(kvr_sqc_JpegDec_readMCUScanline(&decoder, nullptr, {}), kErrorState);
}

TEST(Map, GivesAnyMcuInAnyOrder) {
  constexpr int32_t kWidth = 104, kHeight = 88;
  CodecTestEnv env(1 << 22);
  for (const auto& [name, file] : variantsOf(makeJpeg(kWidth, kHeight, "-quality 90"))) {
    SCOPED_TRACE(name);
    Scoped<kvr_sqc_JpegMap> map(&env);
    // `whole` is filled in one pass and serves as the standard; `pieced` is put together from
    // single MCUs.
    CodecTestImage whole(kWidth, kHeight, kFormatYuv444Yuv), pieced(kWidth, kHeight, kFormatYuv444Yuv);
    Decoder recorder(&env, file, kModeWritePixels | kModeRecordMap, &map);
    ASSERT_EQ(kvr_sqc_JpegDec_begin(&recorder, whole.format, 0, 0), kOk);
    ASSERT_EQ(kvr_sqc_JpegDec_read(&recorder, &whole, {}), kOk);
    // Recording a map does not allow random access, which takes a decoder in its own mode.
    EXPECT_EQ(kvr_sqc_JpegDec_readMCU(&recorder, &pieced, {}, 0, 0), kErrorState);

    // Must follow the complete read above, since that pass fills the map this decoder jumps by.
    Decoder reader(&env, file, kModeRandomAccess, &map);
    ASSERT_EQ(kvr_sqc_JpegDec_begin(&reader, whole.format, 0, 0), kOk);
    const int32_t columns = reader.frame.mcuColumns, count = columns * reader.frame.mcuRows;
    // Since 11 is prime, the walk meets each MCU exactly once unless count is a multiple of 11.
    // With 7 x 6 = 42 MCUs it goes 5, 16, 27, 38, 7 and so on; a change of picture size has to
    // keep this true.
    for (int32_t i = 0, mcu = 5; i < count; ++i, mcu = (mcu + 11) % count) {
      ASSERT_EQ(kvr_sqc_JpegDec_readMCU(&reader, &pieced, {}, mcu % columns, mcu / columns), kOk);
    }
    EXPECT_TRUE(pixelsOf(pieced) == pixelsOf(whole));

    const RectInt32 part{36, 34, 76, 64};
    CodecTestImage expected(40, 30, whole.format), read(40, 30, whole.format), drawn(40, 30, whole.format);
    kvr_sqc_Image_partialCopy(&expected, &whole, 0, 0, &part);
    // The negative origin moves picture pixel (36, 34) to the image's corner. Neither number is a
    // multiple of 8, so the first MCUs are cut on the left and at the top.
    ASSERT_EQ(kvr_sqc_JpegDec_readMCUs(&reader, &read, {-part.left, -part.top}, boundsOf(&read)), kOk);
    EXPECT_TRUE(pixelsOf(read) == pixelsOf(expected));

    Scoped<kvr_sqc_JpegDrawer> drawer(&env);
    // The same shift for the drawer, at a scale of one, with both numbers in Q15.
    const Placement placement{{kQ15One, -part.left * kQ15One}, {kQ15One, -part.top * kQ15One}};
    ASSERT_EQ(kvr_sqc_JpegDrawer_init(&drawer, whole.format, kWidth, kImageAlignNone), kOk);
    // The drawer works in portions, so run is repeated until progress reaches kQ15One. The ASSERT
    // leaves the test on an error and so prevents an endless loop.
    ASSERT_EQ(kvr_sqc_JpegDrawer_begin(&drawer, {40, 30}, &reader, placement, boundsOf(&drawn)), kOk);
    while (drawer.progress < kQ15One) ASSERT_EQ(kvr_sqc_JpegDrawer_run(&drawer, &drawn), kOk);
    EXPECT_TRUE(pixelsOf(drawn) == pixelsOf(expected));
  }
}

// Where each scan's entropy-coded data begins and ends. A byte there that neither is nor follows a prefix can take any
// other value without making or losing a marker.
std::vector<std::pair<size_t, size_t>> scanDataOf(const Bytes& file) {
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t at = findMarker(file, kMarkerSos); at < file.size(); at = findMarker(file, kMarkerSos, at + 2)) {
    // The header's length is big-endian and counts its own two bytes: with 00 0C the data starts
    // at at + 14.
    const size_t start = at + 2 + (file[at + 2] << 8 | file[at + 3]);
    size_t end = start;
    // FF 00 is a stuffed data byte and a restart marker belongs to the data, so neither ends the
    // stretch.
    while (end + 1 < file.size() && !(file[end] == kMarkerPrefix && file[end + 1] != 0 && !isRestart(file[end + 1])))
      ++end;
    stretches.emplace_back(start, end);
  }
  return stretches;
}

// A plain decode keeps the upper blocks that the lower cursors decode on their way, and a recording one decodes them
// again with the upper cursors. Both must give the same pixels, also where a scan fails part way through a row.
TEST(Map, RecordingOneChangesNoPixelEvenInDamage) {
  constexpr int32_t kWidth = 120, kHeight = 72;
  CodecTestEnv env(1 << 22);
  Random random(3);
  const Bytes picture = makeJpeg(kWidth, kHeight, "-quality 95");
  const std::map<std::string, Bytes> files{
      {"progressive", runJpegTool("jpegtran -progressive", picture)},
      {"progressive, restarts", runJpegTool("jpegtran -progressive -restart 2", picture)},
      {"AC before the DC's refinement", rescanned(picture,
                                                  "0 1 2: 0-0, 0, 1; 0: 1-9, 0, 1; 0: 10-63, 0, 0; 1: 1-63, 0, 0;"
                                                  "2: 1-63, 0, 0; 0: 1-9, 1, 0; 0 1 2: 0-0, 1, 0;")},
      {"the luma's DC alone", rescanned(picture,
                                        "0: 0-0, 0, 1; 1 2: 0-0, 0, 0; 0: 1-63, 0, 0; 1: 1-63, 0, 0;"
                                        "2: 1-63, 0, 0; 0: 0-0, 1, 0;")},
  };
  const auto decode = [&](const Bytes& file, uint32_t mode) {
    Scoped<kvr_sqc_JpegMap> map(&env);
    Decoder decoder(&env, file, mode, &map);
    CodecTestImage image(kWidth, kHeight, kFormatYuv444Yuv);
    EXPECT_EQ(kvr_sqc_JpegDec_begin(&decoder, image.format, 0, 0), kOk);
    // Damage must not turn into an error status; the decoder still has to deliver an image.
    EXPECT_EQ(kvr_sqc_JpegDec_read(&decoder, &image, {}), kOk);
    return pixelsOf(image);
  };
  for (const auto& [name, file] : files) {
    // Found once in the intact file. The offsets hold for each damaged copy, because damage
    // replaces bytes without moving any.
    const std::vector<std::pair<size_t, size_t>> data = scanDataOf(file);
    for (int round = 0; round < 30; ++round) {
      Bytes damaged = file;
      // Round 0 leaves the file intact, rounds 1 and 2 make one and two attempts, and later rounds
      // make three.
      for (int i = 0; i < std::min(round, 3); ++i) {
        // Scans are drawn with equal chance, so the short ones are hit as often as the long ones.
        const auto [start, end] = data[random.between(0, data.size() - 1)];
        const size_t at = random.between(start + 1, end - 1);
        if (damaged[at - 1] != kMarkerPrefix && damaged[at] != kMarkerPrefix)
          damaged[at] = static_cast<uint8_t>(random.between(0, kMarkerPrefix - 1));
      }
      EXPECT_TRUE(decode(damaged, kModeWritePixels) == decode(damaged, kModeWritePixels | kModeRecordMap))
          << name << " " << round;
    }
  }
}

// All three components of a 4:2:0 picture of so many MCUs, one after the other.
Bytes coefficientsOf(const Bytes& file, PointInt32 mcus, uint32_t rotation) {
  CodecTestEnv env(1 << 20);
  Decoder decoder(&env, file);
  // Each image row holds one row of blocks, with 64 values per block. For 2 x 3 MCUs the luma is
  // 256 values by 6 rows, and the two chroma components share one image of 128 by 6.
  const CodecTestImage luma(2 * mcus.x * kBlockSize, 2 * mcus.y, kFormatInt32);
  const CodecTestImage chroma(mcus.x * kBlockSize, 2 * mcus.y, kFormatInt32);
  kvr_sqc_Image images[] = {luma, chroma, chroma};
  // The third component is written to the lower half of the chroma image, so it lands behind the
  // second.
  images[2].plane[0] = rowOf(&chroma, mcus.y);
  EXPECT_EQ(kvr_sqc_JpegDec_begin(&decoder, kFormatNone, 0, rotation), kOk);
  // One value too many in width must be refused without using up input, as the same decoder then
  // has to read everything correctly.
  ++images[1].width;
  EXPECT_EQ(kvr_sqc_JpegDec_readDCTCoeff(&decoder, images, {}), kErrorArgument);
  --images[1].width;
  EXPECT_EQ(kvr_sqc_JpegDec_readDCTCoeff(&decoder, images, {}), kOk);
  Bytes bytes = pixelsOf(luma);
  std::ranges::copy(pixelsOf(chroma), std::back_inserter(bytes));
  return bytes;
}

TEST(Coefficients, TurnAsJpegtranTurnsThem) {
  const Bytes file = makeJpeg(48, 32, "-quality 90 -progressive");
  for (const uint32_t turns : {1, 2, 3}) {
    // An odd number of quarter turns swaps the 3 x 2 MCUs of this picture. Its sides are whole
    // MCUs, so jpegtran has no partial edge blocks that it cannot turn.
    const PointInt32 mcus = turns % 2 ? PointInt32{2, 3} : PointInt32{3, 2};
    // jpegtran turns clockwise, so one turn of the decoder, compared here with 270 degrees, is a
    // quarter turn anticlockwise.
    const Bytes turned = runJpegTool("jpegtran -rotate " + std::to_string(360 - 90 * turns), file);
    EXPECT_TRUE(coefficientsOf(file, mcus, turns) == coefficientsOf(turned, mcus, 0)) << turns;
  }
}

}  // namespace
