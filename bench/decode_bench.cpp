// Decoding a 12-megapixel still, on a fresh instance as the bridge does it.
#include <benchmark/benchmark.h>

#include "core/status.h"
#include "support/decoding.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

void decode(benchmark::State& state, const std::string& coding, ImageFormat format, int32_t width, int32_t height,
            uint32_t rotation = 0) {
  static const Bytes still = makeJpeg(kWidth, kHeight, "-quality 95");
  const Bytes jpeg = runJpegTool("jpegtran " + coding, still);
  const CodecTestImage output(width, height, format);
  for (auto _ : state) {
    DecodingCodec codec(kWidth, kvr_sqc_Image_getImageFormatStr(format));
    if (codec.decode(jpeg, output, {{KAVRIN_FIT_INSIDE, rotation}}) != kOk) state.SkipWithError("The decode failed");
  }
}

void inMilliseconds(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(decode, baseline, "", kFormatYvu420Semiplanar, kWidth, kHeight)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, restart_rows, "-restart 1", kFormatYvu420Semiplanar, kWidth, kHeight)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, progressive, "-progressive", kFormatYvu420Semiplanar, kWidth, kHeight)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, rgba, "", kFormatRgba8888, kWidth, kHeight)->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, turned_preview, "", kFormatYvu420Semiplanar, 480, 640, 1)->Apply(inMilliseconds);

}  // namespace
