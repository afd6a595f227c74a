/*
 * Drives the codec's C interface as an application would and checks the statuses, sizes and pixels
 * that come back. A job chooses a function, names its input and output, and then goes through
 * start, process and stop; the first test puts a codec at each of these moments and asks which
 * calls it accepts. Others cover argument checks, parameter ranges, the work buffer, image
 * descriptions and starts that fail. The last tests follow the fit of a picture in its output,
 * from plain numbers through 32-bit extremes to a comparison with the pixels that a decode wrote.
 */
#include <gtest/gtest.h>

#include <functional>

#include "interface/kavrin_still_codec/instance.h"
#include "interface/kavrin_still_codec/sizes.h"
#include "support/decoding.h"

namespace {

using Handle = kavrin_StillCodec*;

// The moments of a job, by letter: ready; a decode chosen, started and done; an encode chosen, started and done.
constexpr std::string_view kMoments = "rdstefg";

TEST(CodecCalls, EachIsAcceptedOnlyAtItsMoments) {
  CodecTestImage pixels(8, 8, kFormatRgb888);
  const CodecImage image(pixels);
  const Bytes jpeg = encodeJpeg(image);
  Bytes out(4096);
  uint32_t number = 0;
  kavrin_StillCodecAppSegmentInfo info;
  kavrin_StillCodecDecodeParam decodeParam{};
  // `moments` holds the letters at which the call must return kOk; at the other letters of
  // kMoments it must return kErrorState. A new row needs arguments that pass the call's own
  // checks, because a bad argument would be reported in place of the state.
  const struct {
    const char* name;
    std::string_view moments;
    std::function<LibraryStatus(Handle)> call;
  } calls[] = {
      {"setFunction", "rde", [&](Handle c) { return kavrin_StillCodec_setFunction(c, KAVRIN_FUNCTION_DECODE); }},
      {"setImageFormat", "rde", [&](Handle c) { return kavrin_StillCodec_setImageFormat(c, "UINT8"); }},
      {"setInputImage", "e", [&](Handle c) { return kavrin_StillCodec_setInputImageEx(c, &image.data); }},
      {"setInputFile", "d", [&](Handle c) { return kavrin_StillCodec_setInputFile(c, "a", 1); }},
      {"setOutputImage", "ds", [&](Handle c) { return kavrin_StillCodec_setOutputImageEx(c, &image.data); }},
      {"setOutputFile", "ef", [&](Handle c) { return kavrin_StillCodec_setOutputFile(c, "a", 1); }},
      {"setTargetRect", "ds", [&](Handle c) { return kavrin_StillCodec_setTargetRect(c, nullptr); }},
      {"setDecodeParam", "rdsef", [&](Handle c) { return kavrin_StillCodec_setDecodeParam(c, &decodeParam); }},
      {"getDecodeParam", kMoments, [&](Handle c) { return kavrin_StillCodec_getDecodeParam(c, &decodeParam); }},
      {"start", "de", kavrin_StillCodec_start},
      {"process", "sf", kavrin_StillCodec_process},
      {"stop", "stfg", kavrin_StillCodec_stop},
      {"getImageSize", "st", [&](Handle c) { return kavrin_StillCodec_getImageSize(c, &number, &number); }},
      {"getOutputSize", "g", [&](Handle c) { return kavrin_StillCodec_getOutputSize(c, &number); }},
      {"getOutputData", "g", [&](Handle c) { return kavrin_StillCodec_getOutputData(c, out.data()); }},
      {"getErrorStatus", kMoments, [&](Handle c) { return kavrin_StillCodec_getErrorStatus(c, &number); }},
      {"setExifTag", "e", [&](Handle c) { return kavrin_StillCodec_setExifTagUint32(c, 0, 1, &number, 1); }},
      {"setDcfThumbnail", "e", kavrin_StillCodec_setDcfThumbnail},
      {"setAppSegment", "e", [&](Handle c) { return kavrin_StillCodec_setAppSegment(c, 1); }},
      {"getExifTagCount", "st", [&](Handle c) { return kavrin_StillCodec_getExifTagCount(c, 0, &number); }},
      {"getAppSegmentInfo", "s", [&](Handle c) { return kavrin_StillCodec_getAppSegmentInfo(c, &info); }},
  };

  // Takes a new codec to a moment by a short job. Both directions use the Exif functions, so that
  // the calls for tags and segments have something to work on. The range test on the letter relies
  // on e, f and g being neighbours.
  const auto goTo = [&](Handle codec, char moment) {
    if (moment == 'r') return kOk;
    if (moment >= 'e' && moment <= 'g') {
      KVR_TRY(setUpEncode(codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF));
      KVR_TRY(kavrin_StillCodec_setOutputData(codec, out.data(), out.size()));
    } else {
      KVR_TRY(kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_DECODE_EXIF));
      KVR_TRY(kavrin_StillCodec_setInputData(codec, jpeg.data(), jpeg.size()));
      KVR_TRY(kavrin_StillCodec_setOutputImageEx(codec, &image.data));
    }
    // The two moments at which a job is only chosen end before start. For this small image a
    // single process call finishes the job.
    if (moment != 'd' && moment != 'e') KVR_TRY(kavrin_StillCodec_start(codec));
    return moment == 't' || moment == 'g' ? kavrin_StillCodec_process(codec) : kOk;
  };
  // The zeros that finalize leaves, and bytes that no initialize wrote, are at no moment of a job.
  Bytes cleared(sizeof(StillCodecInstance)), madeUp(sizeof(StillCodecInstance), 0xA5);
  for (const auto& [name, moments, call] : calls) {
    kavrin_StillCodec finalized{};
    // A null handle, or one whose instance is null, is a bad argument. Memory that holds no live
    // instance is a wrong state instead, as the loop below checks.
    EXPECT_EQ(call(nullptr) | call(&finalized), kErrorArgument) << name;
    for (Bytes* dead : {&cleared, &madeUp}) {
      kavrin_StillCodec stale{reinterpret_cast<StillCodecInstance*>(dead->data())};
      EXPECT_EQ(call(&stale), kErrorState) << name;
    }
    for (const char moment : kMoments) {
      // A new codec for each pair of call and moment, since an accepted call such as start or stop
      // moves the job on.
      TestCodec codec(1 << 20);
      ASSERT_EQ(goTo(&codec, moment), kOk);
      EXPECT_EQ(call(&codec), moments.find(moment) != moments.npos ? kOk : kErrorState) << name << " at " << moment;
    }
  }
}

TEST(CodecCalls, ArgumentsAreCheckedBeforeTheState) {
  // No function is chosen yet, so calls such as setInputFile and setExifTagUint32 would be refused
  // with kErrorState at this moment. A different error shows that the arguments were looked at
  // first.
  TestCodec codec;
  const uint32_t value = 0;
  const double real = 0;
  const void* values;
  EXPECT_EQ(kavrin_StillCodec_setInputFile(&codec, "a", 600), kErrorGeneral);
  EXPECT_EQ(kavrin_StillCodec_setOutputFile(&codec, std::string(512, 'a').c_str(), 1), kErrorGeneral);
  EXPECT_EQ(kavrin_StillCodec_setFunction(&codec, 3), kErrorUnsupported);
  EXPECT_EQ(kavrin_StillCodec_setImageFormat(&codec, "YUV444_YVU"), kErrorUnsupported);
  EXPECT_EQ(kavrin_StillCodec_setImageFormat(&codec, nullptr), kErrorArgument);
  // In Exif, tag 513 holds the offset of the thumbnail and 34665 that of the Exif IFD. Both follow
  // from the layout of the finished file, so the integer setter does not take them.
  EXPECT_EQ(kavrin_StillCodec_setExifTagUint32(&codec, 0, 513, &value, 1), kErrorArgument);
  // The low 16 bits are 34665 again, so a number cut to 16 bits would look like that tag. It is
  // refused too.
  EXPECT_EQ(kavrin_StillCodec_setExifTagUint32(&codec, 0, 0x10000 + 34665, &value, 1), kErrorArgument);
  EXPECT_EQ(kavrin_StillCodec_setExifTagUint32(&codec, 5, 1, &value, 1), kErrorArgument);
  // The double setter does not turn 513 away as an argument, so this call gets as far as the
  // state.
  EXPECT_EQ(kavrin_StillCodec_setExifTagDouble(&codec, 0, 513, &real, 1), kErrorState);
  EXPECT_EQ(kavrin_StillCodec_getExifTagInt16(&codec, 0, 34665, &values, nullptr), kErrorArgument);
  // The & gives kErrorArgument only if both results contain its bits. 3 x 100 and 400 x 200 are
  // refused for their sizes, while 4 x 4 passes and meets the state check.
  EXPECT_EQ(kavrin_StillCodec_setExifThumbnail(&codec, 3, 100) & kavrin_StillCodec_setExifThumbnail(&codec, 400, 200),
            kErrorArgument);
  EXPECT_EQ(kavrin_StillCodec_setExifThumbnail(&codec, 4, 4), kErrorState);
}

TEST(CodecCalls, ParametersOutOfRangeKeepTheirValues) {
  TestCodec codec;
  // Each field is judged by itself: of these four only 16 comes back as it was given.
  kavrin_StillCodecEncodeParam encode{12, 16, 2, 400};
  kavrin_StillCodec_setEncodeParam(&codec, &encode);
  kavrin_StillCodec_getEncodeParam(&codec, &encode);
  // bit_cast compiles only while the struct is exactly as large as four ints, so adding a field
  // makes this test fail to build until it is brought up to date.
  EXPECT_EQ((std::bit_cast<std::array<int, 4>>(encode)), (std::array{8, 16, 3, 256}));
  // Here 3, 5 and 300 come back as 0, while 1, 10 and 20 between and after them are stored.
  kavrin_StillCodecDecodeParam decode{3, 1, 5, 300, 10, 20};
  kavrin_StillCodec_setDecodeParam(&codec, &decode);
  kavrin_StillCodec_getDecodeParam(&codec, &decode);
  EXPECT_EQ((std::bit_cast<std::array<int, 6>>(decode)), (std::array{0, 1, 0, 0, 10, 20}));

  // The size is the room in `name`. With -1 nothing is written. With 6 the letters fit but the
  // terminating zero does not, so the old x's still follow them; 7 has room for the zero as well.
  for (const auto& [size, text] : {std::pair(-1, "xxxxxxxx"), {6, "RGB888xx"}, {7, "RGB888"}}) {
    char name[] = "xxxxxxxx";
    EXPECT_EQ(kavrin_StillCodec_getImageFormat(&codec, name, size), kOk);
    EXPECT_STREQ(name, text);
  }
}

TEST(CodecCalls, TheWorkBuffer) {
  using namespace codec;
  // A decode's share has the drawer's rows at 2 bytes a pixel for YUV, and 3 for RGB565, which it draws as RGB888.
  EXPECT_EQ(kavrin_StillCodec_getBufferSize("YVU420_SEMIPLANAR", 8192, 8192, 0, 0, KAVRIN_FUNCTION_DECODE),
            kPlainJobBytes + kDrawerRows * 8192 * 2 + kDirectionReserve);
  EXPECT_EQ(kavrin_StillCodec_getBufferSize("RGB565", 100, 100, 0, 0, KAVRIN_FUNCTION_DECODE_EXIF),
            kExifJobBytes + kDrawerRows * 100 * 3 + kDirectionReserve);
  // Both directions: the larger share, the raw image that an encode reads, and a reserve for each.
  EXPECT_EQ(
      kavrin_StillCodec_getBufferSize("UINT8", 100, 100, 0, 0, KAVRIN_FUNCTION_ENCODE_EXIF | KAVRIN_FUNCTION_DECODE),
      kExifJobBytes + 100 * 100 + 2 * kDirectionReserve);
  // A format that the codec does not take has no size, and the largest 32-bit number says so.
  EXPECT_EQ(kavrin_StillCodec_getBufferSize("YUV444_YVU", 100, 100, 0, 0, KAVRIN_FUNCTION_DECODE), 0xFFFFFFFF);

  // Whatever its size and alignment, it either makes a sound instance or is refused.
  Bytes buffer(1 << 18);
  kavrin_StillCodec codec{};
  EXPECT_EQ(kavrin_StillCodec_initialize(&codec, nullptr, buffer.size(), nullptr), kErrorSystem);
  EXPECT_EQ(kavrin_StillCodec_initialize(&codec, buffer.data(), -1, nullptr), kErrorSystem);
  // Starts with room for the bare instance and grows until initialize succeeds. The start is one
  // byte into the buffer and the step is odd, so the sizes and the address are seldom round. A
  // refused attempt must leave the instance null, because the loop and the check below read
  // success from it.
  for (size_t size = sizeof(StillCodecInstance); !codec.instance && size < buffer.size(); size += 499) {
    const LibraryStatus status = kavrin_StillCodec_initialize(&codec, buffer.data() + 1, size, nullptr);
    EXPECT_EQ(status, codec.instance ? kOk : kErrorSystem);
  }
  EXPECT_EQ(kavrin_StillCodec_finalize(&codec), kOk);
  EXPECT_EQ(codec.instance, nullptr);
}

TEST(CodecCalls, AJobThatCannotStartIsNotProcessedAndSparesItsFile) {
  const TemporaryFolder folder;
  const std::string path = folder / "old.jpg";
  // Three bytes stand for a file that was there before. They must survive the failed encodes, so
  // start has to judge the image before it touches the output. Later they serve as an input that
  // is no JPEG.
  writeFile(path, Bytes(3));
  TestCodec codec;
  const CodecTestImage integers(8, 8, kFormatInt32), wide(65536, 1, kFormatUint8), empty(0, 8, kFormatUint8);
  // The first image has a format that cannot be encoded. The second is 65536 wide, one more than
  // the 16-bit width in a JPEG header can state.
  for (const auto& [image, status] : {std::pair(&integers, kErrorUnsupported), {&wide, kErrorArgument}}) {
    ASSERT_EQ(setUpEncode(&codec, *image) | kavrin_StillCodec_setOutputFile(&codec, path.c_str(), 0), kOk);
    EXPECT_EQ(kavrin_StillCodec_start(&codec), status);
    EXPECT_EQ(kavrin_StillCodec_process(&codec), kErrorState);
    // A failed start still leaves a job that can be stopped, and the same codec then takes the
    // next one.
    EXPECT_EQ(kavrin_StillCodec_stop(&codec), kOk);
  }
  EXPECT_EQ(readFile(path).size(), 3u);

  Bytes jpeg(4096);
  // An image without columns passes the setters and is refused only when the job is run.
  ASSERT_EQ(setUpEncode(&codec, empty), kOk);
  EXPECT_EQ(encodeInto(&codec, &jpeg), kErrorArgument);

  // Nor is anything told of a JPEG that start could not read.
  uint32_t size;
  kavrin_StillCodecAppSegmentInfo segments;
  kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE_EXIF);
  kavrin_StillCodec_setInputFile(&codec, path.c_str(), 0);
  const CodecImage output(wide);
  ASSERT_EQ(kavrin_StillCodec_setOutputImageEx(&codec, &output.data), kOk);
  EXPECT_EQ(kavrin_StillCodec_start(&codec), kErrorData);
  EXPECT_EQ(kavrin_StillCodec_process(&codec), kErrorState);
  // With no header read there is nothing for these calls to answer from, so they report the state
  // and not a size or count left from before.
  EXPECT_EQ(kavrin_StillCodec_getFitSize(&codec, 9, 9, &size, &size, &size, &size), kErrorState);
  EXPECT_EQ(kavrin_StillCodec_getExifTagCount(&codec, KAVRIN_IFD_0TH, &size), kErrorState);
  EXPECT_EQ(kavrin_StillCodec_getTiffEndian(&codec, &size), kErrorState);
  EXPECT_EQ(kavrin_StillCodec_getAppSegmentInfo(&codec, &segments), kErrorState);
}

TEST(CodecCalls, AnImageNeedsAllItsPlanesAndRoomInItsRows) {
  const CodecTestImage image(9, 8, kFormatYvu420Semiplanar);
  // Nine pixels a row need five chroma pairs, or ten bytes. A chroma pitch of 8 would let the rows
  // run into each other. A luma pitch of 9 just holds the luma and is refused as well.
  CodecImage noChroma(image), overlapping(image), halfAPair(image);
  noChroma.data.plane[1] = nullptr;
  overlapping.data.pitch[1] = 8;
  halfAPair.data.pitch[0] = 9;
  TestCodec codec;
  // Each description is tried both as the input of an encode and as the output of a decode.
  for (const CodecImage& bad : {noChroma, overlapping, halfAPair}) {
    EXPECT_EQ(setUpEncode(&codec, bad), kErrorArgument);
    ASSERT_EQ(kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE), kOk);
    EXPECT_EQ(kavrin_StillCodec_setOutputImageEx(&codec, &bad.data), kErrorArgument);
  }
}

TEST(CodecCalls, PitchesMayBeLeftOutAndAHeaderJobGivesOnlyTheSize) {
  // Odd each way, so that its planes are larger than its pixels.
  Random random;
  // The chroma planes are 5 x 4, so the image takes 63 + 2 * 20 = 103 bytes, where 9 * 7 * 3 / 2
  // gives only 94. A size taken from the number of pixels would cut off the last chroma.
  const CodecTestImage source(9, 7, kFormatYuv420Planar, random), expected(9, 7, source.format),
      back(9, 7, source.format);
  // This form of the image names no pitches, so the codec has to work out the length of the rows
  // from the width and the format.
  const auto withoutPitches = [](const CodecTestImage& image) {
    return kavrin_ImageData{image.width, image.height, {image.plane[0], image.plane[1], image.plane[2]}};
  };
  const kavrin_ImageData input = withoutPitches(source), output = withoutPitches(back);
  TestCodec codec;
  Bytes jpeg(4096);
  ASSERT_EQ(setUpEncode(&codec, back), kOk);
  // Replaces the input that setUpEncode named. The JPEG must therefore hold `source`, which the
  // comparison with encodeJpeg confirms.
  ASSERT_EQ(kavrin_StillCodec_setInputImage(&codec, &input), kOk);
  ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
  EXPECT_TRUE(jpeg == encodeJpeg(source));

  // One codec runs both jobs, with stop between them. The header job can be started, tells the
  // size and even takes an output, but refuses to process; only the second job fills `back`.
  for (const StillCodecFunction function : {KAVRIN_FUNCTION_DECODE_HEADER, KAVRIN_FUNCTION_DECODE}) {
    uint32_t width, height;
    kavrin_StillCodec_setFunction(&codec, function);
    kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size());
    ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
    ASSERT_EQ(kavrin_StillCodec_getImageSize(&codec, &width, &height), kOk);
    EXPECT_EQ(std::pair(width, height), std::pair(9u, 7u));
    ASSERT_EQ(kavrin_StillCodec_setOutputImage(&codec, &output), kOk);
    EXPECT_EQ(kavrin_StillCodec_process(&codec), function == KAVRIN_FUNCTION_DECODE ? kOk : kErrorState);
    kavrin_StillCodec_stop(&codec);
  }
  // The reference is the same JPEG decoded by another codec into an image with its pitches stated.
  ASSERT_EQ(DecodingCodec().decode(jpeg, expected), kOk);
  EXPECT_TRUE(pixelsOf(back) == pixelsOf(expected));
}

TEST(CodecCalls, TheFitOfAPicture) {
  const Bytes jpeg = encodeJpeg(CodecTestImage(400, 300, kFormatUint8));
  // `fit` is the width, height, left and top within the output. The picture is centred: 76 rows in
  // 100 leave 12 above. In the fifth case 225 rows in 300 leave 37.5, which becomes 38. The empty
  // target in the last case counts as none, so the whole picture is shown.
  const struct {
    const char* format;
    uint32_t rotation;
    RectInt32 target;
    int width, height;
    std::array<uint32_t, 4> fit;
  } cases[] = {
      // Decoded in place, the last MCU row is written whole: 38 rows of two pixels.
      {"RGB888", 0, {}, 100, 100, {100, 76, 0, 12}},
      {"YVU420_SEMIPLANAR", 0, {}, 100, 100, {100, 76, 0, 12}},
      {"YUV422_YUYV", 1, {}, 100, 100, {76, 100, 12, 0}},
      {"RGB888", 2, {}, 1000, 600, {800, 600, 100, 0}},
      {"RGB888", 0, {0, 0, 100, 900}, 300, 300, {300, 225, 0, 38}},  // A target taller than the picture is ignored.
      {"RGB888", 0, {50, 50, 50, 50}, 400, 300, {400, 300, 0, 0}},
  };
  for (const auto& each : cases) {
    TestCodec codec;
    const kavrin_StillCodecDecodeParam param{.fitMode = KAVRIN_FIT_INSIDE, .rotation = each.rotation};
    kavrin_StillCodec_setImageFormat(&codec, each.format);
    kavrin_StillCodec_setDecodeParam(&codec, &param);
    kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE);
    kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size());
    kavrin_StillCodec_setTargetRect(&codec, &each.target);
    ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
    std::array<uint32_t, 4> fit;
    ASSERT_EQ(kavrin_StillCodec_getFitSize(&codec, each.width, each.height, &fit[0], &fit[1], &fit[2], &fit[3]), kOk);
    EXPECT_EQ(fit, each.fit) << &each - cases;

    // Turned, this output shows the left half.
    const RectInt32 clip{0, 0, 1000, 1000};
    // Turned by 90 degrees, the picture is 300 wide and 400 high, so an output of 300 x 200 holds
    // half of it. The ratio is in Q15, and the tolerance of 700 is about two hundredths. fit[0]
    // has been compared by now and only lends its storage.
    ASSERT_EQ(kavrin_StillCodec_calcDecodeAreaRatio(300, 200, &codec.instance->decoder, kQ15One, kQ15One, 0, 0, 90,
                                                    &clip, &fit[0]),
              kOk);
    EXPECT_NEAR(fit[0], kQ15Half, 700);
  }
}

// Boxes, scales and offsets at the ends of the 32 bits, where UBSan would stop at a sum. A fit lies in its box.
TEST(CodecCalls, SizesAreDefinedForEveryThirtyTwoBitInput) {
  const int32_t sides[] = {1, 2, 3, 65535, INT32_MAX - 1, INT32_MAX};
  const int32_t extremes[] = {INT32_MIN, -1, 0, 1, kQ15One, INT32_MAX - 1, INT32_MAX};
  const RectInt32 targets[] = {{}, {10, 21, 201, 150}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  // The second picture has odd sides, so its chroma and its last MCUs are only partly filled.
  for (const PointInt32 size : {PointInt32{400, 300}, PointInt32{399, 301}}) {
    const Bytes jpeg = encodeJpeg(CodecTestImage(size.x, size.y, kFormatRgb888));
    for (const char* format : {"RGB888", "YVU420_SEMIPLANAR", "YUV420_PLANAR", "YUV422_YUYV"}) {
      for (const uint32_t function : {KAVRIN_FUNCTION_DECODE_EXIF, KAVRIN_FUNCTION_ENCODE_EXIF}) {
        for (const int32_t width : extremes) {
          // The results are not looked at: for negative and huge sides it is enough that the sum
          // is defined.
          for (const int32_t height : extremes) kavrin_StillCodec_getBufferSize(format, width, height, 0, 0, function);
        }
      }
      for (uint32_t rotation = 0; rotation < 4; ++rotation) {
        for (const uint32_t fitMode : {KAVRIN_FIT_NONE, KAVRIN_FIT_INSIDE, KAVRIN_FIT_STRETCH}) {
          for (const RectInt32& target : targets) {
            TestCodec codec;
            const kavrin_StillCodecDecodeParam param{.fitMode = fitMode, .rotation = rotation};
            ASSERT_EQ(kavrin_StillCodec_setImageFormat(&codec, format) |
                          kavrin_StillCodec_setDecodeParam(&codec, &param) |
                          kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE) |
                          kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size()) |
                          kavrin_StillCodec_setTargetRect(&codec, &target) | kavrin_StillCodec_start(&codec),
                      kOk);
            // Asking for a fit leaves the job where it is, so one started codec answers for all 36
            // outputs.
            for (const int32_t width : sides) {
              for (const int32_t height : sides) {
                std::array<uint32_t, 4> fit;
                ASSERT_EQ(kavrin_StillCodec_getFitSize(&codec, width, height, &fit[0], &fit[1], &fit[2], &fit[3]), kOk);
                // Added in 64 bits, because a wrong fit could wrap round in 32 bits and look small
                // enough.
                EXPECT_TRUE(uint64_t{fit[0]} + fit[2] <= uint64_t(width) &&
                            uint64_t{fit[1]} + fit[3] <= uint64_t(height))
                    << format << " " << rotation << " " << fitMode << " " << width << " x " << height;
              }
            }
            const RectInt32 clip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
            // Each axis's scale at an extreme, the other's at 1, and the offsets and the output's sides anywhere.
            for (const int32_t x : extremes) {
              for (const int32_t y : extremes) {
                // A negative extreme becomes a scale of 0, so the scales tried run from 0 to
                // INT32_MAX.
                for (const PointInt32 scale :
                     {PointInt32{std::max(x, 0), kQ15One}, PointInt32{kQ15One, std::max(y, 0)}}) {
                  uint32_t ratio;
                  // y / -2 is an offset of the opposite sign that cannot overflow: INT32_MIN
                  // becomes 2^30, while its plain negation would not fit in 32 bits.
                  ASSERT_EQ(
                      kavrin_StillCodec_calcDecodeAreaRatio(x, y, &codec.instance->decoder, scale.x, scale.y, x, y / -2,
                                                            static_cast<int>(rotation) * 90, &clip, &ratio),
                      kOk);
                  EXPECT_LE(ratio, uint32_t{kQ15One}) << x << " " << y << " " << rotation;
                }
              }
            }
          }
        }
      }
    }
  }
}

// A decode job on one codec: its fit for the output's size, and the output, which held `blank` before.
struct FittedDecode {
  std::array<uint32_t, 4> fit;
  CodecTestImage output;
};

// Asks for the fit and decodes within one job, so that both come from the same settings. It uses
// EXPECT because it returns a value, which ASSERT does not allow.
FittedDecode fitAndDecode(const Bytes& jpeg, ImageFormat format, PointInt32 box,
                          const kavrin_StillCodecDecodeParam& param, const RectInt32& target, uint8_t blank) {
  FittedDecode result{{}, CodecTestImage(box.x, box.y, format)};
  result.output.fillWith(blank);
  const CodecImage output(result.output);
  TestCodec codec;
  std::array<uint32_t, 4>& fit = result.fit;
  EXPECT_EQ(kavrin_StillCodec_setImageFormat(&codec, output.formatName) |
                kavrin_StillCodec_setDecodeParam(&codec, &param) |
                kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE) |
                kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size()) |
                kavrin_StillCodec_setTargetRect(&codec, &target) | kavrin_StillCodec_start(&codec) |
                kavrin_StillCodec_getFitSize(&codec, box.x, box.y, &fit[0], &fit[1], &fit[2], &fit[3]) |
                kavrin_StillCodec_setOutputImageEx(&codec, &output.data) | kavrin_StillCodec_process(&codec) |
                kavrin_StillCodec_stop(&codec),
            kOk);
  return result;
}

// {width, height, left, top} of the pixels whose first-plane bytes the decode set, whatever they held before; zeros
// when those do not make a rectangle.
std::array<uint32_t, 4> writtenRect(const CodecTestImage& onBlack, const CodecTestImage& onWhite) {
  const int32_t width = onBlack.width, height = onBlack.height;
  // The bytes of one pixel in the first plane, such as 3 for RGB888 or 1 for planar luma. An odd
  // row of YUYV stores a whole last pair, but the division drops the excess: 68 / 33 is still 2.
  const int64_t bytes = layoutOf(onBlack.format).plane[0].rowBytes(width) / width;
  // A byte that the decode set is the same in both images, while one that it left is 0 in one and
  // 0xFF in the other. This holds for any decoded colour, even black or white.
  const auto written = [&](int32_t x, int32_t y) {
    for (int64_t i = x * bytes; i < (x + 1) * bytes; ++i)
      if (onBlack.at(i, y) != onWhite.at(i, y)) return false;
    return true;
  };
  // The box begins inside out, so the first written pixel sets all four edges.
  RectInt32 box{width, height, 0, 0};
  int64_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (!written(x, y)) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      ++count;
    }
  }
  // The written pixels form a full rectangle only if they are as many as their bounding box has
  // room for. A hole or a stray pixel breaks the equality.
  if (count == 0 || count != int64_t{widthOf(box)} * heightOf(box)) return {};
  return {static_cast<uint32_t>(widthOf(box)), static_cast<uint32_t>(heightOf(box)), static_cast<uint32_t>(box.left),
          static_cast<uint32_t>(box.top)};
}

TEST(CodecCalls, TheFitIsThePixelsThatTheDecodeDraws) {
  struct Case {
    PointInt32 picture, box;
    RectInt32 target;
    uint32_t fitMode, rotation;
    ImageFormat format;
  };
  std::vector<Case> cases = {
      // The direct road: whole scales, upright, and most of the picture in the output.
      {{64, 48}, {80, 60}, {}, KAVRIN_FIT_NONE, 0, kFormatYuv420Semiplanar},
      {{128, 96}, {64, 48}, {}, KAVRIN_FIT_INSIDE, 0, kFormatRgb888},
      {{128, 96}, {33, 24}, {}, KAVRIN_FIT_INSIDE, 0, kFormatYvu420Semiplanar},
      {{400, 300}, {100, 100}, {}, KAVRIN_FIT_INSIDE, 0, kFormatRgb888},
      // A target larger than the picture is left aside, one inside it is centred, and odd corners move by a pixel.
      {{400, 300}, {300, 300}, {0, 0, 100, 900}, KAVRIN_FIT_INSIDE, 0, kFormatRgb888},
      {{400, 300}, {300, 300}, {101, 51, 201, 151}, KAVRIN_FIT_INSIDE, 0, kFormatRgb888},
      {{400, 300}, {300, 300}, {-51, -31, 349, 269}, KAVRIN_FIT_STRETCH, 1, kFormatYuv420Planar},
      {{90, 70}, {301, 211}, {3, 5, 40, 31}, KAVRIN_FIT_NONE, 3, kFormatYuv422Yuyv},
  };
  // The fixed seed gives the same 72 random cases after the eight above, so the index in a failure
  // message can be looked up again.
  Random random(23);
  const auto any = [&](int32_t low, int32_t high) { return random.between(low, high); };
  // Of the formats that the drawer takes as well as the decoder, which are all but grey.
  while (cases.size() < 80) {
    // The casts need the fit modes to be numbered 0 to 2, the turns 0 to 3, and the formats
    // between the two named ones to be contiguous.
    Case each{{any(8, 320), any(8, 240)},
              {any(8, 320), any(8, 320)},
              {},
              static_cast<uint32_t>(any(0, 2)),
              static_cast<uint32_t>(any(0, 3)),
              static_cast<ImageFormat>(any(kFormatRgb565, kFormatYuv444Yuv))};
    // About seven in ten cases get a target. It may begin up to half a picture before the
    // picture's edge and be up to a quarter longer than the picture, so some stick out and some
    // are too large. The others keep the empty target.
    if (random.chance(0.7)) {
      const int32_t left = any(-each.picture.x / 2, each.picture.x), top = any(-each.picture.y / 2, each.picture.y);
      each.target = {left, top, left + any(1, each.picture.x * 5 / 4), top + any(1, each.picture.y * 5 / 4)};
    }
    cases.push_back(each);
  }
  for (const Case& each : cases) {
    const Bytes jpeg = encodeJpeg(CodecTestImage(each.picture.x, each.picture.y, kFormatRgb888, random));
    const kavrin_StillCodecDecodeParam param{.fitMode = each.fitMode, .rotation = each.rotation};
    // The same JPEG is decoded over black and over white, which writtenRect needs to find the
    // pixels that were set. What the output held before has no part in the fit, so comparing one
    // of the two fits is enough.
    const FittedDecode onBlack = fitAndDecode(jpeg, each.format, each.box, param, each.target, 0);
    const FittedDecode onWhite = fitAndDecode(jpeg, each.format, each.box, param, each.target, 0xFF);
    EXPECT_EQ(onBlack.fit, writtenRect(onBlack.output, onWhite.output))
        << &each - cases.data() << ": " << each.picture.x << " x " << each.picture.y << " into " << each.box.x << " x "
        << each.box.y << ", target " << each.target.left << ", " << each.target.top << ", " << each.target.right << ", "
        << each.target.bottom << ", fit " << each.fitMode << ", turn " << each.rotation << ", format "
        << kFormatTable[each.format].name;
  }
}

}  // namespace
