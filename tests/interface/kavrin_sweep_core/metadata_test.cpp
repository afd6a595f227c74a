/*
 * Checks the two metadata segments that a capture gives for its panorama, one of fixed binary
 * layout and one that holds an XML packet. The fixture starts a capture and shows one frame before
 * each test, and its stills are never delivered. The binary segment is compared at its offsets.
 * The packet goes through a temporary file to xmllint, which must be installed, so that values are
 * judged as a reader gets them.
 */
#include <gtest/gtest.h>

#include "core/numeric.h"
#include "core/status.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

constexpr RectInt32 kCrop = {-500, -150, 500, 150};
constexpr size_t kLongestSegment = 2 + UINT16_MAX;  // With its marker.

class Metadata : public testing::Test {
 protected:
  Metadata() {
    capture.deliversAtOnce = false;
    EXPECT_EQ(capture.begin(), kOk);
    capture.show(cameraRotation(0));
  }

  // As an outside XML parser reads it.
  std::string property(const std::string& name, RectInt32 crop = kCrop, const char* firstDate = nullptr) {
    return query("string(//@*[local-name()='" + name + "'])", crop, firstDate);
  }

  std::string query(const std::string& xpath, RectInt32 crop = kCrop, const char* firstDate = nullptr) {
    Bytes segment(kLongestSegment);
    int32_t size = std::ssize(segment);
    EXPECT_EQ(kavrin_WideShot_getGalleryData(&capture.handle, segment.data(), &size, &crop, firstDate, "2026-12-26"),
              kOk);
    // `size` went in as the room and came back as the bytes used. The segment's own length is
    // big-endian and leaves out the two bytes of the marker.
    EXPECT_EQ(segment[2] << 8 | segment[3], size - 2);
    EXPECT_EQ(std::string(&segment[273], &segment[279 + 6]), "      GPano:");
    const TemporaryFolder folder;
    writeFile(folder / "packet.xml", std::span(&segment[33], &segment[size]));
    const CommandResult result = runCommand("xmllint --xpath \"" + xpath + "\" " + folder / "packet.xml");
    EXPECT_TRUE(result.succeeded) << result.output;
    return result.output.substr(0, result.output.size() - 1);
  }

  Capture capture{{}};
};

TEST_F(Metadata, PostviewHasItsFixedLayout) {
  Bytes segment(47);
  int32_t size = 46;
  EXPECT_EQ(kavrin_WideShot_getPostviewData(&capture.handle, segment.data(), &size, &kCrop), kErrorArgument);
  size = 47;
  ASSERT_EQ(kavrin_WideShot_getPostviewData(&capture.handle, segment.data(), &size, &kCrop), kOk);
  EXPECT_EQ(Bytes(&segment[0], &segment[23]),
            (Bytes{0xFF, 0xE9, 0, 45, 'Q', 'X', 'N', 'L', 0, 1, 2, 12, 0, 0, 0, 0xE0, 1, 0, 0, 0x68, 1, 0, 0}));
  EXPECT_EQ(loadUnaligned<double>(&segment[23]), 75);
  EXPECT_EQ(loadUnaligned<RectInt32>(&segment[31]), kCrop);
}

TEST_F(Metadata, GalleryDescribesTheSphere) {
  // The focal length is 391 pixels.
  EXPECT_EQ(property("FullPanoWidthPixels"), "2456");
  // The sphere is 2456 / 2 = 1228 pixels high with its horizon at 614, and the crop starts 150
  // above that.
  EXPECT_EQ(property("CroppedAreaTopPixels"), "464");
  EXPECT_EQ(property("FullPanoHeightPixels", {0, 0, 4912, 300}), "2456");
  EXPECT_EQ(property("UsePanoramaViewer"), "False");
  capture.show(cameraRotation(0.05), 1);
  EXPECT_EQ(property("UsePanoramaViewer"), "True");
  EXPECT_EQ(property("SourcePhotosCount"), "2");
}

// An empty date is no date that a reader takes.
TEST_F(Metadata, ADateNotGivenIsLeftOut) {
  for (const char* date : {static_cast<const char*>(nullptr), ""}) {
    // Counted, since string() gives the same empty text for an empty attribute as for a missing
    // one.
    EXPECT_EQ(query("count(//@*[local-name()='FirstPhotoDate'])", kCrop, date), "0");
    EXPECT_EQ(query("count(//@*[local-name()='LastPhotoDate'])", kCrop, date), "1");
  }
}

TEST_F(Metadata, DatesCannotBreakThePacket) {
  // The newline survives only as a character reference, as XML readers turn a bare one in an
  // attribute into a space. The last literal is split because the c would be read as another digit
  // of the escape before it.
  for (const char* date : {"\"/><evil a='&amp;", "two\nlines %s",
                           "12 d\xC3\xA9"
                           "c. \xF0\x9F\x8E\x84"}) {
    EXPECT_EQ(property("FirstPhotoDate", kCrop, date), date);
  }
  // One mark for each faulty sequence and not for each byte: they are 1, 2, 3, 1 and 1 bytes long.
  EXPECT_EQ(property("FirstPhotoDate", kCrop, "\x01\xC0\x80\xED\xA0\x80\xFF\xE2"), "?????");

  Bytes segment(4096, 7);
  for (const size_t length : {3500, 50000}) {
    int32_t size = std::ssize(segment);
    const std::string date(length, 'x');
    EXPECT_EQ(kavrin_WideShot_getGalleryData(&capture.handle, segment.data(), &size, &kCrop, date.c_str(), nullptr),
              kErrorArgument);
  }
  EXPECT_EQ(segment, Bytes(4096, 7));

  // Escaped, 1,500 characters take 13,500 bytes; dates are refused only where no segment could hold them.
  std::string trees;
  for (int i = 0; i < 1500; ++i) trees += "\xF0\x9F\x8E\x84";
  EXPECT_EQ(property("FirstPhotoDate", kCrop, trees.c_str()), trees);
  // Escaped, each takes 5 bytes, so the two dates need 66,000, more than the 65,537 of the longest
  // segment.
  const std::string ampersands(6600, '&');
  Bytes longest(kLongestSegment, 7);
  int32_t size = std::ssize(longest);
  EXPECT_EQ(kavrin_WideShot_getGalleryData(&capture.handle, longest.data(), &size, &kCrop, ampersands.c_str(),
                                           ampersands.c_str()),
            kErrorArgument);
  EXPECT_EQ(longest, Bytes(kLongestSegment, 7));
  EXPECT_EQ(size, std::ssize(longest));
}

}  // namespace
