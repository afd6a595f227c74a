/*
 * Tests the map that tells which bytes of a JPEG a rectangle needs. Two tests read kFile, whole,
 * altered or cut short, and check the numbers, the statuses and what a failed read leaves in the
 * map. The last builds a map as an encoder does, MCU by MCU, and asks it for ranges.
 */
#include "jpeg/map.h"

#include "support/memory_streams.h"
#include "support/test_env.h"

namespace {

// Two groups of two scans, whose numbers need every width.
const Bytes kFile = hexBytes(
    "4A 50 4D 31 00 00 00 20 00 00 00 10 10 10 03 00 00 00 02 00 00 02 58 00 00 03 00 00 00 00 01 "
    "FF FF 00 00 FF FF 80 00 80 80 80 00 FF FF 63 C0 81 FF FE FF 00 FF "
    "00 01 80 FF 80 00 7F 00 02 FF FF FF 00 00 FF FF");

TEST(MapFile, NumbersTakeTheNarrowestFormThatHoldsThem) {
  CodecTestEnv env;
  Scoped<kvr_sqc_JpegMap> map(&env);
  BytesIn in(kFile);
  ASSERT_EQ(kvr_sqc_JpegMap_read(&map, &in), kOk);
  ASSERT_EQ(map.groupCount, 2);
  EXPECT_EQ(kvr_sqc_JpegMap_scanPos(&map, 0), 600u);
  EXPECT_EQ(kvr_sqc_JpegMap_scanPos(&map, 2), kNoScanPosition);
  const auto &first = map.groups[0], &second = map.groups[1];
  // Values at the edges of the widths: -127 fits a signed byte, 128 just does not, and -40000 is
  // beyond 16 bits.
  EXPECT_EQ(first.dcPredictors, (std::array{128, -40000, -127}));
  EXPECT_EQ(second.dcPredictors, (std::array{0, -40000, 0}));
  EXPECT_EQ((std::array{first.bitPositions[0], first.bitPositions[1], second.bitPositions[0], second.bitPositions[1]}),
            (std::array{65535u, 65534u, 65536u, 65536u}));
  EXPECT_EQ(std::pair(first.runStates[1], second.runStates[1]), std::pair(255u, 65535u));

  // The second stream lacks room for the last byte, which must fail the write and not shorten the
  // file unnoticed.
  BytesOut out(&env), full(&env, kFile.size() - 1);
  EXPECT_EQ(kvr_sqc_JpegMap_write(&map, &out), kOk);
  EXPECT_EQ(out.written(), kFile);
  EXPECT_EQ(kvr_sqc_JpegMap_write(&map, &full), kErrorData);

  // With several scans, any rectangle needs all from the earliest on.
  uint32_t start, end;
  // The rectangle covers only the second MCU, yet the start comes from the first group's second
  // scan: bit 65534 lies in byte 8191.
  ASSERT_EQ(kvr_sqc_JpegMap_getPosition(&map, {16, 0, 32, 16}, &start, &end), kOk);
  EXPECT_EQ(std::pair(start, end), std::pair(65534u / 8, kEndOfJpeg));

  kvr_sqc_JpegMap_setOffsetForEnc(&map, 50);
  in.close(&in);
  ASSERT_EQ(kvr_sqc_JpegMap_read(&map, &in), kOk);
  // The offset outlasts the second read and is added to the file's 600.
  EXPECT_EQ(kvr_sqc_JpegMap_scanPos(&map, 0), 650u);
}

TEST(MapFile, ADamagedFileIsRefused) {
  CodecTestEnv env;
  Scoped<kvr_sqc_JpegMap> map(&env);
  const auto read = [&map](const Bytes& file) {
    BytesIn in(file);
    return kvr_sqc_JpegMap_read(&map, &in);
  };
  const auto with = [](size_t index, uint8_t value) {
    Bytes file = kFile;
    file[index] = value;
    return file;
  };
  ASSERT_EQ(read(kFile), kOk);
  EXPECT_EQ(read(with(3, '2')), kErrorArgument);
  // A wrong signature leaves the map as it was, whereas the damage below empties it.
  EXPECT_EQ(map.groupCount, 2);

  // No MCU width, four components, a negative count of scans, and no group size.
  for (const Bytes& file : {with(12, 0), with(14, 4), with(15, 0x80), with(30, 0)}) EXPECT_EQ(read(file), kErrorData);
  for (size_t size = 4; size < kFile.size(); ++size) EXPECT_EQ(read({kFile.begin(), kFile.begin() + size}), kErrorData);
  EXPECT_EQ(map.groupCount, 0);
  EXPECT_EQ(kvr_sqc_JpegMap_allocMCUGroup(&map, 16), kErrorState);
}

TEST(Map, ARectangleNeedsTheBytesOfItsGroups) {
  CodecTestEnv env;
  Scoped<kvr_sqc_JpegMap> map(&env);
  kvr_sqc_JpegMap_init(&map, 80, 80, 8, 8, 1);
  ASSERT_EQ(kvr_sqc_JpegMap_allocScanPos(&map, 1) | kvr_sqc_JpegMap_addScanPos(&map, 0), kOk);
  // The picture has 10 x 10 MCUs, so there are 25 groups, and group n starts at byte 4n.
  ASSERT_EQ(kvr_sqc_JpegMap_allocMCUGroup(&map, 4), kOk);
  kvr_sqc_JpegMap_begin(&map, nullptr);
  // A byte for each MCU, and more MCUs than the map has room for.
  for (uint32_t mcu = 0; mcu < 110; ++mcu) kvr_sqc_JpegMap_saveState4Enc(&map, 8 * mcu, {}, nullptr);

  const auto range = [&map](const RectInt32& rect) {
    std::pair<uint32_t, uint32_t> bytes;
    EXPECT_EQ(kvr_sqc_JpegMap_getPosition(&map, rect, &bytes.first, &bytes.second), kOk);
    return bytes;
  };
  // The first MCU needed is number 13, in row 1 and column 3; its group begins with MCU 12, hence
  // byte 12. The end is a group's boundary too, beyond the last MCU needed, number 24.
  EXPECT_EQ(range({24, 8, 33, 20}), std::pair(12u, 40u));
  EXPECT_EQ(range({-50, -50, 80, 80}), std::pair(0u, kEndOfJpeg));
  // Even a rectangle below the picture gets the last group, which starts at MCU 96. The ten MCUs
  // too many have added none after it.
  EXPECT_EQ(range({0, 9000, 80, INT32_MAX}), std::pair(96u, kEndOfJpeg));
}

}  // namespace
