// Encodes a picture with any settings and metadata. A job either says why it failed or gives a file that decodes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "codec_instance.h"
#include "core/scope.h"
#include "image/image_format.h"

namespace {

constexpr int32_t kMaxSide = 100;  // Enough for bands.
// More than the 65,535 bytes that one segment can hold, so requests that are too large come up as
// well as ones that fit.
constexpr uint32_t kMaxValues = 66000;
constexpr uint32_t kMaxCapacity = 1 << 18;

using Bytes = std::vector<uint8_t>;

// Mostly small, and now and then as large as `largest`.
uint32_t pickSize(FuzzedDataProvider& choices, uint32_t largest) {
  // The byte is drawn first: 201 to 255 open the whole range, and 0 to 200 keep it at 0 to 9. Once
  // the input is used up each draw gives its lowest value, so the size is 0.
  return choices.ConsumeIntegralInRange<uint32_t>(0, choices.ConsumeIntegral<uint8_t>() > 200 ? largest : 9);
}

// The current input's, for the callbacks.
FuzzedDataProvider* callbackChoices;

// Writes nothing into the buffer and does not look at the room passed in through `*size`, so the
// length it reports may be larger than that room.
int giveMakerNote(void*, uint32_t, void*, uint32_t* size) {
  *size = pickSize(*callbackChoices, kMaxValues);
  return 0;
}

int giveAppSegment(void*, void* buffer, uint32_t* size, int) {
  // A segment's length counts its own two bytes but not the two of the marker. A pick of 9 gives a
  // length of 11, the head FF E9 00 0B and a `*size` of 13; the largest pick gives 65,535, which
  // still fits the two bytes. The payload after the head is left as the buffer had it.
  const uint32_t length = 2 + pickSize(*callbackChoices, UINT16_MAX - 2);
  const uint8_t head[] = {0xFF, 0xE9, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  std::memcpy(buffer, head, sizeof head);
  *size = 2 + length;
  return 0;
}

// Each plane is an exact allocation, and its bytes are the input's over and over.
struct Picture : kavrin_ImageData {
  Picture(int32_t w, int32_t h, ImageFormat format, const uint8_t* data, size_t size) : kavrin_ImageData{w, h} {
    const FormatLayout& layout = layoutOf(format);
    for (int index = 0; index < layout.planeCount; ++index) {
      Bytes& bytes = storage[index];
      bytes.resize(layout.minimalPitch(index, w) * layout.storedRows(index, h));
      // Five input bytes fill a plane of 12 in steps of 5, 5 and 2. An empty input would never
      // advance `done`, so it is kept out and the plane stays zero, as requireDecodes has it.
      for (size_t done = 0; size != 0 && done < bytes.size(); done += size)
        std::memcpy(&bytes[done], data, std::min(size, bytes.size() - done));
      plane[index] = bytes.data();
    }
  }

  // Owns what `plane` points at, so a Picture must outlive the job that uses it, and a copy's
  // planes would still point into the first one's blocks.
  std::array<Bytes, kMaxPlanes> storage;
};

// Any of these may be refused.
void addMetadata(kavrin_StillCodec* codec, FuzzedDataProvider& choices) {
  // Eight bytes for each value cover the widest setters used here, doubles and pairs of 32-bit
  // integers, at the largest count.
  static const std::vector<double> zeros(kMaxValues);
  const void* values = zeros.data();
  // Up to 80 calls can take one directory past its limit of 64 entries.
  for (int calls = choices.ConsumeIntegralInRange(0, 80); calls > 0; --calls) {
    const auto setTag =
        [&]<class Value>(LibraryStatus (*set)(kavrin_StillCodec*, StillCodecIfd, uint32_t, const Value*, uint32_t)) {
          // The directories are 0 to 4, so 5 is out of range.
          const uint8_t ifd = choices.ConsumeIntegralInRange(0, 5);
          const uint16_t tag = choices.ConsumeIntegral<uint16_t>();
          set(codec, ifd, tag, static_cast<const Value*>(values), pickSize(choices, kMaxValues));
        };
    switch (choices.ConsumeIntegralInRange(0, 8)) {
      case 0: setTag(kavrin_StillCodec_setExifTagUndefined); break;
      case 1: setTag(kavrin_StillCodec_setExifTagUint16); break;
      case 2: setTag(kavrin_StillCodec_setExifTagUrational); break;
      case 3: setTag(kavrin_StillCodec_setExifTagDouble); break;
      case 4: kavrin_StillCodec_setTiffEndian(codec, choices.ConsumeBool()); break;
      case 5: kavrin_StillCodec_setDcfThumbnail(codec); break;
      case 6:
        // The width is 0 to 255 and the height 9 to 209. Even 255 x 209 is 53,295 pixels, below
        // the limit of 76,800, so only a width under 4 breaks the box's rules.
        kavrin_StillCodec_setExifThumbnail(codec, choices.ConsumeIntegral<uint8_t>(), 9 + pickSize(choices, 200));
        break;
      case 7: kavrin_StillCodec_setExifMakernote(codec); break;
      default: kavrin_StillCodec_setAppSegment(codec, choices.ConsumeIntegralInRange(0, 3)); break;
    }
  }
}

// With a capacity of 0 the codec keeps the JPEG.
LibraryStatus encode(kavrin_StillCodec* codec, Bytes& jpeg) {
  uint32_t size;
  require(kavrin_StillCodec_getExpectedOutputSize(codec, &size) == kOk);
  // Started even without an output, since only stop makes the instance forget the job.
  const LibraryStatus output =
      kavrin_StillCodec_setOutputData(codec, jpeg.empty() ? nullptr : jpeg.data(), jpeg.size());
  // Set up before the first early return, so a failed job is stopped too, and its stop must
  // succeed as well.
  const ScopeExit stop([codec] { require(kavrin_StillCodec_stop(codec) == kOk); });
  // `|` evaluates both sides, where `||` would skip start after a refused output.
  KVR_TRY(output | kavrin_StillCodec_start(codec));
  KVR_TRY(kavrin_StillCodec_process(codec));
  require(kavrin_StillCodec_getOutputSize(codec, &size) == kOk);
  // Shrinking a vector keeps its block, so the pointer given to setOutputData holds until stop. An
  // empty vector grows here instead, to make room for the JPEG that getOutputData hands over.
  jpeg.resize(size);
  require(kavrin_StillCodec_getOutputData(codec, jpeg.data()) == kOk);
  return kOk;
}

void requireDecodes(kavrin_StillCodec* codec, const Bytes& jpeg, int32_t width, int32_t height) {
  const Picture output(width, height, kFormatUint8, nullptr, 0);
  uint32_t foundWidth, foundHeight;
  // The statuses are ORed, so one failure anywhere shows at the end and stop is still called.
  LibraryStatus status = kavrin_StillCodec_setImageFormat(codec, "UINT8");
  status |= kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_DECODE_EXIF);
  status |= kavrin_StillCodec_setInputData(codec, jpeg.data(), jpeg.size());
  status |= kavrin_StillCodec_setOutputImage(codec, &output);
  status |= kavrin_StillCodec_start(codec);
  status |= kavrin_StillCodec_getImageSize(codec, &foundWidth, &foundHeight);
  status |= kavrin_StillCodec_process(codec);
  status |= kavrin_StillCodec_stop(codec);
  // The status is tested first, so the sizes are read only if getImageSize has set them.
  require(status == kOk && static_cast<int32_t>(foundWidth) == width && static_cast<int32_t>(foundHeight) == height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider choices(data, size);
  const auto code = choices.ConsumeIntegralInRange<uint32_t>(kFormatNone, kFormatYuv444Yuv);
  const ImageFormat format = code == kFormatNone ? kFormatUint8 : ImageFormat{code};
  const int32_t width = choices.ConsumeIntegralInRange(1, kMaxSide),
                height = choices.ConsumeIntegralInRange(1, kMaxSide);
  // Pixels come from the whole input, including the bytes that the choices are drawn from.
  const Picture picture(width, height, format, data, size);
  const auto mcuSide = [&] { return choices.ConsumeBool() ? 16u : 8u; };
  const kavrin_StillCodecEncodeParam param{mcuSide(), mcuSide(), choices.ConsumeBool() ? 1u : 3u,
                                           choices.ConsumeIntegralInRange(0u, 300u)};
  const StillCodecFunction function =
      choices.PickValueInArray({KAVRIN_FUNCTION_ENCODE_EXIF, KAVRIN_FUNCTION_ENCODE, KAVRIN_FUNCTION_ENCODE_THUMBNAIL});
  // The shift spreads the capacities over all magnitudes: 200,000 >> 10 is 195, and a shift of 18
  // leaves 1 at most. Zero is therefore common, and selects the JPEG that the codec keeps.
  Bytes jpeg(choices.ConsumeIntegralInRange(0u, kMaxCapacity) >> choices.ConsumeIntegralInRange(0, 18));

  // Built on the first input only, so the buffer is sized for the largest side and not for this
  // picture. The file callbacks stay null, as the jobs here work in memory.
  static CodecInstance codec(
      kavrin_StillCodec_getBufferSize("RGBA8888", kMaxSide, kMaxSide, 0, 0, KAVRIN_FUNCTION_ENCODE_EXIF),
      {.makerNote = giveMakerNote, .getAppSegmentData = giveAppSegment});
  // The callback table was copied when the instance was built, while `choices` lives only for this
  // call, so the pointer is renewed before each job.
  callbackChoices = &choices;
  // The format applies to images set after it, so it precedes setInputImage; requireDecodes also
  // leaves the instance at UINT8.
  kavrin_StillCodec_setImageFormat(&codec, kFormatTable[format].name.data());
  kavrin_StillCodec_setEncodeParam(&codec, &param);
  kavrin_StillCodec_setFunction(&codec, function);
  require(kavrin_StillCodec_setInputImage(&codec, &picture) == kOk);
  addMetadata(&codec, choices);

  const bool isThumbnail = function == KAVRIN_FUNCTION_ENCODE_THUMBNAIL;
  // A thumbnail job refuses a null output, which is what an empty `jpeg` becomes. A plain encode
  // has no excuse for kErrorArgument.
  const bool mayBeRefused = isThumbnail ? jpeg.empty() : function == KAVRIN_FUNCTION_ENCODE_EXIF;  // For a maker note.
  const LibraryStatus status = encode(&codec, jpeg);
  require(status == kOk || status == kErrorData || (status == kErrorArgument && mayBeRefused));
  if (status == kOk) requireDecodes(&codec, jpeg, isThumbnail ? 160 : width, isThumbnail ? 120 : height);
  return 0;
}
