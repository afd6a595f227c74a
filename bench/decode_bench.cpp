// Decoding a 12-megapixel still, on a fresh instance as the bridge does it. The cases that name a sampling stand beside
// libjpeg-turbo's decode of the same file into its own planes, measured in the same run.
#include <benchmark/benchmark.h>

#include "core/status.h"
#include "libjpeg_turbo.h"
#include "replay.h"
#include "support/decoding.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

struct Case {
  std::string coding;  // jpegtran's options.
  ImageFormat format = kFormatYvu420Semiplanar;
  int32_t width = kWidth, height = kHeight;
  uint32_t rotation = 0;
  bool subsampled = true;  // 4:2:0, or else 4:4:4.
  bool againstTurbo = false;
};

void decode(benchmark::State& state, const Case& job) {
  static const Bytes still420 = makeJpeg(kWidth, kHeight, "-quality 95"),
                     still444 = makeJpeg(kWidth, kHeight, "-quality 95 -sample 1x1");
  const Bytes jpeg = runJpegTool("jpegtran " + job.coding, job.subsampled ? still420 : still444);
  const CodecTestImage output(job.width, job.height, job.format);
  double fastest = INFINITY;
  for (auto _ : state) {
    fastest = std::min(fastest, bench::millisecondsOf([&] {
                         DecodingCodec codec(kWidth, kvr_sqc_Image_getImageFormatStr(job.format));
                         if (codec.decode(jpeg, output, {{KAVRIN_FIT_INSIDE, job.rotation}}) != kOk)
                           state.SkipWithError("The decode failed");
                       }));
  }
  if (!job.againstTurbo) return;
  if (const auto turbo = bench::turboDecodeMilliseconds(jpeg, kWidth, kHeight)) {
    state.counters["turbo_ms"] = *turbo;
    state.counters["times_turbo"] = fastest / *turbo;
  } else {
    state.SetLabel("no libjpeg-turbo to compare with");
  }
}

// What each decode above spends on a fresh instance before and after its job: the work buffer set up, the work queue's
// threads started and joined. On many cores this, not the decode, can part the real time from the CPU time.
void startAndStop(benchmark::State& state) {
  double fastest = INFINITY;
  for (auto _ : state) {
    fastest = std::min(fastest, bench::millisecondsOf([] { DecodingCodec codec(kWidth, "YVU420_SEMIPLANAR"); }));
  }
  state.counters["fastest_ms"] = fastest;
}

void inMilliseconds(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(decode, baseline, {.againstTurbo = true})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, restart_rows, {.coding = "-restart 1"})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, progressive_420, {.coding = "-progressive", .againstTurbo = true})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, progressive_444, {.coding = "-progressive", .subsampled = false, .againstTurbo = true})
    ->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, rgba, {.format = kFormatRgba8888})->Apply(inMilliseconds);
BENCHMARK(startAndStop)->Name("decode/instance")->Apply(inMilliseconds);
BENCHMARK_CAPTURE(decode, turned_preview, {.width = 480, .height = 640, .rotation = 1})->Apply(inMilliseconds);

}  // namespace
