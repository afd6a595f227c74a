#include <gtest/gtest.h>

#include <cstring>

#include "support/decoding.h"
#include "support/failing_allocation.h"
#include "support/memory_streams.h"

namespace {

std::string exiftool(const std::string& options, const Bytes& jpeg) {
  const TemporaryFolder folder;
  writeFile(folder / "in.jpg", jpeg);
  return runCommand("exiftool " + options + " " + folder / "in.jpg").output;
}

void startDecode(kavrin_StillCodec* codec, const Bytes& jpeg) {
  ASSERT_EQ(kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_DECODE_EXIF), kOk);
  ASSERT_EQ(kavrin_StillCodec_setInputData(codec, jpeg.data(), jpeg.size()), kOk);
  ASSERT_EQ(kavrin_StillCodec_start(codec), kOk);
}

template <class Value>
using Setter = LibraryStatus(kavrin_StillCodec*, StillCodecIfd, uint32_t, const Value*, uint32_t);
using Getter = LibraryStatus(kavrin_StillCodec*, StillCodecIfd, uint32_t, const void**, uint32_t*);

// Calls `action(setter, getter, values, count)` for each type. These are the values as exiftool prints them.
constexpr char kPrintedValues[] =
    "1 2 250\nhello\n513 65535\n4000000000\n0.25 3\n-5 7\nraw\n-300\n-70000 1\n-0.5\n1.5\n-2.25 8\n";

template <class Action>
void forEachType(Action action) {
  const auto with = [&]<class Value>(Setter<Value>* set, Getter* get,
                                     const std::type_identity_t<std::vector<Value>>& values,
                                     uint32_t each = 1) { action(set, get, values, values.size() / each); };
  with(kavrin_StillCodec_setExifTagUint8, kavrin_StillCodec_getExifTagUint8, {1, 2, 250});
  with(kavrin_StillCodec_setExifTagAscii, kavrin_StillCodec_getExifTagAscii, {'h', 'e', 'l', 'l', 'o', 0});
  with(kavrin_StillCodec_setExifTagUint16, kavrin_StillCodec_getExifTagUint16, {513, 65535});
  with(kavrin_StillCodec_setExifTagUint32, kavrin_StillCodec_getExifTagUint32, {4000000000});
  with(kavrin_StillCodec_setExifTagUrational, kavrin_StillCodec_getExifTagUrational, {1, 4, 6, 2}, 2);
  with(kavrin_StillCodec_setExifTagInt8, kavrin_StillCodec_getExifTagInt8, {-5, 7});
  with(kavrin_StillCodec_setExifTagUndefined, kavrin_StillCodec_getExifTagUndefined, {'r', 'a', 'w'});
  with(kavrin_StillCodec_setExifTagInt16, kavrin_StillCodec_getExifTagInt16, {-300});
  with(kavrin_StillCodec_setExifTagInt32, kavrin_StillCodec_getExifTagInt32, {-70000, 1});
  with(kavrin_StillCodec_setExifTagRational, kavrin_StillCodec_getExifTagRational, {-1, 2}, 2);
  with(kavrin_StillCodec_setExifTagFloat, kavrin_StillCodec_getExifTagFloat, {1.5});
  with(kavrin_StillCodec_setExifTagDouble, kavrin_StillCodec_getExifTagDouble, {-2.25, 8});
}

TEST(CodecMetadata, EveryTypeReachesExiftoolAndComesBackInBothOrders) {
  constexpr uint32_t kFirstTag = 0xF000;
  const CodecTestImage image(16, 16, kFormatRgb888);
  TestCodec codec;
  for (const uint32_t order : {KAVRIN_TIFF_LITTLE_ENDIAN, KAVRIN_TIFF_BIG_ENDIAN}) {
    setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    ASSERT_EQ(kavrin_StillCodec_setTiffEndian(&codec, order), kOk);
    uint32_t index = 0;
    forEachType([&](auto set, auto, const auto& values, uint32_t count) {
      EXPECT_EQ(set(&codec, KAVRIN_IFD_EXIF, kFirstTag + index++, values.data(), count), kOk);
    });
    ASSERT_EQ(kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_INTEROPERABILITY, 1, "R98", 4), kOk);
    ASSERT_EQ(kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_GPS, 18, "WGS-84", 7), kOk);
    Bytes jpeg(4096);
    ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
    EXPECT_EQ(exiftool("-u -n -s3 -Warning -ExifByteOrder -EXIF:all", jpeg),
              std::string(order ? "MM\n" : "II\n") + kPrintedValues + "R98\nWGS-84\n");

    startDecode(&codec, jpeg);
    const void* read;
    uint32_t number;
    std::array<kavrin_StillCodecTagInfo, 13> infos{};
    ASSERT_EQ(kavrin_StillCodec_getExifTagsInfo(&codec, KAVRIN_IFD_EXIF, infos.data(), infos.size()), kOk);
    index = 0;
    forEachType([&](auto, Getter* get, const auto& values, uint32_t count) {
      const kavrin_StillCodecTagInfo& info = infos[index++];
      EXPECT_EQ(std::tie(info.type, info.count, info.byteSize),
                std::tuple(index, count, std::span(values).size_bytes()));
      ASSERT_EQ(get(&codec, KAVRIN_IFD_EXIF, info.tag, &read, &number), kOk);
      EXPECT_TRUE(number == count && std::memcmp(read, values.data(), info.byteSize) == 0) << index;
      EXPECT_EQ(get(&codec, KAVRIN_IFD_EXIF, kFirstTag + index % 12, &read, &number), kErrorArgument);
      EXPECT_EQ(get(&codec, KAVRIN_IFD_0TH, info.tag, &read, &number), kErrorNotFound);
    });
    EXPECT_TRUE(kavrin_StillCodec_getExifTagCount(&codec, KAVRIN_IFD_EXIF, &number) == kOk && number == 12);
    EXPECT_TRUE(kavrin_StillCodec_getTiffEndian(&codec, &number) == kOk && number == order);
    kavrin_StillCodec_stop(&codec);
  }
}

TEST(CodecMetadata, NoTagIsLostUnnoticedForWantOfMemory) {
  const CodecTestImage image(16, 16, kFormatRgb888);
  Bytes jpeg(4096);
  TestCodec writer;
  setUpEncode(&writer, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
  ASSERT_EQ(kavrin_StillCodec_setExifTagAscii(&writer, KAVRIN_IFD_GPS, 18, "WGS-84", 7), kOk);
  ASSERT_EQ(encodeInto(&writer, &jpeg), kOk);

  TestCodec codec;
  failEachAllocation([&](const FailingAllocation& failure) {
    kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE_EXIF);
    kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size());
    const LibraryStatus status = kavrin_StillCodec_start(&codec);
    const void* text;
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_TRUE(failed(status) || kavrin_StillCodec_getExifTagAscii(&codec, KAVRIN_IFD_GPS, 18, &text, nullptr) == kOk);
    kavrin_StillCodec_stop(&codec);
  });
}

TEST(CodecMetadata, EveryJobHasTheWholeSegmentToItself) {
  const CodecTestImage image(16, 16, kFormatRgb888);
  const Bytes tag(65000);
  TestCodec codec;
  for (const bool withThumbnail : {false, true, false}) {
    setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    ASSERT_EQ(kavrin_StillCodec_setExifTagUint8(&codec, KAVRIN_IFD_0TH, 700, tag.data(), tag.size()), kOk);
    if (withThumbnail) kavrin_StillCodec_setDcfThumbnail(&codec);
    Bytes jpeg(1 << 17);
    EXPECT_EQ(encodeInto(&codec, &jpeg), withThumbnail ? kErrorData : kOk);
  }
}

TEST(CodecMetadata, TheMakerNoteAndAppSegmentsLandWhereTheyWerePromised) {
  uint32_t promised = 0;
  kavrin_StillCodecCallback callbacks{.user = &promised};
  callbacks.makerNote = [](void* user, uint32_t offset, void* buffer, uint32_t* size) {
    *static_cast<uint32_t*>(user) = offset;
    std::memcpy(buffer, "notes", *size = 5);
    return 0;
  };
  callbacks.getAppSegmentData = [](void*, void* buffer, uint32_t* size, int index) {
    const uint8_t segment[] = {0xFF, 0xE9, 0, 4, 'a', static_cast<uint8_t>(index)};
    std::memcpy(buffer, segment, *size = sizeof segment);
    return 0;
  };
  TestCodec codec(4 << 20, &callbacks);
  CodecTestImage image(16, 16, kFormatRgb888);
  const CodecImage output(image);
  setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
  kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_EXIF, 36867, "a long date", 12);
  kavrin_StillCodec_setExifMakernote(&codec);
  kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_0TH, 271, "a maker", 8);
  kavrin_StillCodec_setDcfThumbnail(&codec);
  kavrin_StillCodec_setAppSegment(&codec, 2);
  Bytes jpeg(1 << 16);
  ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
  EXPECT_EQ(std::string(&jpeg[promised], &jpeg[promised + 5]), "notes");

  startDecode(&codec, jpeg);
  kavrin_StillCodecAppSegmentInfo info;
  ASSERT_EQ(kavrin_StillCodec_getAppSegmentInfo(&codec, &info), kOk);
  EXPECT_EQ((std::array{info.count[0], info.count[1], info.count[9]}), (std::array{0u, 1u, 2u}));
  const auto piece = [&](uint32_t n, int index, uint32_t size, uint16_t offset, LibraryStatus status = kOk) {
    Bytes bytes(size);
    EXPECT_EQ(kavrin_StillCodec_getAppSegmentPartial(&codec, n, index, bytes.data(), &size, offset), status);
    return Bytes(bytes.begin(), bytes.begin() + size);
  };
  EXPECT_EQ(piece(1, 0, 2, 0), hexBytes("FF E1"));
  EXPECT_EQ(piece(9, 1, 50, 3), hexBytes("04 61 01"));
  piece(9, 2, 1, 0, kErrorState);
  piece(9, 0, 1, 6, kErrorArgument);

  image.fillWith(0);
  ASSERT_EQ(kavrin_StillCodec_setOutputImageEx(&codec, &output.data) | kavrin_StillCodec_process(&codec), kOk);
  EXPECT_NEAR(image.at(47, 15), image.kBlank, 1);
}

// A thumbnail's size, and where in it the picture, which is light grey, lies on black.
std::array<int, 6> shapeOf(const Bytes& thumbnail) {
  const Bytes file = runJpegTool("djpeg -rgb", thumbnail);
  int width = 0, height = 0, left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  EXPECT_EQ(std::sscanf(std::string(file.begin(), file.end()).c_str(), "P6 %d %d", &width, &height), 2);
  for (int index = 0; index < width * height; ++index) {
    const uint8_t* rgb = &file[file.size() - 3 * (width * height - index)];
    if (std::max({rgb[0], rgb[1], rgb[2]}) < 80) continue;
    left = std::min(left, index % width);
    top = std::min(top, index / width);
    right = std::max(right, index % width + 1);
    bottom = index / width + 1;
  }
  return {width, height, left, top, right, bottom};
}

CodecTestImage lightGrey(int32_t width, int32_t height, ImageFormat format) {
  CodecTestImage grey(width, height, kFormatUint8), image(width, height, format);
  EXPECT_EQ(DecodingCodec(width).decode(encodeJpeg(grey), image), kOk);
  return image;
}

TEST(CodecMetadata, ExiftoolFindsAThumbnailOfTheRightShape) {
  const struct {
    int width, height, boxWidth, boxHeight;
    std::array<int, 6> shape;
  } cases[] = {
      {640, 160, 0, 0, {160, 120, 0, 40, 160, 80}},
      {20, 30, 0, 0, {160, 120, 40, 0, 120, 120}},
      {300, 200, 90, 90, {90, 60, 0, 0, 90, 60}},
      {4000, 2, 8, 8, {8, 1, 0, 0, 8, 1}},
  };
  for (const auto& each : cases) {
    const CodecTestImage image = lightGrey(each.width, each.height, kFormatYvu420Semiplanar);
    TestCodec codec;
    setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    ASSERT_EQ(kavrin_StillCodec_setDcfThumbnail(&codec), kOk);
    ASSERT_EQ(each.boxWidth ? kavrin_StillCodec_setExifThumbnail(&codec, each.boxWidth, each.boxHeight) : kOk, kOk);
    kavrin_StillCodec_setTiffEndian(&codec, each.boxWidth == 0);
    Bytes jpeg(1 << 17);
    ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
    const std::string thumbnail = exiftool("-a -b -ThumbnailImage", jpeg);
    EXPECT_TRUE(thumbnail.ends_with("\xFF\xD9"));
    EXPECT_EQ(shapeOf({thumbnail.begin(), thumbnail.end()}), each.shape);
    EXPECT_FALSE(runJpegTool("djpeg", jpeg).empty());
  }
}

// These put the picture on an odd column, or take the resamplers to the source's very edge.
TEST(CodecMetadata, AwkwardShapesGetTheirThumbnail) {
  for (const auto& [width, height] : {std::pair{1320, 1000}, {66, 50}, {32, 50}, {4000, 2}, {5, 121}}) {
    const CodecTestImage image(width, height, kFormatYvu420Semiplanar);
    TestCodec codec;
    setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_THUMBNAIL);
    Bytes jpeg(1 << 16);
    ASSERT_EQ(encodeInto(&codec, &jpeg), kOk) << width << " x " << height;
    EXPECT_EQ(shapeOf(jpeg)[0], 160);
  }
}

TEST(CodecMetadata, AThumbnailsBordersAreBlackInEveryFamilyOfFormats) {
  TestCodec codec;
  for (const ImageFormat format :
       {kFormatRgb565, kFormatBgr888, kFormatArgb8888, kFormatYuv422Uyvy, kFormatYuv422Yyvu, kFormatYuv422Planar,
        kFormatYvu422Semiplanar, kFormatYuv420Planar, kFormatYuv444Yuv, kFormatUint8}) {
    for (const int32_t height : {60, 240}) {
      const CodecTestImage image = lightGrey(height * 2 / 3, height, format);
      setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_THUMBNAIL);
      EXPECT_EQ(kavrin_StillCodec_setOutputData(&codec, nullptr, 0), kErrorArgument);
      Bytes jpeg(1 << 16);
      ASSERT_EQ(encodeInto(&codec, &jpeg), kOk) << kFormatTable[format].name;
      EXPECT_EQ(shapeOf(jpeg), (std::array{160, 120, 40, 0, 120, 120})) << kFormatTable[format].name << " " << height;
    }
  }
}

}  // namespace
