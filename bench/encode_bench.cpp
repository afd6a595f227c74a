// Encoding a 12-megapixel still, on a fresh instance as the bridge does it. The CPU time is that of all threads. The
// RGB cases stand beside libjpeg-turbo's encode of the same pixels, and the panorama's crop beside one libjpeg-turbo
// decode of a 12-megapixel still, measured in the same run.
#include <benchmark/benchmark.h>

#include "libjpeg_turbo.h"
#include "replay.h"
#include "support/decoding.h"
#include "support/test_codec.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;
constexpr kavrin_StillCodecEncodeParam kUnsubsampled{8, 8, 3, kCameraQuality.quality};
// The clipped panorama of a sweep with 12-megapixel stills, as it is saved.
constexpr int32_t kCropWidth = 10112, kCropHeight = 2432;

enum class Measure { kNone, kTurboEncode, kTurboDecode };

struct Case {
  ImageFormat format;
  kavrin_StillCodecEncodeParam param = kCameraQuality;
  bool withThumbnail = false;
  Measure against = Measure::kNone;
  int32_t width = kWidth, height = kHeight;
};

// What the other side takes for the same work, in milliseconds.
std::optional<double> turboMilliseconds(const Case& job, const CodecTestImage& still) {
  switch (job.against) {
    case Measure::kTurboEncode:
      return bench::turboEncodeRgbMilliseconds(still.plane[0], still.width, still.pitch[0], still.height,
                                               job.param.mcuWidth == 16);
    case Measure::kTurboDecode: {
      static const Bytes still12 = makeJpeg(kWidth, kHeight, "-quality 95");
      return bench::turboDecodeMilliseconds(still12, kWidth, kHeight);
    }
    case Measure::kNone: return std::nullopt;
  }
  return std::nullopt;
}

void encode(benchmark::State& state, Case job) {
  const Bytes source = makeJpeg(job.width, job.height, "-quality 95");
  const CodecTestImage still(job.width, job.height, job.format);
  if (DecodingCodec(job.width).decode(source, still) != kOk) return state.SkipWithError("There is no still to encode");

  // Both buffers are kept from run to run, so that the system's page faults are not measured.
  Bytes jpeg(size_t{1} * job.width * job.height), work(CodecImage(still).encodeBufferSize());
  double fastest = INFINITY;
  for (auto _ : state) {
    fastest = std::min(fastest, bench::millisecondsOf([&] {
                         kavrin_StillCodec codec{};
                         LibraryStatus status = kavrin_StillCodec_initialize(&codec, work.data(), work.size(), nullptr);
                         status |= setUpEncode(&codec, still, job.param, KAVRIN_FUNCTION_ENCODE_EXIF);
                         if (job.withThumbnail) status |= kavrin_StillCodec_setDcfThumbnail(&codec);
                         status |= kavrin_StillCodec_setOutputData(&codec, jpeg.data(), jpeg.size());
                         status |= runJob(&codec);
                         status |= kavrin_StillCodec_finalize(&codec);
                         if (status != kOk) state.SkipWithError("The encode failed");
                       }));
  }
  if (job.against == Measure::kNone) return;
  if (const auto turbo = turboMilliseconds(job, still)) {
    state.counters["turbo_ms"] = *turbo;
    state.counters[job.against == Measure::kTurboEncode ? "times_turbo" : "decodes"] = fastest / *turbo;
  } else {
    state.SetLabel("no libjpeg-turbo to compare with");
  }
}

void inMilliseconds(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(encode, nv21, {kFormatYvu420Semiplanar})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, nv21_with_thumbnail, {kFormatYvu420Semiplanar, kCameraQuality, true})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, planar, {kFormatYuv420Planar})->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, rgb_420, {kFormatRgb888, kCameraQuality, false, Measure::kTurboEncode})
    ->Apply(inMilliseconds);
BENCHMARK_CAPTURE(encode, rgb_444, {kFormatRgb888, kUnsubsampled, false, Measure::kTurboEncode})->Apply(inMilliseconds);
// With EXIF and a thumbnail, as the bridge saves the panorama after the end.
BENCHMARK_CAPTURE(encode, panorama_crop,
                  {kFormatYvu420Semiplanar, kCameraQuality, true, Measure::kTurboDecode, kCropWidth, kCropHeight})
    ->Apply(inMilliseconds);

}  // namespace
