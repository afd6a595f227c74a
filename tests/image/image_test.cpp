/*
 * Checks the image type itself: the names, families, sizes and component orders of formats, the
 * ownership of pixel buffers, views, copies, fills, and the plain descriptors that callers pass
 * in. The two libraries, kvr_swp and kvr_sqc, share much of this, and several tests pin where they
 * differ. Format tests compare lookups with a table or with worked sizes for a 5 by 3 image. Image
 * tests then rely on those sizes, because they decide whether a buffer can be kept and where each
 * plane begins.
 */
#include "image/kvr_swp_component_order.h"
#include "image/kvr_swp_image_data.h"
#include "image/kvr_swp_image_int32.h"
#include "image/kvr_swp_image_uint8.h"
#include "image/resample/kvr_sqc_image_size_expander.h"
#include "support/failing_allocation.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

TEST(Formats, NamesLeadBackToTheirCodesInTheLibraryThatKnowsThem) {
  // Codes 66 and 67 are known to kvr_sqc only; kvr_swp has to answer their names with 0, the same
  // as for no format.
  for (uint32_t code = 0; code < 68; ++code) {
    const char* name = kvr_sqc_Image_getImageFormatStr(ImageFormat{code});
    EXPECT_EQ(kvr_sqc_Image_getImageFormat(name), code);
    EXPECT_EQ(kvr_swp_Image_getImageFormat(name), code < 66 ? code : 0);
  }
  EXPECT_EQ(kvr_swp_Image_getImageFormat("YVU420_SEMIPLANAR"), 29u);
  EXPECT_EQ(kvr_swp_Image_getImageFormat("UINT8"), 57u);
  // Names are matched with their case, and a null name counts as unknown instead of being read.
  EXPECT_EQ(kvr_swp_Image_getImageFormat("rgb888"), kFormatNone);
  EXPECT_EQ(kvr_swp_Image_getImageFormat(nullptr), kFormatNone);
  EXPECT_STREQ(kvr_swp_Image_getImageFormatStr(kFormatYuv9Uv), "(unknown)");
}

// Each predicate is run over the whole format table, so it must also reject what lies outside its
// family. The prefixes are the rule: YUV4 and YVU4 leave the YUV9 formats out, and
// BAYER10_UNPACKED leaves the packed ten-bit ones out. A new format whose name begins like one of
// these has to join that family.
TEST(Formats, FamiliesFollowTheNames) {
  const std::pair<bool (*)(ImageFormat), std::vector<std::string_view>> families[] = {
      {kvr_swp_Image_isRgb, {"RGB565", "RGB888", "BGR888"}},
      {kvr_swp_Image_isYuv, {"YUV4", "YVU4"}},
      {kvr_swp_Image_isYuv422, {"YUV422"}},
      {kvr_swp_Image_isYvu422, {"YVU422"}},
      {kvr_swp_Image_isYuv420, {"YUV420"}},
      {kvr_swp_Image_isYvu420, {"YVU420"}},
      {kvr_swp_Image_isYuv444, {"YUV444"}},
      {kvr_swp_Image_isBayerUnpacked, {"BAYER10_UNPACKED", "BAYER12", "BAYER16"}},
  };
  for (const auto& [isOfFamily, starts] : families) {
    for (uint32_t code = 0; code < kFormatTable.size(); ++code) {
      const std::string_view name = kFormatTable[code].name;
      const auto startsName = [name](std::string_view start) { return name.starts_with(start); };
      EXPECT_EQ(isOfFamily(ImageFormat{code}), std::ranges::any_of(starts, startsName)) << starts[0] << ", " << name;
    }
  }
}

// A size of 5 by 3 is odd both ways, so the rounding shows. YUV420_PLANAR becomes 6 by 4: 24 bytes
// of luma and two chroma planes of 2 rows by 3 bytes, 36 in all. Packed ten-bit Bayer stores four
// pixels in five bytes, so 5 pixels take two groups, 10 bytes. kFormatYuv9Vu rounds to 8 by 4 and
// adds one chroma row of 4 bytes. The columns follow the numeric order of the selectors from 0 to
// 14.
TEST(Formats, OddSizesAreRoundedToTheGranule) {
  const std::pair<ImageFormat, std::vector<uint32_t>> cases[] = {
      {kFormatNone, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kFormatRgb888, {45, 3, 45, 3, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kFormatYuv422Yuyv, {36, 3, 36, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kFormatYuv422Planar, {36, 3, 18, 3, 6, 9, 3, 3, 9, 3, 3, 9, 3, 3, 0}},
      {kFormatYuv420Planar, {36, 4, 24, 4, 6, 6, 2, 3, 6, 2, 3, 6, 2, 3, 0}},
      {kFormatYvu420Semiplanar, {36, 4, 24, 4, 6, 12, 2, 6, 0, 0, 0, 12, 2, 6, 0}},
      {kFormatBayer10PackedGrbg, {30, 3, 30, 3, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {kFormatYuv9Vu, {36, 4, 32, 4, 8, 4, 1, 4, 0, 0, 0, 4, 1, 4, 0}},
  };
  for (const auto& [format, expected] : cases) {
    std::vector<uint32_t> sizes;
    for (uint32_t selector = 0; selector <= 14; ++selector)
      sizes.push_back(kvr_sqc_Image_getSize(5, 3, format, ImageSizeSelector{selector}));
    EXPECT_EQ(sizes, expected) << kFormatTable[format].name;
  }
}

TEST(Formats, ComponentOrders) {
  using Offsets = std::array<int32_t, 4>;
  const auto lookUp = [](auto getIndex, ImageFormat format) {
    // No component lies at offset 9, so a 9 that is still there proves that a refused lookup left
    // the caller's variables alone.
    Offsets at{9, 9, 9, 9};
    const LibraryStatus status = getIndex(&at[0], &at[1], &at[2], &at[3], format);
    EXPECT_EQ(status, at[0] == 9 ? kErrorUnsupported : kOk);
    return at;
  };
  // Read against the names, the offsets come back in the order blue, green, red, alpha: in RGBA, B
  // is at 2, G at 1, R at 0 and A at 3.
  EXPECT_EQ(lookUp(kvr_swp_ImageUint8888_getUint8888Index, kFormatRgba8888), (Offsets{2, 1, 0, 3}));
  EXPECT_EQ(lookUp(kvr_swp_ImageUint8888_getUint8888Index, kFormatAbrg8888), (Offsets{1, 3, 2, 0}));
  EXPECT_EQ(lookUp(kvr_sqc_ImageSizeExpander_getUint8888Index, kFormatArgb8888), (Offsets{3, 2, 1, 0}));
  EXPECT_EQ(lookUp(kvr_swp_ImageUint8888_getUint8888Index, kFormatBgr888), (Offsets{9, 9, 9, 9}));
  // For 4:2:2 the order is first luma, second luma, u, v: VYUY has its lumas at 1 and 3, u at 2
  // and v at 0.
  EXPECT_EQ(lookUp(kvr_swp_ImageYuv422Interleaved_getYuvIndex, kFormatYuv422Vyuy), (Offsets{1, 3, 2, 0}));
  EXPECT_EQ(lookUp(kvr_swp_ImageYuv422Interleaved_getYuvIndex, kFormatYuv422Uvyy), (Offsets{2, 3, 0, 1}));
  EXPECT_EQ(lookUp(kvr_swp_ImageYuv422Interleaved_getYuvIndex, kFormatYuv422Planar), (Offsets{9, 9, 9, 9}));

  Offsets at{};
  EXPECT_EQ(kvr_swp_ImageYuv444Interleaved_getYuvIndex(&at[0], &at[1], &at[2], kFormatYuv444Uvy), kOk);
  EXPECT_EQ(at, (Offsets{2, 0, 1, 0}));
  const TestImage grey(1, 1, kFormatUint8);
  // This lookup behaves differently on failure: it sets its results to 0, so the earlier 2, 0, 1
  // must be gone.
  EXPECT_EQ(kvr_swp_ImageRgb888_getRgbIndex(&grey, &at[0], &at[1], &at[2]), kErrorUnsupported);
  EXPECT_EQ(at, Offsets{});
}

// Follows one image through reuse, failure, borrowed memory and back to memory of its own; the
// steps depend on each other's state.
TEST(Image, KeepsItsBufferWhileTheSizeStaysAndNeverFreesTheCallers) {
  TestEnv env;
  Scoped<kvr_swp_Image> image(&env);
  ASSERT_EQ(kvr_swp_Image_init(&image, 6, 2, nullptr, kFormatRgb888), kOk);
  {
    const FailingAllocation failure(0);
    // RGB888 at 6 by 2 and YUV420_PLANAR at 5 by 3 both take 36 bytes, so the buffer is kept and
    // the planned allocation failure isn't met. The 8 by 8 image needs 96 bytes, meets it, and
    // must be left empty without dangling planes.
    ASSERT_EQ(kvr_swp_Image_init(&image, 5, 3, nullptr, kFormatYuv420Planar), kOk);
    EXPECT_EQ(image.plane[1], image.plane[0] + 24);
    EXPECT_EQ(image.plane[2], image.plane[0] + 30);
    EXPECT_EQ(kvr_swp_Image_init(&image, 8, 8, nullptr, kFormatYuv420Planar), kErrorMemory);
    EXPECT_FALSE(image.plane[0] || image.plane[1] || image.plane[2] || image.width);
  }
  ASSERT_EQ(kvr_swp_Image_init(&image, 6, 2, nullptr, kFormatRgb888), kOk);
  uint8_t pixels[36];
  void* planes[] = {pixels, pixels + 24};
  ASSERT_EQ(kvr_swp_Image_init(&image, 5, 3, planes, kFormatYuv420Semiplanar), kOk);
  EXPECT_TRUE(image.external && image.plane[1] == pixels + 24 && !image.plane[2] && image.pitch[1] == 6);
  // Taking over the caller's planes has to free the image's own buffer first, or that memory would
  // leak.
  EXPECT_EQ(kvr_swp_Heap2_getUsedSize(&env), 0u);
  // The size is the same as before, but the current pixels are the caller's, so they must not be
  // reused as the image's own buffer.
  ASSERT_EQ(kvr_swp_Image_init(&image, 5, 3, nullptr, kFormatYuv420Semiplanar), kOk);
  EXPECT_NE(image.plane[0], pixels);
}

TEST(Image, SizesDoNotWrap) {
  TestEnv env;
  Scoped<kvr_swp_Image> image(&env);
  // 53512 squared times 1.5 is 4295301216, just past 2 to the power of 32. In 32 bits it would
  // wrap to 333920, and a far too small buffer would pass as the right one.
  for (const int32_t side : {53512, INT32_MAX}) {
    for (const ImageFormat format : {kFormatYvu420Semiplanar, kFormatLab}) {
      EXPECT_EQ(kvr_swp_Image_getSize(side, side, format, kImageSizeTotal), 0u);
      EXPECT_EQ(kvr_swp_Image_init(&image, side, side, nullptr, format), kErrorMemory);
    }
  }
  EXPECT_EQ(kvr_swp_Image_init(&image, -1, 1, nullptr, kFormatUint8), kErrorArgument);
  EXPECT_EQ(kvr_swp_Image_init(&image, 1, 1, nullptr, kFormatYuv9Uv), kErrorArgument);
}

// Views share the source's pixels and pitches and only move the plane pointers. Where pixels share
// bytes, the pointer goes to the group: pixel 5 of a YUYV row lies in the group of pixels 4 and 5,
// at byte 8. In packed Bayer it is the second byte of the second five-byte group, byte 6. A view
// of one subsampled plane also halves its size, from 7 by 5 to 3 by 2 for 4:2:0.
TEST(Image, ViewsStartAtTheGroupThatHoldsTheirCorner) {
  const auto whole = kvr_swp_Image_initSubImage;
  const struct {
    decltype(whole) init;
    ImageFormat format;
    int viewPlane, sourcePlane, byte, row, width, height;
  } cases[] = {
      {whole, kFormatRgb888, 0, 0, 15, 3, 7, 5},
      {whole, kFormatYuv422Yuyv, 0, 0, 8, 3, 7, 5},
      {whole, kFormatBayer10PackedRggb, 0, 0, 6, 3, 7, 5},
      {whole, kFormatYuv420Semiplanar, 1, 1, 4, 1, 7, 5},
      {whole, kFormatYuv422Planar, 2, 2, 2, 3, 7, 5},
      {kvr_swp_Image_initSubImageY, kFormatYvu420Semiplanar, 0, 0, 5, 3, 7, 5},
      {kvr_swp_Image_initSubImageU, kFormatYuv420Planar, 0, 1, 2, 1, 3, 2},
      {kvr_swp_Image_initSubImageV, kFormatYuv444Planar, 0, 2, 5, 3, 7, 5},
      {kvr_swp_Image_initSubImageUV, kFormatYvu422Semiplanar, 0, 1, 4, 3, 3, 5},
  };
  for (const auto& test : cases) {
    const TestImage source(12, 8, test.format, 3);
    kvr_swp_Image view{};
    ASSERT_EQ(test.init(&view, &source, 5, 3, 7, 5), kOk);
    EXPECT_EQ(view.plane[test.viewPlane], &source.at(test.byte, test.row, test.sourcePlane)) << &test - cases;
    EXPECT_EQ(view.pitch[test.viewPlane], source.pitch[test.sourcePlane]);
    EXPECT_EQ(boundsOf(&view), (RectInt32{0, 0, test.width, test.height}));
    // The rectangle ends exactly at the source's right edge, 5 + 7 = 12, so one pixel further is
    // refused. With INT32_MAX the sum of position and width overflows, which must not make it look
    // small.
    EXPECT_EQ(test.init(&view, &source, 6, 3, 7, 5), kErrorArgument);
    EXPECT_EQ(test.init(&view, &source, INT32_MAX, 0, 2, 2), kErrorArgument);
  }
}

// kvr_swp refuses the float format even for an empty view. kvr_sqc accepts it, moves four bytes
// per pixel, and gives an empty view of a plane that the format lacks a null pointer.
TEST(Image, OnlyTheCodecViewsFloatsAndGivesEmptyViewsNullPlanes) {
  const TestImage floats(4, 4, kFormatFloat);
  const CodecTestImage codecFloats(4, 4, kFormatFloat);
  kvr_swp_Image view{};
  kvr_sqc_Image codecView{};
  EXPECT_EQ(kvr_swp_Image_initSubImage(&view, &floats, 1, 1, 2, 2), kErrorUnsupported);
  EXPECT_EQ(kvr_swp_Image_initSubImageU(&view, &floats, 1, 1, 0, 2), kErrorUnsupported);
  EXPECT_EQ(kvr_sqc_Image_initSubImage(&codecView, &codecFloats, 1, 1, 2, 2), kOk);
  EXPECT_EQ(codecView.plane[0], &codecFloats.at(4, 1));
  EXPECT_EQ(kvr_sqc_Image_initSubImageU(&codecView, &codecFloats, 1, 1, 0, 2), kOk);
  EXPECT_EQ(codecView.plane[0], nullptr);
}

// Copies go from the source to an image that the copy allocates, and from there to one with wider
// rows, so a copy of whole blocks instead of rows would shift the pixels or spill into the
// padding. The destination that already has a size must match it exactly; one extra column is
// refused.
TEST(Image, CopiesEveryFormatBetweenAnyPitches) {
  CodecTestEnv env;
  Scoped<kvr_sqc_Image> owned(&env);
  Random random;
  for (uint32_t code = 1; code < kFormatTable.size(); ++code) {
    const CodecTestImage source(random.between(1, 9), random.between(1, 9), ImageFormat{code}, random, code % 2);
    CodecTestImage padded(source.width, source.height, source.format, 2),
        wider(source.width + 1, source.height, source.format);
    ASSERT_EQ(kvr_sqc_Image_copy(&owned, &source), kOk);
    ASSERT_EQ(kvr_sqc_Image_copy(&padded, &owned), kOk);
    EXPECT_EQ(pixelsOf(padded), pixelsOf(source)) << code;
    EXPECT_TRUE(padded.paddingIsUntouched());
    EXPECT_EQ(kvr_sqc_Image_copy(&wider, &source), kErrorArgument);
  }
}

// In 4:2:0 the granule is 2 by 2 pixels, so the destination's x and the rectangle's edges must be
// even. The refusals are an odd destination, an odd top, a copy reaching column 6 of 4, and a
// width that overflows. An empty rectangle passes even at odd positions, because nothing moves.
TEST(Image, PartialCopyMovesWholeGranules) {
  TestImage source(4, 4, kFormatYuv420Semiplanar), destination(4, 2, kFormatYuv420Semiplanar);
  source.fill([](int x, int y, int plane) { return 100 * plane + 10 * y + x; });
  destination.fillWith(0);
  const auto copy = [&](int32_t x, RectInt32 rect) {
    return kvr_swp_Image_partialCopy(&destination, &source, x, 0, &rect);
  };
  EXPECT_EQ(copy(1, {0, 2, 2, 4}), kErrorArgument);
  EXPECT_EQ(copy(0, {0, 1, 2, 3}), kErrorArgument);
  EXPECT_EQ(copy(2, {0, 0, 4, 2}), kErrorArgument);
  EXPECT_EQ(copy(0, {INT32_MIN, 0, INT32_MAX, 2}), kErrorArgument);
  EXPECT_EQ(copy(1, {3, 3, 3, 3}), kOk);
  EXPECT_EQ(copy(2, {0, 2, 2, 4}), kOk);
  // Source rows 2 and 3 land in columns 2 and 3 of rows 0 and 1. Their chroma is the pair 110, 111
  // from chroma row 1, and it lands at bytes 2 and 3 of the only chroma row.
  EXPECT_EQ(pixelsOf(destination), (std::vector<uint8_t>{0, 0, 20, 21, 0, 0, 30, 31, 0, 0, 110, 111}));
}

// The width counts elements, not bytes: two integers fill 8 bytes a row, and -1 sets all of them
// to 255.
TEST(Image, MapsAreClearedUpToTheirWidth) {
  TestImage bytes(5, 3, kFormatUint8, 2), integers(2, 2, kFormatInt32, 4);
  kvr_swp_ImageUint8_clear(&bytes, 7);
  kvr_swp_ImageInt32_clear(&integers, -1);
  EXPECT_EQ(pixelsOf(bytes), std::vector<uint8_t>(15, 7));
  EXPECT_EQ(pixelsOf(integers), std::vector<uint8_t>(16, 255));
  EXPECT_TRUE(bytes.paddingIsUntouched() && integers.paddingIsUntouched());
}

// The plain descriptor has no pitches, so they follow from width and format: 15 bytes for RGB888,
// 6 for the luma of 4:2:0. Pointers and pitches beyond the format's planes are dropped even when
// the caller fills them in.
TEST(Descriptors, CarryOnlyThePlanesThatTheFormatHas) {
  uint8_t memory[3];
  const kavrin_ImageData plain{5, 3, {memory, memory + 1, memory + 2}};
  const kavrin_ImageDataEx pitched{5, 3, {memory, memory + 1, memory + 2}, {16, 8, 4}};
  kvr_swp_Image image{};
  ASSERT_EQ(kvr_swp_IF_initImage(&image, &plain, kFormatRgb888), kOk);
  EXPECT_TRUE(image.plane[0] == memory && !image.plane[1] && image.pitch[0] == 15);
  ASSERT_EQ(kvr_swp_IF_initImage(&image, &plain, kFormatYuv420Planar), kOk);
  EXPECT_TRUE(image.plane[2] == memory + 2 && image.pitch[0] == 6);
  ASSERT_EQ(kvr_swp_IF_initImageEx(&image, &pitched, kFormatYvu420Semiplanar), kOk);
  EXPECT_TRUE(image.external && image.pitch[1] == 8 && image.pitch[2] == 0);

  // The address in the third slot is just a marker: writing a two-plane image back must leave that
  // slot as it was.
  kavrin_ImageData back{0, 0, {nullptr, nullptr, &image}};
  kvr_swp_IF_initImageData(&back, &image);
  EXPECT_TRUE(back.width == 5 && back.height == 3 && back.plane[1] == memory + 1 && back.plane[2] == &image);
}

TEST(Descriptors, SizesClassesAndPitches) {
  EXPECT_EQ(kvr_swp_IF_getImageSize(640, 480, "YUV420_SEMIPLANAR"), 460800u);
  EXPECT_EQ(kvr_swp_IF_getImageSizeUV(640, 480, "YUV420_SEMIPLANAR"), 153600u);
  EXPECT_EQ(kvr_swp_IF_getImageSizeY(640, 480, "YUV420_PLANAR"), 307200u);
  EXPECT_EQ(kvr_swp_IF_getImageSizeU(640, 480, "YUV420_PLANAR"), 76800u);
  EXPECT_EQ(kvr_swp_IF_getImageSizeV(640, 480, "YUV420_SEMIPLANAR"), 0u);
  // Mode 0 needs an exact match, and one row more gives 24. For 65536 by 65536 the pixel count is
  // 2 to the power of 32, which is 0 in 32 bits, yet the size must still count as too large and
  // not as a small one like 100 by 100, which gives 23.
  for (const auto& [width, height, mode] : {std::array{7680, 4320, 0},
                                            {7680, 4321, 24},
                                            {65536, 65536, 24},
                                            {1920, 1080, 8},
                                            {100, 100, 23},
                                            {-1, 5, 23}}) {
    EXPECT_EQ(kvr_swp_IF_getDisplayMode(width, height), mode);
  }
  EXPECT_EQ(kvr_swp_IF_getPixelSize(8), 1920 * 1080);
  EXPECT_EQ(kvr_swp_IF_getPixelSize(24), 0);

  const auto available = [](kavrin_ImageDataEx data) {
    return kvr_swp_IF_isAvailableImageEx(&data, kFormatYuv420Semiplanar);
  };
  // An odd width of 641 needs 642 bytes a row in both planes, since the chroma row holds 321
  // pairs; either pitch being one short is enough to refuse it.
  EXPECT_FALSE(available({641, 2, {}, {641, 642}}));
  EXPECT_FALSE(available({641, 2, {}, {642, 641}}));
  EXPECT_TRUE(available({641, 2, {}, {642, 642}}));
  EXPECT_TRUE(available({640, 2, {}, {1, 1}}));
}

}  // namespace
