/*
 * Writes pictures with EXIF tags, thumbnails, maker notes and APP segments and checks them from
 * two sides: exiftool and djpeg read the JPEG as outside judges, and the codec's own getters read
 * the tags back. Small helpers turn what those tools print into maps, numbers and shapes that can
 * be compared. An encoding job is set up first, then gets its tags, thumbnail or segments, and is
 * then encoded. Where a codec is used again after reading, stop comes first. One test needs
 * photographs from a folder outside the project and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "support/decoding.h"
#include "support/failing_allocation.h"
#include "support/memory_streams.h"

namespace {

std::string exiftool(const std::string& options, const Bytes& jpeg) {
  const TemporaryFolder folder;
  writeFile(folder / "in.jpg", jpeg);
  return runCommand("exiftool " + options + " " + folder / "in.jpg").output;
}

// Leaves the codec started, so that the caller can use the getters, and the caller calls stop
// before it gives the codec another job. A failed ASSERT returns from this helper alone; the test
// that called it goes on.
void startDecode(kavrin_StillCodec* codec, const Bytes& jpeg) {
  ASSERT_EQ(kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_DECODE_EXIF), kOk);
  ASSERT_EQ(kavrin_StillCodec_setInputData(codec, jpeg.data(), jpeg.size()), kOk);
  ASSERT_EQ(kavrin_StillCodec_start(codec), kOk);
}

// Setters are typed by their values, while the getters hand back an untyped pointer, so one Getter
// type fits all twelve and they can stand in one array. The last argument counts values, not bytes
// or elements: a rational is one value made of two integers.
template <class Value>
using Setter = LibraryStatus(kavrin_StillCodec*, StillCodecIfd, uint32_t, const Value*, uint32_t);
using Getter = LibraryStatus(kavrin_StillCodec*, StillCodecIfd, uint32_t, const void**, uint32_t*);

// Calls `action(setter, getter, values, count)` for each type. These are the values as exiftool prints them.
constexpr char kPrintedValues[] =
    "1 2 250\nhello\n513 65535\n4000000000\n0.25 3\n-5 7\nraw\n-300\n-70000 1\n-0.5\n1.5\n-2.25 8\n";

// Runs through the types in the order of their TIFF numbers, from 1 for uint8 to 12 for double.
// The first test derives type numbers and tags from this position, so a line added or moved here
// needs the same change in kPrintedValues.
template <class Action>
void forEachType(Action action) {
  // Value is deduced from the setter alone, and the braced numbers convert to it. `each` is how
  // many elements make one value: 1, 4, 6, 2 with each = 2 have the count 2, the fractions 1/4 and
  // 6/2, which print as 0.25 and 3.
  const auto with = [&]<class Value>(Setter<Value>* set, Getter* get,
                                     const std::type_identity_t<std::vector<Value>>& values,
                                     uint32_t each = 1) { action(set, get, values, values.size() / each); };
  with(kavrin_StillCodec_setExifTagUint8, kavrin_StillCodec_getExifTagUint8, {1, 2, 250});
  with(kavrin_StillCodec_setExifTagAscii, kavrin_StillCodec_getExifTagAscii, {'h', 'e', 'l', 'l', 'o', 0});
  // 513 is 0x0201 and would read as 258 with its bytes swapped, so a wrong byte order shows.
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
    // The resolution, its unit and the chroma's siting, which every JPEG's EXIF has, then the Interoperability
    // directory, whose link sorts before the other tags.
    EXPECT_EQ(exiftool("-u -n -s3 -Warning -ExifByteOrder -EXIF:all", jpeg),
              std::string(order ? "MM\n" : "II\n") + "72\n72\n2\n1\nR98\n" + kPrintedValues + "WGS-84\n");

    startDecode(&codec, jpeg);
    const void* read;
    uint32_t number;
    // One entry more than the twelve tags need. The link to the Interoperability directory is not
    // among them, as the count of 12 below confirms.
    std::array<kavrin_StillCodecTagInfo, 13> infos{};
    ASSERT_EQ(kavrin_StillCodec_getExifTagsInfo(&codec, KAVRIN_IFD_EXIF, infos.data(), infos.size()), kOk);
    index = 0;
    forEachType([&](auto, Getter* get, const auto& values, uint32_t count) {
      // After this increment index is the type's number, from 1, and also the distance of the next
      // tag from kFirstTag.
      const kavrin_StillCodecTagInfo& info = infos[index++];
      EXPECT_EQ(std::tie(info.type, info.count, info.byteSize),
                std::tuple(index, count, std::span(values).size_bytes()));
      ASSERT_EQ(get(&codec, KAVRIN_IFD_EXIF, info.tag, &read, &number), kOk);
      EXPECT_TRUE(number == count && std::memcmp(read, values.data(), info.byteSize) == 0) << index;
      // Asks for the next tag, which has another type, with this type's getter. The uint8 getter
      // asks for 0xF001, which is text, and the last getter comes back to 0xF000, since 12 % 12 =
      // 0.
      EXPECT_EQ(get(&codec, KAVRIN_IFD_EXIF, kFirstTag + index % 12, &read, &number), kErrorArgument);
      EXPECT_EQ(get(&codec, KAVRIN_IFD_0TH, info.tag, &read, &number), kErrorNotFound);
    });
    EXPECT_TRUE(kavrin_StillCodec_getExifTagCount(&codec, KAVRIN_IFD_EXIF, &number) == kOk && number == 12);
    EXPECT_TRUE(kavrin_StillCodec_getTiffEndian(&codec, &number) == kOk && number == order);
    kavrin_StillCodec_stop(&codec);
  }
}

// Tags set out of order, texts without their terminator and values of odd sizes, and a comment in UCS-2.
TEST(CodecMetadata, ExiftoolFindsNothingToWarnAbout) {
  const CodecTestImage image(64, 48, kFormatRgb888);
  TestCodec codec;
  // Passes the length without a terminator. The codec adds one, as the four bytes read back for
  // HTC show.
  const auto text = [&](StillCodecIfd ifd, uint32_t tag, std::string_view value) {
    return kavrin_StillCodec_setExifTagAscii(&codec, ifd, tag, value.data(), value.size());
  };
  const auto undefined = [&](StillCodecIfd ifd, uint32_t tag, std::string_view value) {
    return kavrin_StillCodec_setExifTagUndefined(&codec, ifd, tag, reinterpret_cast<const uint8_t*>(value.data()),
                                                 value.size());
  };
  for (const uint32_t order : {KAVRIN_TIFF_LITTLE_ENDIAN, KAVRIN_TIFF_BIG_ENDIAN}) {
    setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    ASSERT_EQ(kavrin_StillCodec_setTiffEndian(&codec, order), kOk);
    constexpr uint32_t kUserComment = 37510;
    const uint16_t orientation = 6, colourSpace = 1;
    const uint32_t sides[] = {64, 48};
    const uint8_t gpsVersion[] = {2, 3, 0, 0};
    ASSERT_EQ(kavrin_StillCodec_setExifTagUint16(&codec, KAVRIN_IFD_0TH, 274, &orientation, 1), kOk);
    // The ORed statuses rely on kOk having no bits set: one failure makes the result differ from
    // it. Tag 272 is set before 271, so the codec has to put them in order.
    ASSERT_EQ(text(KAVRIN_IFD_0TH, 272, "Seven") | text(KAVRIN_IFD_0TH, 271, "HTC"), kOk);
    // The explicit lengths carry zeros at which a C string would end: 4 takes in the terminator
    // after the bytes 1, 2, 3, and 12 is the 8 bytes of the UNICODE prefix plus two letters of 2
    // bytes. The letters have their low byte first in both rounds, as undefined bytes have no byte
    // order to convert.
    ASSERT_EQ(text(KAVRIN_IFD_EXIF, 36867, "2014:03:25 17:14:14") | undefined(KAVRIN_IFD_EXIF, 36864, "0230") |
                  undefined(KAVRIN_IFD_EXIF, 37121, {"\1\2\3", 4}) | undefined(KAVRIN_IFD_EXIF, 40960, "0100") |
                  undefined(KAVRIN_IFD_EXIF, kUserComment, {"UNICODE\0h\0\xE9\0", 12}) |
                  kavrin_StillCodec_setExifTagUint16(&codec, KAVRIN_IFD_EXIF, 40961, &colourSpace, 1) |
                  kavrin_StillCodec_setExifTagUint32(&codec, KAVRIN_IFD_EXIF, 40963, &sides[1], 1) |
                  kavrin_StillCodec_setExifTagUint32(&codec, KAVRIN_IFD_EXIF, 40962, &sides[0], 1),
              kOk);
    ASSERT_EQ(text(KAVRIN_IFD_INTEROPERABILITY, 1, "R98") | text(KAVRIN_IFD_GPS, 18, "WGS-84") |
                  kavrin_StillCodec_setExifTagUint8(&codec, KAVRIN_IFD_GPS, 0, gpsVersion, 4),
              kOk);
    ASSERT_EQ(kavrin_StillCodec_setDcfThumbnail(&codec), kOk);
    Bytes jpeg(1 << 16);
    ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
    // With -a each warning would add a line of its own, so this exact text also means that there
    // are none.
    EXPECT_EQ(exiftool("-a -s3 -validate -warning", jpeg), "OK\n") << order;
    EXPECT_EQ(exiftool("-s3 -Make -Model -DateTimeOriginal -UserComment", jpeg),
              "HTC\nSeven\n2014:03:25 17:14:14\nh\xC3\xA9\n");

    startDecode(&codec, jpeg);
    const void* values;
    uint32_t count;
    ASSERT_EQ(kavrin_StillCodec_getExifTagAscii(&codec, KAVRIN_IFD_0TH, 271, &values, &count), kOk);
    EXPECT_EQ(std::string(static_cast<const char*>(values), count), std::string("HTC", 4));
    ASSERT_EQ(kavrin_StillCodec_getExifTagUndefined(&codec, KAVRIN_IFD_EXIF, kUserComment, &values, &count), kOk);
    EXPECT_EQ(std::string(static_cast<const char*>(values), count), std::string("UNICODE\0h\0\xE9\0", 12));
    kavrin_StillCodec_stop(&codec);
  }
}

// What exiftool reads in one directory of a file: tag, and value as it prints it.
using ToolTags = std::map<std::pair<StillCodecIfd, uint32_t>, std::string>;

// From the short listing with tag numbers, "[IFD0]   271 Make   : HTC", with a line for the file name before each.
std::map<std::string, ToolTags> tagsAsExiftoolReads(const std::string& folder) {
  const std::map<std::string, StillCodecIfd> groups{{"IFD0", KAVRIN_IFD_0TH},
                                                    {"ExifIFD", KAVRIN_IFD_EXIF},
                                                    {"InteropIFD", KAVRIN_IFD_INTEROPERABILITY},
                                                    {"GPS", KAVRIN_IFD_GPS}};
  // The options ask for decimal tag numbers (-D), the group before each tag (-G1) and unconverted
  // values (-n). FileName has to come first, because its line decides which file the tags after it
  // belong to.
  std::istringstream listing(runCommand("exiftool -q -a -u -n -G1 -D -s -FileName -IFD0:all -ExifIFD:all "
                                        "-InteropIFD:all -GPS:all -ext jpg -ext jpeg " +
                                        folder + " 2>/dev/null")
                                 .output);
  std::map<std::string, ToolTags> files;
  // Null until the first file name, so a tag before it is dropped. It points into the map, whose
  // elements stay in place when others are added.
  ToolTags* file = nullptr;
  for (std::string line; std::getline(listing, line);) {
    const size_t groupEnd = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || groupEnd == std::string::npos || colon == std::string::npos) continue;
    // In "[IFD0]   271 Make   : HTC" the bracket is at 5, so the group is the 4 letters between,
    // and the value starts 3 places after the space before the colon. The first separator counts,
    // so a value may hold another.
    const std::string group = line.substr(1, groupEnd - 1), value = line.substr(colon + 3);
    if (group == "System") file = &files[value];
    const auto ifd = groups.find(group);
    uint32_t tag;
    // The number is read from just after the bracket. When exiftool lists a tag twice in one
    // directory, emplace keeps the first value and ignores later ones.
    if (file && ifd != groups.end() && std::sscanf(line.c_str() + groupEnd + 1, "%u", &tag) == 1)
      file->emplace(std::pair{ifd->second, tag}, value);
  }
  return files;
}

// The values as numbers, or nothing when exiftool shows them otherwise (as text, or converted).
std::optional<std::vector<double>> numbersOf(const std::string& printed) {
  std::istringstream words(printed);
  std::vector<double> numbers;
  for (std::string word; words >> word;) {
    char* end;
    numbers.push_back(std::strtod(word.c_str(), &end));
    // A word has to be a number to its last letter: 2014:03:25 stops at its first colon and gives
    // nothing, while "0.25 3" gives two numbers. An empty text gives an empty list, which is not
    // the same as nothing.
    if (*end != 0) return std::nullopt;
  }
  return numbers;
}

// count is in values, so two rationals step over four integers. The numerator becomes a double
// before the division: 1 and 4 give 0.25 rather than 0, and 1 over 0 gives infinity.
template <class Value>
std::vector<double> valuesAs(const void* values, uint32_t count, uint32_t each = 1) {
  std::vector<double> numbers;
  const auto* value = static_cast<const Value*>(values);
  for (uint32_t index = 0; index < count; ++index, value += each)
    numbers.push_back(each == 2 ? double(value[0]) / value[1] : double(value[0]));
  return numbers;
}

// Nothing for a type whose values exiftool converts.
std::optional<std::vector<double>> numbersOf(uint32_t type, const void* values, uint32_t count) {
  switch (type) {
    case 1: return valuesAs<uint8_t>(values, count);
    case 3: return valuesAs<uint16_t>(values, count);
    case 4: return valuesAs<uint32_t>(values, count);
    case 5: return valuesAs<uint32_t>(values, count, 2);
    case 6: return valuesAs<int8_t>(values, count);
    case 8: return valuesAs<int16_t>(values, count);
    case 9: return valuesAs<int32_t>(values, count);
    case 10: return valuesAs<int32_t>(values, count, 2);
    case 11: return valuesAs<float>(values, count);
    case 12: return valuesAs<double>(values, count);
    default: return std::nullopt;
  }
}

// By type, from 1.
constexpr std::array<Getter*, 12> kGetters{
    kavrin_StillCodec_getExifTagUint8,     kavrin_StillCodec_getExifTagAscii,     kavrin_StillCodec_getExifTagUint16,
    kavrin_StillCodec_getExifTagUint32,    kavrin_StillCodec_getExifTagUrational, kavrin_StillCodec_getExifTagInt8,
    kavrin_StillCodec_getExifTagUndefined, kavrin_StillCodec_getExifTagInt16,     kavrin_StillCodec_getExifTagInt32,
    kavrin_StillCodec_getExifTagRational,  kavrin_StillCodec_getExifTagFloat,     kavrin_StillCodec_getExifTagDouble};

// Lists of different lengths are not alike. The tolerance is 1e-6 up to a magnitude of 1 and grows
// with the value from there, so 72 may be off by 0.000072, as printed numbers are rounded. Two
// equal infinities need the second test, because their difference is NaN and compares as false.
bool isAlike(const std::vector<double>& ours, const std::vector<double>& theirs) {
  return std::ranges::equal(ours, theirs, [](double a, double b) {
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)) || (std::isinf(a) && std::isinf(b));
  });
}

// Real cameras' files: JPEG photographs with the EXIF that their cameras wrote, which any collection of them gives
// (ours keep the segments of a public collection of sample photographs, before pictures cut down to 64 pixels). They
// are not in the project: they come from the folder that CAMERA_EXIF_FILES names, or else from shared/data/exif beside
// the clone. Every tag that exiftool reads in the 0th, Exif, Interoperability and GPS directories the getters give too,
// and alike where exiftool shows plain values.
TEST(CodecMetadata, TheGettersReadCamerasFilesAsExiftoolDoes) {
  const char* named = std::getenv("CAMERA_EXIF_FILES");
  // This source lies three folders deep in the clone, so the fourth step up reaches the folder
  // that holds the clone.
  const std::filesystem::path folder =
      named ? named : std::filesystem::path(__FILE__).parent_path() / "../../../../shared/data/exif";
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "No cameras' files: put JPEG photographs from real cameras in shared/data/exif beside the clone, "
                    "or run CAMERA_EXIF_FILES=FOLDER ctest --test-dir build/release -R CamerasFiles";
  }
  const std::map<std::string, ToolTags> files = tagsAsExiftoolReads(folder);
  // Without files the loop below would pass and test nothing, for example when exiftool could not
  // run.
  ASSERT_FALSE(files.empty());
  TestCodec codec;
  for (const auto& [name, tags] : files) {
    const Bytes jpeg = readFile(folder / name);
    if (tags.empty()) continue;
    ASSERT_EQ(kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE_EXIF), kOk);
    ASSERT_EQ(kavrin_StillCodec_setInputData(&codec, jpeg.data(), jpeg.size()), kOk);
    // The test goes on when start reports an error; whether the tags were read shows in the lists
    // below.
    kavrin_StillCodec_start(&codec);
    for (const auto& [where, printed] : tags) {
      const auto [ifd, tag] = where;
      std::array<kavrin_StillCodecTagInfo, 64> infos{};
      ASSERT_EQ(kavrin_StillCodec_getExifTagsInfo(&codec, ifd, infos.data(), infos.size()), kOk);
      // The check runs one way: tags that the codec lists and exiftool does not are passed over.
      const auto info = std::ranges::find(infos, tag, &kavrin_StillCodecTagInfo::tag);
      ASSERT_NE(info, infos.end()) << name << ": tag " << tag << " of directory " << ifd << " is lost";
      const void* values;
      uint32_t count;
      // The listed type picks the getter, type 1 at index 0. A type outside 1 to 12 makes at()
      // throw instead of reading beyond the table.
      ASSERT_EQ(kGetters.at(info->type - 1)(&codec, ifd, tag, &values, &count), kOk);
      if (info->type == 2) {
        const auto* letters = static_cast<const char*>(values);
        std::string text(letters, count == 0 ? 0 : strnlen(letters, count));
        // exiftool prints control characters as dots, so ours become dots too. The cast keeps
        // bytes from 128 up, which can be negative as char, from counting as control characters.
        std::ranges::replace_if(
            text, [](char c) { return static_cast<uint8_t>(c) < ' '; }, '.');
        // Cuts trailing spaces on both sides. For a text without other letters find_last_not_of
        // gives npos, and npos + 1 wraps to 0, which leaves an empty text.
        EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), printed.substr(0, printed.find_last_not_of(' ') + 1))
            << name << ": tag " << tag;
        continue;
      }
      // exiftool gives these APEX values as a time and f-numbers, and may join or read as another type.
      if (tag == 37377 || tag == 37378 || tag == 37381) continue;
      const std::optional<std::vector<double>> theirs = numbersOf(printed);
      const std::optional<std::vector<double>> ours = numbersOf(info->type, values, info->count);
      // Values are compared only where both sides are numbers and equally many. For other tags it
      // is enough that they are listed and their getter succeeds.
      if (theirs && ours && theirs->size() == ours->size()) {
        EXPECT_TRUE(isAlike(*ours, *theirs)) << name << ": tag " << tag << " is " << printed;
      }
    }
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
    // Both outcomes are strict: a tag dropped in silence would show here as kOk although an
    // allocation had failed.
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    EXPECT_TRUE(failed(status) || kavrin_StillCodec_getExifTagAscii(&codec, KAVRIN_IFD_GPS, 18, &text, nullptr) == kOk);
    kavrin_StillCodec_stop(&codec);
  });
}

TEST(CodecMetadata, EveryJobHasTheWholeSegmentToItself) {
  const CodecTestImage image(16, 16, kFormatRgb888);
  // A JPEG segment's length has 16 bits and counts its own 2 bytes, so 65533 bytes of content fit.
  // The EXIF and TIFF headers take 6 + 8, and this tag leaves 519 for the directories and a
  // thumbnail, which is too little for both.
  const Bytes tag(65000);
  TestCodec codec;
  // The last round repeats the first after a failed one, so a tag or thumbnail carried over from
  // an earlier job would make it fail.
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
    // An APP9 segment: the marker FF E9, then the length 4, which counts its own two bytes and the
    // two after them but not the marker. The index in the last byte tells the segments apart.
    const uint8_t segment[] = {0xFF, 0xE9, 0, 4, 'a', static_cast<uint8_t>(index)};
    std::memcpy(buffer, segment, *size = sizeof segment);
    return 0;
  };
  TestCodec codec(4 << 20, &callbacks);
  CodecTestImage image(16, 16, kFormatRgb888);
  const CodecImage output(image);
  setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
  // Written by tag, the note lies between these two.
  kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_EXIF, 42016, "an identifier", 14);
  kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_EXIF, 36867, "a long date", 12);
  kavrin_StillCodec_setExifMakernote(&codec);
  kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_0TH, 271, "a maker", 8);
  kavrin_StillCodec_setDcfThumbnail(&codec);
  kavrin_StillCodec_setAppSegment(&codec, 2);
  Bytes jpeg(1 << 16);
  ASSERT_EQ(encodeInto(&codec, &jpeg), kOk);
  // The callback learns the offset while the file is still being made, counted from the start of
  // the JPEG. Anything that moved the note afterwards would break the promise.
  EXPECT_EQ(std::string(&jpeg[promised], &jpeg[promised + 5]), "notes");

  startDecode(&codec, jpeg);
  kavrin_StillCodecAppSegmentInfo info;
  ASSERT_EQ(kavrin_StillCodec_getAppSegmentInfo(&codec, &info), kOk);
  EXPECT_EQ((std::array{info.count[0], info.count[1], info.count[9]}), (std::array{0u, 1u, 2u}));
  // size is the lambda's own copy: it goes in as the room in the buffer and comes back as the
  // number of bytes given.
  const auto piece = [&](uint32_t n, int index, uint32_t size, uint16_t offset, LibraryStatus status = kOk) {
    Bytes bytes(size);
    EXPECT_EQ(kavrin_StillCodec_getAppSegmentPartial(&codec, n, index, bytes.data(), &size, offset), status);
    return Bytes(bytes.begin(), bytes.begin() + size);
  };
  EXPECT_EQ(piece(1, 0, 2, 0), hexBytes("FF E1"));
  // From offset 3 of the 6 bytes FF E9 00 04 61 01 there are 3 left, so a request for 50 is cut to
  // them.
  EXPECT_EQ(piece(9, 1, 50, 3), hexBytes("04 61 01"));
  // The two segments have the indices 0 and 1, so 2 names none. Below, an offset equal to the
  // segment's size of 6 is out of range as well.
  piece(9, 2, 1, 0, kErrorState);
  piece(9, 0, 1, 6, kErrorArgument);

  // Clears the picture, so that the blank level can come only from decoding. A codec started for
  // EXIF can still process the picture. In a row of 16 pixels with 3 samples each, 47 is the last
  // sample.
  image.fillWith(0);
  ASSERT_EQ(kavrin_StillCodec_setOutputImageEx(&codec, &output.data) | kavrin_StillCodec_process(&codec), kOk);
  EXPECT_NEAR(image.at(47, 15), image.kBlank, 1);
}

// A source that fails or hands over something else than a whole APP segment would make the file unreadable.
TEST(CodecMetadata, OnlyWholeAppSegmentsAreWritten) {
  struct Source {
    int result;
    Bytes segment;
  };
  // These are 8 bytes, so a right length is 2 + 8 = 10, or 00 0A, where the third source claims
  // 11. The fourth ends inside its length field.
  const std::string payload = "51 58 4E 4C 51 58 4E 4C";
  const Source sources[] = {
      {-1, hexBytes("FF E9 00 0A " + payload)},  // It says that it failed.
      {0, hexBytes("FF C4 00 0A " + payload)},   // Not an APP segment.
      {0, hexBytes("FF E9 00 0B " + payload)},   // Its length is not its size.
      {0, hexBytes("FF E9 00")},
  };
  const CodecTestImage image(16, 16, kFormatRgb888);
  for (const Source& source : sources) {
    kavrin_StillCodecCallback callbacks{.user = const_cast<Source*>(&source)};
    callbacks.getAppSegmentData = [](void* user, void* buffer, uint32_t* size, int) {
      const Source& given = *static_cast<const Source*>(user);
      std::memcpy(buffer, given.segment.data(), *size = given.segment.size());
      return given.result;
    };
    TestCodec codec(4 << 20, &callbacks);
    for (const StillCodecFunction function : {KAVRIN_FUNCTION_ENCODE, KAVRIN_FUNCTION_ENCODE_EXIF}) {
      setUpEncode(&codec, image, kCameraQuality, function);
      ASSERT_EQ(kavrin_StillCodec_setAppSegment(&codec, 1), kOk);
      Bytes jpeg(1 << 16);
      ASSERT_EQ(kavrin_StillCodec_setOutputData(&codec, jpeg.data(), jpeg.size()) | kavrin_StillCodec_start(&codec),
                kOk);
      EXPECT_TRUE(failed(kavrin_StillCodec_process(&codec))) << source.segment.size();
      kavrin_StillCodec_stop(&codec);
      const Bytes written = hexBytes(payload);
      // An error alone is not enough: the refused segment's content must not be in the output
      // buffer either.
      EXPECT_EQ(std::search(jpeg.begin(), jpeg.end(), written.begin(), written.end()), jpeg.end());
    }
  }
}

// A thumbnail's size, and where in it the picture, which is light grey, lies on black.
std::array<int, 6> shapeOf(const Bytes& thumbnail) {
  const Bytes file = runJpegTool("djpeg -rgb", thumbnail);
  int width = 0, height = 0, left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  EXPECT_EQ(std::sscanf(std::string(file.begin(), file.end()).c_str(), "P6 %d %d", &width, &height), 2);
  for (int index = 0; index < width * height; ++index) {
    // Counts back from the end, where the pixels are the last 3 * width * height bytes, so the
    // length of the header does not matter.
    const uint8_t* rgb = &file[file.size() - 3 * (width * height - index)];
    // Compression smears the edge between picture and border, so a pixel counts as black while its
    // brightest channel is below 80.
    if (std::max({rgb[0], rgb[1], rgb[2]}) < 80) continue;
    left = std::min(left, index % width);
    top = std::min(top, index / width);
    right = std::max(right, index % width + 1);
    // Rows come in rising order, so the last light pixel settles bottom. Like right, it is one
    // past the picture.
    bottom = index / width + 1;
  }
  return {width, height, left, top, right, bottom};
}

// Makes the picture in grey and lets the decoder convert it, so that each format gets the same
// content without code of its own.
CodecTestImage lightGrey(int32_t width, int32_t height, ImageFormat format) {
  CodecTestImage grey(width, height, kFormatUint8), image(width, height, format);
  EXPECT_EQ(DecodingCodec(width).decode(encodeJpeg(grey), image), kOk);
  return image;
}

TEST(CodecMetadata, ExiftoolFindsAThumbnailOfTheRightShape) {
  // The picture is scaled to its box and keeps its shape. 640 x 160 becomes 160 x 40 with (120 -
  // 40) / 2 = 40 black rows above it, and 20 x 30 is enlarged to 80 x 120. With a box of its own
  // it gets no borders: 300 x 200 in 90 x 90 gives 90 x 60. The height of 4000 x 2 would come to
  // nearly 0 and is held at 1.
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
    // Passes 1 for the first two cases and 0 for the others, so that both byte orders carry a
    // thumbnail.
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
  // 1320 x 1000 scaled by 120 / 1000 is 158.4 wide, which leaves about one free column on each
  // side of the 160.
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
    // Two thirds as wide as high, the picture fills 80 x 120 in the middle, from column 40 to 120.
    // For that 40 x 60 has to be enlarged and 160 x 240 reduced.
    for (const int32_t height : {60, 240}) {
      const CodecTestImage image = lightGrey(height * 2 / 3, height, format);
      setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_THUMBNAIL);
      // A null buffer asks the codec to keep the output, which it refuses for a bare thumbnail.
      // The job can still go on with a real buffer.
      EXPECT_EQ(kavrin_StillCodec_setOutputData(&codec, nullptr, 0), kErrorArgument);
      Bytes jpeg(1 << 16);
      ASSERT_EQ(encodeInto(&codec, &jpeg), kOk) << kFormatTable[format].name;
      EXPECT_EQ(shapeOf(jpeg), (std::array{160, 120, 40, 0, 120, 120})) << kFormatTable[format].name << " " << height;
    }
  }
}

}  // namespace
