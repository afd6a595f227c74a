// Decodes any bytes as a JPEG with its EXIF. The input's last bytes also choose the output and the way there, so that
// a plain JPEG file is a good seed.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "codec_instance.h"
#include "image/image_format.h"

namespace {

constexpr uint32_t kMaxPixels = 1 << 16;  // A larger picture shows nothing more, and is slow.
constexpr int32_t kMaxOutputSide = 96;
constexpr int kMaxWidth = 1024;

void readMetadata(kavrin_StillCodec* codec) {
  for (uint32_t ifd = KAVRIN_IFD_0TH; ifd <= KAVRIN_IFD_1ST; ++ifd) {
    std::array<kavrin_StillCodecTagInfo, 64> tags{};
    kavrin_StillCodec_getExifTagsInfo(codec, ifd, tags.data(), tags.size());
    for (const kavrin_StillCodecTagInfo& tag : tags) {
      const void* values;
      uint32_t count;
      if (kavrin_StillCodec_getExifTagUint16(codec, ifd, tag.tag, &values, &count) == kOk) require(count <= UINT16_MAX);
    }
  }
  std::array<uint8_t, 64> segment;
  uint32_t size = segment.size();
  kavrin_StillCodec_getAppSegmentPartial(codec, 1, 0, segment.data(), &size, 2);
}

// Half the outputs have one of the decoder's own scales, which is the only way to its direct road.
void draw(kavrin_StillCodec* codec, FuzzedDataProvider& choices, ImageFormat format, int32_t width, int32_t height) {
  const auto pick = [&](uint32_t largest) { return choices.ConsumeIntegralInRange<uint32_t>(0, largest); };
  kavrin_ImageData image{};
  kavrin_StillCodecDecodeParam param{KAVRIN_FIT_INSIDE, 0, pick(1), pick(255), pick(255), pick(255)};
  if (choices.ConsumeBool()) {
    const uint32_t shift = pick(3);
    image = {width >> shift, height >> shift};
  } else {
    image = {static_cast<int32_t>(pick(kMaxOutputSide)), static_cast<int32_t>(pick(kMaxOutputSide))};
    param.fitMode = pick(KAVRIN_FIT_STRETCH);
    param.rotation = pick(3);
    const auto edge = [&] {
      return pick(7) == 7 ? choices.ConsumeIntegral<int32_t>() : choices.ConsumeIntegral<int8_t>();
    };
    const RectInt32 target{edge(), edge(), edge(), edge()};
    kavrin_StillCodec_setTargetRect(codec, &target);
  }
  const FormatLayout& layout = layoutOf(format);
  std::array<std::vector<uint8_t>, kMaxPlanes> planes;
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    planes[plane].resize(layout.minimalPitch(plane, image.width) * layout.storedRows(plane, image.height));
    image.plane[plane] = planes[plane].data();
  }
  kavrin_StillCodec_setDecodeParam(codec, &param);
  if (kavrin_StillCodec_setOutputImage(codec, &image) != kOk) return;
  // Once the headers are read, nothing in the file can fail the job.
  const LibraryStatus status = kavrin_StillCodec_process(codec);
  require(status == kOk || (status == kErrorUnsupported && format == kFormatUint8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider choices(data, size);
  const auto code = choices.ConsumeIntegralInRange<uint32_t>(kFormatNone, kFormatYuv444Yuv);
  const ImageFormat format = code == kFormatNone ? kFormatUint8 : ImageFormat{code};

  static CodecInstance instance(
      kavrin_StillCodec_getBufferSize("RGBA8888", kMaxWidth, 0, 0, 0, KAVRIN_FUNCTION_DECODE_EXIF));
  kavrin_StillCodec* codec = &instance;
  kavrin_StillCodec_setImageFormat(codec, kFormatTable[format].name.data());
  kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_DECODE_EXIF);
  kavrin_StillCodec_setInputData(codec, data, size);
  uint32_t width, height;
  if (kavrin_StillCodec_start(codec) == kOk && kavrin_StillCodec_getImageSize(codec, &width, &height) == kOk) {
    readMetadata(codec);
    if (width <= kMaxWidth && width * height <= kMaxPixels) draw(codec, choices, format, width, height);
  }
  kavrin_StillCodec_stop(codec);
  return 0;
}
