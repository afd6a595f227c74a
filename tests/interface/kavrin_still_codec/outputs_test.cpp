/*
 * Checks that a JPEG has the same bytes whichever way it leaves the codec: into the caller's
 * memory, into a file through callbacks, or kept inside and fetched afterwards. Plain encodings
 * into memory give the reference, and the helpers send the same picture through the other ways or
 * hold the codec to one processor. Further tests press on the limits: full outputs, failing
 * allocations, calls that come too early, and the estimate of the size.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "jpeg/stream/std_files.h"
#include "support/decoding.h"
#include "support/failing_allocation.h"

namespace {

// Noise from row `firstNoisyRow` down. At the best quality it takes more than its raw bytes.
CodecTestImage partlyNoisy(int32_t width, int32_t height, int32_t firstNoisyRow) {
  Random random;
  CodecTestImage image(width, height, kFormatUint8);
  image.fill([&](int x, int y, int) { return y >= firstNoisyRow ? random.between(0, 255) : x / 8; });
  return image;
}

constexpr kavrin_StillCodecEncodeParam kBestGrey{8, 8, 1, 256};

LibraryStatus encodeToFile(kavrin_StillCodec* codec, const std::string& path) {
  KVR_TRY(kavrin_StillCodec_setOutputFile(codec, path.c_str(), path.size()));
  return runJob(codec);
}

// A null buffer of size 0 makes the codec keep its output, so the caller can ask for the size
// after process and allocate just that much before the fetch.
LibraryStatus encodeKept(kavrin_StillCodec* codec, Bytes* jpeg) {
  // Runs on each way out, also after an early return, and only once the return value has been
  // worked out.
  const ScopeExit stop([codec] { kavrin_StillCodec_stop(codec); });
  uint32_t size;
  KVR_TRY(kavrin_StillCodec_setOutputData(codec, nullptr, 0));
  KVR_TRY(kavrin_StillCodec_start(codec));
  KVR_TRY(kavrin_StillCodec_process(codec));
  KVR_TRY(kavrin_StillCodec_getOutputSize(codec, &size));
  jpeg->resize(size);
  KVR_TRY(kavrin_StillCodec_getOutputData(codec, jpeg->data()));
  uint8_t untouched = 0;
  // A second fetch, after everything has been taken, has to succeed as well.
  return kavrin_StillCodec_getOutputData(codec, &untouched) | untouched;
}

TEST(CodecOutputs, AllThreeGiveTheSameBytesEvenWhenABandOutgrowsItsBlock) {
  const TemporaryFolder folder;
  // The last has five bands, and no room for all their blocks beside the kept output.
  for (const CodecTestImage& image :
       {partlyNoisy(64, 64, 60), partlyNoisy(200, 200, 100), partlyNoisy(3000, 2900, 2890)}) {
    const Bytes expected = encodeJpeg(image, kBestGrey);
    const Bytes decoded = runJpegTool("djpeg", expected), pixels = pixelsOf(image);
    ASSERT_GT(decoded.size(), pixels.size());
    // Compares from the end, because djpeg puts a header in front and the noise lies at the
    // bottom. At most the last 100000 samples are compared, each to within 2 levels, as the coding
    // is lossy.
    EXPECT_TRUE(std::equal(pixels.rbegin(), pixels.rbegin() + std::min<size_t>(pixels.size(), 100000), decoded.rbegin(),
                           [](int a, int b) { return std::abs(a - b) <= 2; }));

    // The codec gets just the work buffer that it asks for with this picture, and no spare room.
    TestCodec codec(CodecImage(image).encodeBufferSize());
    ASSERT_EQ(setUpEncode(&codec, image, kBestGrey), kOk);
    ASSERT_EQ(encodeToFile(&codec, folder / "out.jpg"), kOk);
    EXPECT_TRUE(readFile(folder / "out.jpg") == expected);
    Bytes kept;
    ASSERT_EQ(setUpEncode(&codec, image, kBestGrey), kOk);
    ASSERT_EQ(encodeKept(&codec, &kept), kOk);
    EXPECT_TRUE(kept == expected);
  }
}

// A slope, different in each plane so that the DC coefficients change from MCU to MCU, with noise of `noise` levels
// in every other stripe of 64 rows.
CodecTestImage textured(int32_t width, int32_t height, ImageFormat format, int32_t noise) {
  Random random(width ^ height);
  CodecTestImage image(width, height, format);
  image.fill([&](int x, int y, int plane) {
    // The factors are x + 3y in plane 0 and 3x + y in plane 2, both below 3 * (width + height), so
    // the slope stays under 255. Only the added noise needs the limit below.
    const int32_t slope = (x * (plane + 1) + y * (3 - plane)) * 255 / (3 * (width + height));
    return std::min(slope + (y / 64 % 2 ? random.between(0, noise) : 0), 255);
  });
  return image;
}

// The JPEG that a codec whose queue has only this thread's processor gives: one band after the other.
Bytes encodeOnOneProcessor(const CodecTestImage& image, const kavrin_StillCodecEncodeParam& param) {
  Bytes jpeg;
  // The affinity is set in a thread of its own, so the test's thread keeps its processors, while
  // threads started from here inherit the mask. A failed ASSERT leaves only this lambda and an
  // empty jpeg, which the caller checks for.
  std::thread([&] {
    cpu_set_t processor;
    CPU_ZERO(&processor);
    CPU_SET(sched_getcpu(), &processor);
    ASSERT_EQ(sched_setaffinity(0, sizeof processor, &processor), 0);
    jpeg = encodeJpeg(image, param);
  }).join();
  return jpeg;
}

// The workers code pieces of each restart interval, which the caller joins to those that it codes itself. Whoever codes
// which, the bytes are those of the serial coding. The last two have stripes of noise at the best quality, which
// outgrow the pieces' blocks, so that the caller codes those pieces again between pieces that the workers coded.
TEST(CodecOutputs, PiecesOfTheBandsJoinToTheBytesOfOneThread) {
  cpu_set_t processors;
  ASSERT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
  if (CPU_COUNT(&processors) < 2) GTEST_SKIP() << "One processor codes every band itself";
  // In all but the last case at least one side is no multiple of 8, so the picture covers the
  // blocks at that edge only in part.
  const struct {
    int32_t width, height;
    ImageFormat format;
    kavrin_StillCodecEncodeParam param;
    int32_t noise;
  } cases[] = {
      {1000, 750, kFormatYvu420Semiplanar, kCameraQuality, 24},
      {1001, 603, kFormatRgb888, {16, 16, 3, 200}, 40},
      {999, 741, kFormatRgb888, {8, 8, 3, 242}, 12},
      {1023, 517, kFormatRgb888, {16, 8, 3, 160}, 60},
      {777, 1555, kFormatUint8, kBestGrey, 8},
      {4001, 90, kFormatYvu420Semiplanar, kCameraQuality, 30},
      {600, 900, kFormatUint8, kBestGrey, 255},
      {640, 480, kFormatRgb888, {16, 16, 3, 256}, 255},
  };
  for (const auto& [width, height, format, param, noise] : cases) {
    const CodecTestImage image = textured(width, height, format, noise);
    const Bytes serial = encodeOnOneProcessor(image, param), shared = encodeJpeg(image, param);
    ASSERT_FALSE(serial.empty());
    EXPECT_TRUE(shared == serial) << width << "x" << height << " " << kFormatTable[format].name.data();
  }
}

TEST(CodecOutputs, AFullOneFailsTheJob) {
  const CodecTestImage noise = partlyNoisy(200, 200, 0), tiny = partlyNoisy(8, 8, 0);
  const size_t size = encodeJpeg(noise, kBestGrey).size();
  TestCodec codec;
  for (const size_t capacity : {size_t{1}, size_t{100}, size / 2, size - 1, size, size + 1}) {
    Bytes jpeg(capacity);
    setUpEncode(&codec, noise, kBestGrey);
    // An output of exactly the JPEG's size counts as full: the codec wants one byte more, which is
    // why a later test allocates expected.size() + 1.
    EXPECT_EQ(encodeInto(&codec, &jpeg), capacity > size ? kOk : kErrorData) << capacity;
  }
  Bytes kept;
  setUpEncode(&codec, noise, kBestGrey);
  // The kept output has a limit too, and this noise takes more than its raw 200 * 200 = 40000
  // bytes.
  EXPECT_EQ(encodeKept(&codec, &kept), kErrorData);
  // The tiny one fails only at its last flush.
  for (const CodecTestImage* image : {&noise, &tiny}) {
    setUpEncode(&codec, *image, kBestGrey);
    // /dev/full can be opened but refuses what is written for want of space, while the path
    // further down cannot be opened at all. Both end in the same error.
    EXPECT_EQ(encodeToFile(&codec, "/dev/full"), kErrorData);
  }
  setUpEncode(&codec, tiny);
  EXPECT_EQ(encodeToFile(&codec, "/no/such/folder.jpg"), kErrorData);
}

TEST(CodecOutputs, AFileIsWrittenOnceInOrderOnTheCallersThread) {
  struct Pipe {
    std::thread::id thread = std::this_thread::get_id();
    int opens = 0;
    Bytes bytes;
  } pipe;
  // The callbacks that are not set stay null, so the codec has to get by with opening the file and
  // writing it front to back.
  kavrin_StillCodecCallback callbacks{.user = &pipe, .create = [](void* user) { return user; }};
  // Gives 0 for the first open and something else for a second one.
  callbacks.open = [](void* user, const char*, const char*, void*) { return static_cast<Pipe*>(user)->opens++; };
  callbacks.write = [](void* user, const void* buffer, uint32_t count, void*) {
    Pipe& to = *static_cast<Pipe*>(user);
    EXPECT_EQ(std::this_thread::get_id(), to.thread);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, std::back_inserter(to.bytes));
    return count;
  };

  // The thumbnail fits beside this tag only after its quality has been lowered.
  const CodecTestImage image = partlyNoisy(320, 240, 0);
  // Of the 65533 bytes that a segment can hold, this tag leaves about 10500 for the directories
  // and the thumbnail.
  const Bytes tag(55000);
  Bytes inMemory(1 << 20);
  TestCodec codec(4 << 20, &callbacks);
  for (const bool toPipe : {true, false}) {
    ASSERT_EQ(setUpEncode(&codec, image, kBestGrey, KAVRIN_FUNCTION_ENCODE_EXIF), kOk);
    ASSERT_EQ(kavrin_StillCodec_setExifTagUndefined(&codec, KAVRIN_IFD_EXIF, 37510, tag.data(), tag.size()), kOk);
    ASSERT_EQ(kavrin_StillCodec_setExifThumbnail(&codec, 320, 240), kOk);
    ASSERT_EQ(toPipe ? encodeToFile(&codec, "pipe") : encodeInto(&codec, &inMemory), kOk);
  }
  EXPECT_TRUE(pipe.bytes == inMemory);
  EXPECT_FALSE(runJpegTool("djpeg", pipe.bytes).empty());
}

TEST(CodecOutputs, OneMayBeChosenAfterStartOrNeverFetched) {
  const CodecTestImage image = partlyNoisy(100, 100, 90);
  const Bytes expected = encodeJpeg(image);
  Bytes jpeg(expected.size() + 1);
  TestCodec codec;
  for (const bool hadOutput : {false, true}) {
    setUpEncode(&codec, image);
    if (hadOutput) kavrin_StillCodec_setOutputData(&codec, nullptr, 0);
    ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
    // There is nothing to fetch before process.
    EXPECT_EQ(hadOutput ? kavrin_StillCodec_getOutputData(&codec, jpeg.data()) : kavrin_StillCodec_process(&codec),
              kErrorState);
    jpeg.assign(jpeg.size(), 0);
    // Accepted after start, but without effect on the running job: its bytes still equal those
    // made with the earlier parameters.
    ASSERT_EQ(kavrin_StillCodec_setEncodeParam(&codec, &kBestGrey), kOk);
    ASSERT_EQ(kavrin_StillCodec_setOutputData(&codec, jpeg.data(), jpeg.size()), kOk);
    ASSERT_EQ(kavrin_StillCodec_process(&codec), kOk);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), jpeg.begin()));
    kavrin_StillCodec_stop(&codec);
  }
  setUpEncode(&codec, image);
  kavrin_StillCodec_setOutputData(&codec, nullptr, 0);
  // A kept output that nobody fetches is no error, and stopping the job drops it.
  EXPECT_EQ(runJob(&codec), kOk);

  // An early fetch costs the kept output nothing.
  Bytes kept;
  setUpEncode(&codec, image);
  ASSERT_EQ(kavrin_StillCodec_setOutputData(&codec, nullptr, 0) | kavrin_StillCodec_start(&codec), kOk);
  for (int call = 0; call < 2; ++call) EXPECT_EQ(kavrin_StillCodec_getOutputData(&codec, jpeg.data()), kErrorState);
  uint32_t size;
  ASSERT_EQ(kavrin_StillCodec_process(&codec) | kavrin_StillCodec_getOutputSize(&codec, &size), kOk);
  kept.resize(size);
  EXPECT_EQ(kavrin_StillCodec_getOutputData(&codec, kept.data()) | kavrin_StillCodec_stop(&codec), kOk);
  EXPECT_TRUE(kept == expected);
}

TEST(CodecOutputs, AFailedAllocationIsReportedOrDoesNoHarm) {
  const TemporaryFolder folder;
  const CodecTestImage image = partlyNoisy(200, 100, 95);
  kavrin_StillCodecCallback callbacks = kvr_sqc_IF_StillCodec_STD_CALLBACK;
  callbacks.makerNote = [](void*, uint32_t, void*, uint32_t* size) { return static_cast<int>(*size = 9); };
  // A source may have nothing to give: the size 0 with the result 0 does not fail the job.
  callbacks.getAppSegmentData = [](void*, void*, uint32_t* size, int) { return static_cast<int>(*size = 0); };
  const auto encode = [&](kavrin_StillCodec* codec, bool toFile, Bytes* jpeg) {
    KVR_TRY(setUpEncode(codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF));
    KVR_TRY(kavrin_StillCodec_setDcfThumbnail(codec));
    KVR_TRY(kavrin_StillCodec_setExifMakernote(codec));
    KVR_TRY(kavrin_StillCodec_setAppSegment(codec, 1));
    if (!toFile) return encodeKept(codec, jpeg);
    KVR_TRY(encodeToFile(codec, folder / "out.jpg"));
    *jpeg = readFile(folder / "out.jpg");
    return kOk;
  };

  Bytes expected, buffer(1 << 20);
  TestCodec sound(buffer.size(), &callbacks);
  // Encoded once to a file with no allocation failing. The kept output has to give these same
  // bytes.
  ASSERT_EQ(encode(&sound, true, &expected), kOk);
  for (const bool toFile : {true, false}) {
    failEachAllocation([&](const FailingAllocation& failure) {
      kavrin_StillCodec codec{};
      // Initializing can itself meet the failing allocation, and then there is no codec to test or
      // finalize.
      if (kavrin_StillCodec_initialize(&codec, buffer.data(), buffer.size(), &callbacks) != kOk) return;
      Bytes jpeg;
      const LibraryStatus status = encode(&codec, toFile, &jpeg);
      // The codec may get over a failed allocation, but then with the very same bytes. Otherwise
      // it has to report kErrorMemory, and that only when an allocation did fail.
      EXPECT_TRUE(status == kOk ? jpeg == expected : status == kErrorMemory && failure.reached()) << std::hex << status;
      EXPECT_EQ(kavrin_StillCodec_finalize(&codec), kOk);
    });
  }
}

TEST(CodecOutputs, TheEstimateIsCloseAndDisturbsNothing) {
  const CodecTestImage image(500, 400, kFormatYvu420Semiplanar);
  ASSERT_EQ(DecodingCodec().decode(makeJpeg(500, 400, "-quality 95"), image), kOk);
  for (const StillCodecFunction function :
       {KAVRIN_FUNCTION_ENCODE, KAVRIN_FUNCTION_ENCODE_EXIF, KAVRIN_FUNCTION_ENCODE_THUMBNAIL}) {
    std::array<Bytes, 2> jpegs{Bytes(1 << 20), Bytes(1 << 20)};
    uint32_t estimate = 0;
    for (const bool isEstimated : {false, true}) {
      TestCodec codec;
      // Before a job is set up there is no picture to estimate from.
      EXPECT_EQ(kavrin_StillCodec_getExpectedOutputSize(&codec, &estimate), kErrorArgument);
      setUpEncode(&codec, image, kCameraQuality, function);
      kavrin_StillCodec_setDcfThumbnail(&codec);
      // Only the second round asks for the estimate, before an output is set, so a difference
      // between the two JPEGs would mean that asking had changed the job.
      ASSERT_EQ(isEstimated ? kavrin_StillCodec_getExpectedOutputSize(&codec, &estimate) : kOk, kOk);
      ASSERT_EQ(encodeInto(&codec, &jpegs[isEstimated]), kOk);
    }
    EXPECT_TRUE(jpegs[0] == jpegs[1]);
    // Within a tenth: for a JPEG of 100000 bytes, from 90000 to 110000.
    EXPECT_NEAR(estimate, jpegs[0].size(), 0.1 * jpegs[0].size()) << function;
  }
}

}  // namespace
