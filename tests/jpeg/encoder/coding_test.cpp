/*
 * Checks the encoder from its parts up to whole files. The forward transform is measured against a
 * floating-point cosine sum, and the quantisation tables and the bit writer against worked values.
 * Complete encodes are then read back by jpegtran, by the decoder or byte by byte. Those tests
 * share a fixture in which the encoder writes to `out`, whose bytes become the decoder's input, so
 * an encode that is to be decoded has to be ended first.
 */
#include <cmath>

#include "jpeg/decoder/decoder.h"
#include "jpeg/encoder/encoder.h"
#include "jpeg/map.h"
#include "support/decoding.h"
#include "support/memory_streams.h"
#include "support/test_env.h"

using namespace jpeg;

namespace {

// The factors make the transform orthonormal: two zero frequencies multiply to 1/8, so a flat
// block of value v has a DC of 8 * v.
double basis(int frequency, int position) {
  return std::cos((2 * position + 1) * frequency * kPi / 16) / (frequency ? 2 : std::sqrt(8));
}

CoefficientBlock transformed(const SampleBlock& samples, uint32_t quality) {
  CoefficientBlock block;
  kvr_sqc_JpegEncFunc_forwardDCT_SIMD(&block, samples.data(), divisorsOf(quantisationTable(false, quality)));
  return block;
}

TEST(ForwardDct, IsTheTrueTransformRoundedWithoutBias) {
  Random random;
  const QuantisationTable steps = quantisationTable(false, 242);
  double bias = 0;
  for (int round = 0; round < 256; ++round) {
    // First the blocks that drive each coefficient to either end of its range, then noise.
    SampleBlock samples;
    for (int index = 0; index < kBlockSize; ++index) {
      // Rounds 0 to 63 make a sample bright where the product of two cosines is positive, which
      // drives that coefficient to its maximum. Rounds 64 to 127 swap bright and dark for the
      // minimum.
      const bool isBright = (basis(round / 8 % 8, index % 8) * basis(round % 8, index / 8) > 0) == (round < 64);
      samples[index] = round < 128 ? 255 * isBright : random.between(0, 255);
    }
    const CoefficientBlock block = transformed(samples, 242);
    for (int position = 0; position < kBlockSize; ++position) {
      double exact = 0;
      // Coefficients are stored transposed: position / 8 is the horizontal frequency and position
      // % 8 the vertical one.
      for (int index = 0; index < kBlockSize; ++index)
        exact += (samples[index] - 128) * basis(position / 8, index % 8) * basis(position % 8, index / 8);
      ASSERT_NEAR(block[position], exact / steps[position], 0.8) << round << " at " << position;
      // Signed errors are averaged over all 256 * 64 coefficients, so a rounding that leans to one
      // side shows here even though each value is within its limit.
      bias += (block[position] - exact / steps[position]) / (256 * kBlockSize);
    }
  }
  EXPECT_NEAR(bias, 0, 0.02);
}

TEST(ForwardDct, TiesGoTowardsZero) {
  // Level 255 gives a DC of 127 * 8 = 1016, which is 63.5 steps of 16 and becomes 63; level 1
  // mirrors it. Level 0 gives exactly -64. The other coefficients must be 0.
  for (const auto& [level, dc] : {std::pair(255, 63), {1, -63}, {128, 0}, {0, -64}}) {
    SampleBlock flat;
    flat.fill(level);
    EXPECT_EQ(transformed(flat, kBaseQuality), CoefficientBlock{static_cast<int16_t>(dc)});
  }
}

TEST(Quantisation, TablesFollowTheQuality) {
  const auto at = [](bool isChroma, uint32_t quality, int k) {
    // The argument k counts in zigzag order, while the table is stored transposed.
    return quantisationTable(isChroma, quality)[kTransposedZigzag[k]];
  };
  for (const auto& [k, luma, chroma] : {std::tuple(0, 16, 17),
                                        {2, 12, 18},
                                        {4, 14, 21},
                                        {11, 24, 66},
                                        {42, 92, 99},
                                        {43, 109, 109},
                                        {54, 112, 121},
                                        {57, 121, 121},
                                        {63, 192, 192}}) {
    EXPECT_EQ(at(false, 128, k), luma) << k;
    EXPECT_EQ(at(true, 128, k), chroma) << k;
    // Half the base quality doubles the steps, but no step exceeds 255: 192 becomes 255, not 384.
    EXPECT_EQ(at(false, 64, k), std::min(2 * luma, 255));
    // Here the division truncates: 17 * 254 / 256 gives 16.
    EXPECT_EQ(at(true, 129, k), chroma * 254 / 256);
    EXPECT_EQ(at(false, 0, k), 255);
    EXPECT_EQ(at(true, 256, k), 1);
  }
}

TEST(BitWriter, StuffsPadsAndKnowsItsPlace) {
  CodecTestEnv env;
  BytesOut out(&env);
  Scoped<kvr_sqc_JpegBitOStream> bits(&env);
  kvr_sqc_OStream_write8(&out, 7);
  kvr_sqc_JpegBitOStream_open(&bits, &out);
  // Eleven bits, 11111111 101. The first eight make an FF, which gets a stuffed 00 behind it, and
  // three bits are left over.
  bits.cursor.append(0x7FD, 11);
  // The position counts the byte written before opening and the stuffed 00: three whole bytes and
  // three bits.
  EXPECT_EQ(kvr_sqc_JpegBitOStream_pos(&bits), 3 * 8 + 3u);
  // Pads with ones, so 101 becomes BF. The second call finds a whole number of bytes and adds
  // nothing.
  kvr_sqc_JpegBitOStream_fill_code(&bits);
  kvr_sqc_JpegBitOStream_fill_code(&bits);
  bits.cursor.append(1, 1);
  // Closing pads the single 1 to FF, which has to be stuffed as well.
  EXPECT_EQ(kvr_sqc_JpegBitOStream_close(&bits), kOk);
  EXPECT_EQ(out.written(), hexBytes("07 FF 00 BF FF 00"));
}

struct Encoder : testing::Test {
  void begin(const EncoderSettings& settings, kvr_sqc_JpegMap* map = nullptr) {
    ASSERT_EQ(kvr_sqc_JpegEnc_init(&encoder), kOk);
    ASSERT_EQ(kvr_sqc_JpegEnc_begin(&encoder, settings), kOk);
    ASSERT_EQ(kvr_sqc_JpegEnc_header(&encoder, &out, map), kOk);
  }

  // The stream is read again by later calls, so it has to outlive the decoding.
  void beginDecode(kvr_sqc_IStream* in, ImageFormat format, uint32_t mode = kModeWritePixels,
                   kvr_sqc_JpegMap* map = nullptr) {
    ASSERT_EQ(kvr_sqc_JpegDec_init(&decoder, 4, 1), kOk);
    ASSERT_EQ(kvr_sqc_JpegDec_setMode(&decoder, mode, map, 16), kOk);
    ASSERT_EQ(kvr_sqc_JpegDec_header(&decoder, in), kOk);
    ASSERT_EQ(kvr_sqc_JpegDec_moveToScanHead(&decoder), kOk);
    ASSERT_EQ(kvr_sqc_JpegDec_begin(&decoder, format, 0, 0), kOk);
  }

  // Declared first because the members below take its address, and so destroyed last.
  CodecTestEnv env;
  BytesOut out{&env, 1 << 20};
  Scoped<kvr_sqc_JpegEnc> encoder{&env};
  Scoped<kvr_sqc_JpegDec> decoder{&env};
  Random random;
};

TEST_F(Encoder, AnyCoefficientsAreCodedAsJpegtranCodesThem) {
  constexpr int kColumns = 20, kRows = 12;
  std::array<CodecTestImage, 3> planes{{{2 * 64 * kColumns, 2 * kRows, kFormatInt32},
                                        {64 * kColumns, kRows, kFormatInt32},
                                        {64 * kColumns, kRows, kFormatInt32}}};
  // From empty blocks, through long runs, to full ones of the longest codes.
  for (CodecTestImage& plane : planes) {
    for (int y = 0; y < plane.height; ++y) {
      for (int x = 0; x < plane.width; ++x) {
        // The first row draws from the full range up to 1023. Elsewhere each coefficient draws its
        // own size from 1 to 10 bits.
        const int size = y == 0 ? 1023 : (1 << random.between(1, 10)) - 1;
        // The chance of a nonzero value falls from 1 in row 0 to 0.6^11, or about 0.004, in row
        // 11, then starts again in the lower half of the luma.
        rowOf<int32_t>(&plane, y)[x] = random.chance(std::pow(0.6, y % kRows)) ? random.between(-size, size) : 0;
      }
    }
  }
  // These share the planes' storage, so later changes to the planes are seen through them.
  std::array<kvr_sqc_Image, 3> images{planes[0], planes[1], planes[2]};
  begin({kFormatRgb888, 16 * kColumns, 16 * kRows, 16, 16, 3, 200});
  // Columns run from 0 to kColumns - 1.
  EXPECT_EQ(kvr_sqc_JpegEnc_writeMCUDCTCoeff(&encoder, images.data(), kColumns, 0), kErrorArgument);
  // 1024 needs eleven bits and must be refused. It sits in the last component of the first MCU, so
  // a check made only while coding would already have written the luma; the comparisons below
  // would notice those extra bits.
  const int32_t kept = std::exchange(rowOf<int32_t>(&planes[2], 0)[1], 1024);
  EXPECT_EQ(kvr_sqc_JpegEnc_writeMCUDCTCoeff(&encoder, images.data(), 0, 0), kErrorArgument);
  rowOf<int32_t>(&planes[2], 0)[1] = kept;
  for (int mcu = 0; mcu < kColumns * kRows; ++mcu)
    ASSERT_EQ(kvr_sqc_JpegEnc_writeMCUDCTCoeff(&encoder, images.data(), mcu % kColumns, mcu / kColumns), kOk);
  ASSERT_EQ(kvr_sqc_JpegEnc_end(&encoder), kOk);
  const Bytes ours = out.written();
  EXPECT_EQ(kvr_sqc_JpegEnc_getWriteSize(&encoder), ours.size());

  // It decodes with the file's tables and codes again with the standard's.
  const auto scanOf = [](const Bytes& jpeg) {
    // The scan header of a file with three components, 12 bytes long. Comparison starts here
    // because the headers before it may differ.
    const Bytes scanHeader = hexBytes("FF DA 00 0C");
    return Bytes(std::search(jpeg.begin(), jpeg.end(), scanHeader.begin(), scanHeader.end()), jpeg.end());
  };
  EXPECT_TRUE(scanOf(runJpegTool("jpegtran", ours)) == scanOf(ours));

  const Bytes luma = pixelsOf(planes[0]), cr = pixelsOf(planes[2]);
  // Clears the originals, copied just above, so that a match can only come from decoding.
  for (CodecTestImage& plane : planes) plane.fillWith(0);
  BytesIn in(ours);
  beginDecode(&in, kFormatNone);
  ASSERT_EQ(kvr_sqc_JpegDec_readDCTCoeff(&decoder, images.data(), {0, 0}), kOk);
  EXPECT_TRUE(pixelsOf(planes[0]) == luma && pixelsOf(planes[2]) == cr);
  // The decoder belongs to the fixture and outlives `in`, so it is ended while its input still
  // exists.
  kvr_sqc_JpegDec_end(&decoder);
}

TEST_F(Encoder, ItsMapLetsADecoderStartAnywhere) {
  const CodecTestImage source(100, 90, kFormatYuv444Yuv, random);
  Scoped<kvr_sqc_JpegMap> map(&env);
  // MCUs of 16 x 8 pixels cover 100 x 90 in 7 columns and 12 rows, the last of each only partly
  // filled.
  begin({source.format, source.width, source.height, 16, 8, 3, 250}, &map);
  ASSERT_EQ(kvr_sqc_JpegEnc_writeMCURows(&encoder, &source, 0, 12), kOk);
  // All 84 MCUs are written, so even a valid position is refused now.
  EXPECT_EQ(kvr_sqc_JpegEnc_writeMCU(&encoder, &source, 0, 0), kErrorState);
  ASSERT_EQ(kvr_sqc_JpegEnc_end(&encoder), kOk);

  CodecTestImage inOrder(100, 90, source.format), backwards(100, 90, source.format);
  ASSERT_EQ(DecodingCodec().decode(out.written(), inOrder), kOk);
  BytesIn in(out.written());
  beginDecode(&in, source.format, kModeRandomAccess, &map);
  // From MCU 83, in column 6 and row 11, back to 0. DC values are coded as differences from the
  // block before, so this works only with what the encoder put into the map.
  for (int mcu = 7 * 12 - 1; mcu >= 0; --mcu)
    ASSERT_EQ(kvr_sqc_JpegDec_readMCU(&decoder, &backwards, {0, 0}, mcu % 7, mcu / 7), kOk);
  EXPECT_TRUE(pixelsOf(backwards) == pixelsOf(inOrder));
  kvr_sqc_JpegDec_end(&decoder);
}

TEST_F(Encoder, HeadersAndMarkersOfAGreyCachedFile) {
  ASSERT_EQ(kvr_sqc_JpegEnc_init(&encoder), kOk);
  ASSERT_EQ(kvr_sqc_JpegEnc_begin(&encoder, {kFormatUint8, 300, 2, 16, 16, 1, 128, 240}), kOk);
  ASSERT_EQ(kvr_sqc_JpegEnc_headerCache(&encoder, &out), kOk);
  // Restart markers cycle through eight codes, so number 9 is written as D1.
  ASSERT_EQ(kvr_sqc_JpegEnc_writeRST(&encoder, 9), kOk);
  const Bytes file = out.written();
  // A cached file starts with EE instead of FF. The first quantisation step, 10 in hex, is 16.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), hexBytes("EE D8 FF DB 00 43 00 10"));
  // A grey file carries one DC and one AC code table, 2 + 29 + 179 = 210 bytes or D2 in hex, so
  // the next segment starts at 71 + 2 + 210 = 283.
  EXPECT_EQ(Bytes(file.begin() + 71, file.begin() + 75), hexBytes("FF C4 00 D2"));
  // The restart interval 00 F0 is the 240 from the settings, and the size is 2 rows by 01 2C = 300
  // columns. The sampling byte is 11 although 16 x 16 was asked for, as a single component needs
  // no larger MCU.
  EXPECT_EQ(Bytes(file.begin() + 283, file.end()),
            hexBytes("FF DD 00 04 00 F0 FF C0 00 0B 08 00 02 01 2C 01 01 11 00 FF DA 00 08 01 01 00 00 3F 00 FF D1"));
}

}  // namespace
