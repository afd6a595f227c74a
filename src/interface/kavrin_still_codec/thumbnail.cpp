/*
 * Scales the input image to a thumbnail, codes it as a JPEG and writes it out with its EXIF head.
 * The picture is drawn over a black image, either of a fixed size with borders or shrunk to the
 * picture inside the job's box. The head is then coded into a memory block of limited length, at
 * one quality after another until it fits, and only a head that fits reaches the job's output. The
 * image and settings functions also serve the size estimate, so a change to them changes both.
 */
#include "core/kvr_sqc_allocation.h"
#include "image/colour.h"
#include "image/component_order.h"
#include "interface/kavrin_still_codec/encode_job.h"
#include "jpeg/markers.h"

namespace {

// The thumbnail size that DCF prescribes.
constexpr PointInt32 kDefaultBox{160, 120};
// Tried from the front until the head fits. The first is also the one that the size estimate
// counts with.
constexpr std::array<uint32_t, 8> kQualities{179, 153, 127, 101, 75, 49, 23, 1};
constexpr int32_t kLeastReducerScale = 4;
// Just under an eighth of a pixel, in Q15. Lowering an offset by it keeps the picture's first pixel wholly covered.
constexpr int32_t kReducerLead = 4095;

// Zero is black for RGB and for luma, but chroma needs its neutral value. In packed YUV both share
// one plane, so the component letters tell them apart: with the letters YUYV, bytes 0 and 2 of
// each group become 0, and bytes 1 and 3 neutral. Other formats get a plane 0 of zeros.
void fillBlack(kvr_sqc_Image* image) {
  const FormatLayout& layout = layoutOf(image->format);
  const bool isPackedYuv = layout.planeCount == 1 && kvr_sqc_Image_isYuv(image->format);
  const std::string_view letters = isPackedYuv ? componentLetters(image->format) : "Y";
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    // The image is our own, so its rows follow each other and hold whole groups.
    const size_t size = image->pitch[plane] * layout.storedRows(plane, image->height);
    for (size_t index = 0; index < size; ++index) {
      image->plane[plane][index] = plane == 0 && letters[index % letters.size()] == 'Y' ? 0 : colour::kNeutralChroma;
    }
  }
}

// `border` is the black pixels before the picture.
LibraryStatus drawScaled(kvr_sqc_Image* thumbnail, const kvr_sqc_Image* input, int32_t scale, PointInt32 border) {
  const RectInt32 clip = boundsOf(thumbnail);
  const PointInt32 offset{border.x * kQ15One, border.y * kQ15One};
  // One smaller side is enough, because the scale follows the tighter side: 100 by 1000 in 160 by
  // 120 is scaled by 0.12, although the thumbnail is wider than the input.
  if (thumbnail->width < input->width || thumbnail->height < input->height) {
    Scoped<kvr_sqc_ImageSizeReducer> reducer(thumbnail->env);
    KVR_TRY(kvr_sqc_ImageSizeReducer_init(&reducer, input->format, input->width, kImageAlignNone));
    scale = std::max(scale, kLeastReducerScale);
    // Offsets are in Q15. A border of 20 gives 20 * 32768 - 4095 = 651265, and a border of 0 stays
    // at 0 instead of turning negative.
    return kvr_sqc_ImageSizeReducer_reduce2(&reducer, thumbnail, input, &clip, scale, scale,
                                            std::max(offset.x - kReducerLead, 0), std::max(offset.y - kReducerLead, 0),
                                            0);
  }
  Scoped<kvr_sqc_ImageSizeExpander> expander(thumbnail->env);
  KVR_TRY(kvr_sqc_ImageSizeExpander_init(&expander, input->format, kInterpolationNearest, kImageAlignNone));
  return kvr_sqc_ImageSizeExpander_expand2(&expander, thumbnail, input, &clip, scale, scale, offset.x, offset.y, 0);
}

// kErrorData when the head does not fit its stream.
LibraryStatus writeHead(StillCodecInstance* instance, const kvr_sqc_Image* thumbnail, uint32_t quality,
                        kvr_sqc_OStreamMemory* head) {
  kvr_sqc_JpegEnc* encoder = &instance->encoder;
  jpeg::EncoderSettings settings = codec::thumbnailSettings(instance->job.settings, thumbnail);
  settings.quality = quality;
  // Opened again for each attempt, since the same stream object and block serve all the qualities.
  KVR_TRY(kvr_sqc_OStreamMemory_open(head, kMemoryStreamName));
  KVR_TRY(codec::beginImage(instance, encoder, settings));

  const bool standsAlone = instance->job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL;
  KVR_TRY(standsAlone ? kvr_sqc_JpegEnc_headerWithThumb2(encoder, head)
                      : kvr_sqc_JpegEnc_headerWithThumb(encoder, head));
  KVR_TRY(kvr_sqc_JpegEnc_writeMCURows(encoder, thumbnail, 0, settings.mcuRows()));
  KVR_TRY(kvr_sqc_JpegEnc_end(encoder));
  if (standsAlone) return kOk;
  // A segment's length leaves out its own marker, and the SOI stands before the segment. With
  // two-byte markers, 10000 bytes written make a length of 9996.
  const uint32_t segmentLength = kvr_sqc_JpegEnc_getWriteSize(encoder) - 2 * jpeg::kMarkerSize;  // Less SOI and APP1.
  return kvr_sqc_Exif_updateSize(instance->lists, head, segmentLength,
                                 instance->job.tiffOrder == KAVRIN_TIFF_BIG_ENDIAN);
}

}  // namespace

// Format, MCU size and components follow the main image; the dimensions and the quality are the
// thumbnail's own.
jpeg::EncoderSettings codec::thumbnailSettings(const jpeg::EncoderSettings& main, const kvr_sqc_Image* thumbnail) {
  return {main.format,    thumbnail->width, thumbnail->height, main.mcuWidth,
          main.mcuHeight, main.components,  kQualities.front()};
}

LibraryStatus kvr_sqc_StillCodec_makeThumbnailImage(StillCodecInstance* instance, kvr_sqc_Image* thumbnail) {
  const kvr_sqc_Image* input = &instance->inputImage;
  const bool hasBorders =
      instance->job.thumbnailBox.x == 0 || instance->job.function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL;
  PointInt32 size = hasBorders ? kDefaultBox : instance->job.thumbnailBox;
  // An input that already has the right size needs neither scaling nor borders.
  if (input->width == size.x && input->height == size.y)
    return kvr_sqc_Image_initSubImage(thumbnail, input, 0, 0, size.x, size.y);

  // The smaller ratio makes the picture fit both ways. An input of 640 by 320 in 160 by 120 is
  // scaled by 0.25 to 160 by 80, which leaves borders of 0 and 20.
  const int32_t scale = std::min(fitScale(size.x, input->width), fitScale(size.y, input->height));
  const Point<int64_t> scaled{int64_t{input->width} * scale, int64_t{input->height} * scale};
  PointInt32 border{};
  if (hasBorders) {
    border = {static_cast<int32_t>(size.x - (scaled.x >> kQ15Shift)) / 2,
              static_cast<int32_t>(size.y - (scaled.y >> kQ15Shift)) / 2};
  } else {
    // Without borders the thumbnail shrinks to the picture: 640 by 320 in a box of 100 by 100
    // becomes 100 by 50. A very thin picture keeps at least one pixel each way.
    size = {std::max<int32_t>(roundShift(scaled.x, kQ15Shift), 1),
            std::max<int32_t>(roundShift(scaled.y, kQ15Shift), 1)};
  }
  KVR_TRY(kvr_sqc_Image_init(thumbnail, size.x, size.y, nullptr, input->format));
  // Must come before the drawing, which covers the picture's area and leaves the borders as they
  // are.
  fillBlack(thumbnail);
  return drawScaled(thumbnail, input, scale, border);
}

// The head is built in memory, so that the output is written once and never seeks.
LibraryStatus kvr_sqc_StillCodec_encodeThumbnail(StillCodecInstance* instance) {
  Scoped<kvr_sqc_Image> thumbnail(&instance->env);
  KVR_TRY(kvr_sqc_StillCodec_makeThumbnailImage(instance, &thumbnail));
  const kvr_sqc_Scratch<uint8_t> block(&instance->env, kMaxSegmentLength);
  if (!block) return kErrorMemory;
  Scoped<kvr_sqc_OStreamMemory> head(&instance->env);
  kvr_sqc_OStreamMemory_setMemory(&head, block.data(), block.data() + block.size());

  // Starts as kErrorData so that the loop is entered. Only that status leads to another attempt;
  // any other error ends the loop at once. If the last quality is still too large, kErrorData is
  // returned and the output stays unwritten.
  LibraryStatus status = kErrorData;
  for (size_t attempt = 0; attempt < kQualities.size() && status == kErrorData; ++attempt)
    status = writeHead(instance, &thumbnail, kQualities[attempt], &head);
  KVR_TRY(status);
  // The output remembers a failure of its own.
  kvr_sqc_OStream_writeExactly(instance->job.outputStream, block.data(), kvr_sqc_OStreamMemory_tell(&head));
  return kOk;
}
