// A preview frame's luminance, and the codec's resampling.
#include <benchmark/benchmark.h>

#include "core/numeric.h"
#include "image/luminance/kvr_swp_luminance.h"
#include "image/resample/kvr_sqc_image_size_expander.h"
#include "image/resample/kvr_sqc_image_size_reducer.h"
#include "support/test_env.h"
#include "support/test_image.h"

namespace {

constexpr int32_t kStillWidth = 4000, kStillHeight = 3000;
constexpr ImageFormat kFormat = kFormatYvu420Semiplanar;

// The argument is the factor.
void previewLuminance(benchmark::State& state) {
  TestEnv env;
  Scoped<kvr_swp_Image> luminance(&env);
  const TestImage frame(1920, 1080, kFormat);
  // Bounds the source here, whereas the two resampling benchmarks below pass a rectangle that
  // bounds their result.
  const RectInt32 rect = boundsOf(&frame);
  for (auto _ : state) kvr_swp_Image_toYUint8Shrink(&luminance, &frame, &rect, state.range(0));
}
BENCHMARK(previewLuminance)->Name("image/preview_luminance")->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

// The argument is the result's width; 160 is a thumbnail.
void shrinkByArea(benchmark::State& state) {
  CodecTestEnv env;
  Scoped<kvr_sqc_ImageSizeReducer> reducer(&env);
  const CodecTestImage still(kStillWidth, kStillHeight, kFormat);
  // Keeps the still's 4:3 shape: a width of 160 gives 160 * 3000 / 4000 = 120 rows, and 1600 gives
  // 1200.
  CodecTestImage result(state.range(0), state.range(0) * kStillHeight / kStillWidth, kFormat);
  const RectInt32 rect = boundsOf(&result);
  // Result over source in Q15, rounded down: 160 / 4000 is 0.04, which becomes 1310. The product
  // stays far inside 32 bits at the widths registered below.
  const int32_t scale = result.width * kQ15One / kStillWidth;
  // Set up once before the loop, so that only the reduction itself is timed.
  kvr_sqc_ImageSizeReducer_init(&reducer, kFormat, result.width, kImageAlignNone);
  for (auto _ : state) kvr_sqc_ImageSizeReducer_reduce(&reducer, &result, &still, &rect, scale, 0, 0, 0);
}
BENCHMARK(shrinkByArea)->Name("image/shrink_by_area")->Arg(160)->Arg(1600)->Unit(benchmark::kMillisecond);

// The argument is the interpolation.
void expandToFullHd(benchmark::State& state) {
  Scoped<kvr_sqc_ImageSizeExpander> expander(nullptr);
  const CodecTestImage source(1280, 720, kFormat);
  CodecTestImage result(1920, 1080, kFormat);
  const RectInt32 rect = boundsOf(&result);
  kvr_sqc_ImageSizeExpander_init(&expander, kFormat, state.range(0), kImageAlignNone);
  // Three halves in Q15 is 1.5, which is both 1920 / 1280 and 1080 / 720. A change to either
  // image's size must change this factor as well.
  for (auto _ : state) kvr_sqc_ImageSizeExpander_expand(&expander, &result, &source, &rect, 3 * kQ15Half, 0, 0, 0);
}
BENCHMARK(expandToFullHd)
    ->Name("image/expand_to_full_hd")
    ->Arg(kInterpolationNearest)
    ->Arg(kInterpolationBilinear)
    ->Unit(benchmark::kMillisecond);

}  // namespace
