// The wait at the end of a capture with stills of 3 to 24 megapixels: from the end call, made as soon as the last still
// is attached, to the panorama in the caller's image; and that wait with the crop encoded as the bridge saves it.
// Beside them, one libjpeg-turbo decode of a still of the same size, measured in the same run, and the processor time
// that the capture took for each still and for the end, on all its threads.
#include <benchmark/benchmark.h>

#include <ctime>

#include "libjpeg_turbo.h"
#include "replay.h"
#include "support/test_codec.h"

namespace {

using bench::millisecondsOf;
using bench::Replay;

// The process's, in milliseconds.
double processorMilliseconds() { return std::clock() * 1000.0 / CLOCKS_PER_SEC; }

struct Played {
  double wait;            // Milliseconds from the end call to its return.
  double stillProcessor;  // Milliseconds of processor time for each still, its preview frames included.
  double endProcessor;    // Milliseconds of processor time for the end.
};

// Each still has been taken in before the next comes, as when frames come at 30 a second, and the user lets go right
// after the last.
Played playToTheEnd(Replay& replay, int lastFrame) {
  bool holdsAStill = false;
  int stills = 0;
  const double started = processorMilliseconds();
  for (int index = 0; index <= lastFrame; ++index) {
    const int32_t id = replay.showFrame(index);
    if (id < 0) continue;
    replay.deliverStill(index, id);
    ++stills;
    // The library hands a still back once it has the next.
    if (index < lastFrame && std::exchange(holdsAStill, true)) replay.erased.acquire();
  }
  const double ending = processorMilliseconds();
  const double wait = millisecondsOf([&] { replay.check(replay.end()); });
  return {wait, (ending - started) / std::max(stills, 1), processorMilliseconds() - ending};
}

// The clipping rectangle as the bridge crops it: its corner rounded down to even, and its size too.
kvr_swp_Image cropOf(Replay& replay) {
  kvr_swp_Image crop = replay.panorama();
  const RectInt32 clip = intersection(replay.clippingRect(), boundsOf(&crop));
  const PointInt32 corner = {clip.left & ~1, clip.top & ~1};
  crop.plane[0] += ptrdiff_t{corner.y} * crop.pitch[0] + corner.x;
  crop.plane[1] += ptrdiff_t{corner.y / 2} * crop.pitch[1] + corner.x;
  crop.width = std::min(std::max(clip.right - clip.left, 0) & ~1, (crop.width & ~1) - corner.x);
  crop.height = std::min(std::max(clip.bottom - clip.top, 0) & ~1, (crop.height & ~1) - corner.y);
  return crop;
}

// With EXIF and a thumbnail, on a fresh instance whose buffers are ready.
double encodeMilliseconds(Replay& replay, const kvr_swp_Image& crop) {
  const CodecImage image(crop);
  // Touched, so that no page fault of the system is measured.
  std::vector<uint8_t> work(image.encodeBufferSize(), 1), jpeg(size_t{1} * crop.width * crop.height, 1);
  return millisecondsOf([&] {
    kavrin_StillCodec codec{};
    LibraryStatus status = kavrin_StillCodec_initialize(&codec, work.data(), work.size(), nullptr);
    status |= setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF);
    status |= kavrin_StillCodec_setDcfThumbnail(&codec);
    status |= kavrin_StillCodec_setOutputData(&codec, jpeg.data(), jpeg.size());
    status |= runJob(&codec);
    replay.check(status | kavrin_StillCodec_finalize(&codec));
  });
}

void waitAtTheEnd(benchmark::State& state, PointInt32 stillSize) {
  // A first capture shoots every frame and still, and finds the last still's frame.
  int lastFrame = -1;
  std::optional<bench::TurboDecode> turbo;
  {
    Replay first(state, stillSize);
    first.playAll();
    lastFrame = first.lastStillFrame;
    if (lastFrame >= 0) turbo.emplace(first.stillOf(lastFrame));
  }
  if (!turbo) return state.SkipWithError("The capture took no still");
  for (auto _ : state) {
    Replay replay(state, stillSize);
    const auto [wait, stillProcessor, endProcessor] = playToTheEnd(replay, lastFrame);
    const kvr_swp_Image crop = cropOf(replay);
    if (crop.width == 0 || crop.height == 0) return state.SkipWithError("The panorama is empty");
    const double waitAndEncode = wait + encodeMilliseconds(replay, crop);
    state.SetIterationTime(wait / 1000);
    state.counters["wait_ms"] = wait;
    state.counters["wait_and_encode_ms"] = waitAndEncode;
    state.counters["still_cpu_ms"] = stillProcessor;
    state.counters["end_cpu_ms"] = endProcessor;
    // Taken after each capture, so that both see the machine as it is.
    if (const auto decode = turbo->milliseconds()) {
      state.counters["decode_ms"] = *decode;
      state.counters["wait_decodes"] = wait / *decode;
      state.counters["wait_and_encode_decodes"] = waitAndEncode / *decode;
    } else {
      state.SetLabel("no libjpeg-turbo to compare with");
    }
  }
}

void fiveCaptures(benchmark::internal::Benchmark* benchmark) {
  benchmark->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(waitAtTheEnd, 3MP, PointInt32{2000, 1500})->Name("end/3MP")->Apply(fiveCaptures);
BENCHMARK_CAPTURE(waitAtTheEnd, 6MP, PointInt32{2832, 2124})->Name("end/6MP")->Apply(fiveCaptures);
BENCHMARK_CAPTURE(waitAtTheEnd, 12MP, PointInt32{4000, 3000})->Name("end/12MP")->Apply(fiveCaptures);
BENCHMARK_CAPTURE(waitAtTheEnd, 24MP, PointInt32{5664, 4248})->Name("end/24MP")->Apply(fiveCaptures);

}  // namespace
