// Encoding a 12-megapixel still, on a fresh instance as the bridge does it. The CPU time is that of all threads.
#include <benchmark/benchmark.h>

#include "support/decoding.h"
#include "support/test_codec.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

void encode(benchmark::State& state, ImageFormat format, bool withThumbnail) {
  static const Bytes source = makeJpeg(kWidth, kHeight, "-quality 95");
  const CodecTestImage still(kWidth, kHeight, format);
  if (DecodingCodec(kWidth).decode(source, still) != kOk) return state.SkipWithError("There is no still to encode");

  // Both buffers are kept from run to run, so that the system's page faults are not measured.
  Bytes jpeg(kWidth * kHeight), work(CodecImage(still).encodeBufferSize());
  for (auto _ : state) {
    kavrin_StillCodec codec{};
    LibraryStatus status = kavrin_StillCodec_initialize(&codec, work.data(), work.size(), nullptr);
    status |= setUpEncode(&codec, still, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    if (withThumbnail) status |= kavrin_StillCodec_setDcfThumbnail(&codec);
    status |= kavrin_StillCodec_setOutputData(&codec, jpeg.data(), jpeg.size());
    status |= runJob(&codec);
    status |= kavrin_StillCodec_finalize(&codec);
    if (status != kOk) state.SkipWithError("The encode failed");
  }
}

void inMilliseconds(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(encode, nv21, kFormatYvu420Semiplanar, false)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, nv21_with_thumbnail, kFormatYvu420Semiplanar, true)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, planar, kFormatYuv420Planar, false)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, rgb, kFormatRgb888, false)->Apply(inMilliseconds);

}  // namespace
