// Small saves through the default file callbacks, in an empty folder and in one as full as a camera's. A save looks up
// only the names that it can make, so the two should cost about the same. TMPDIR picks the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/scope.h"
#include "jpeg/stream/std_files.h"
#include "support/files.h"

namespace {

constexpr size_t kJpegBytes = 4096;

void saveBeside(benchmark::State& state) {
  const TemporaryFolder folder;
  for (int64_t index = 0; index < state.range(0); ++index) {
    const int file = open((folder / ("IMG_" + std::to_string(index) + ".jpg")).c_str(), O_CREAT | O_WRONLY, 0644);
    if (file < 0) return state.SkipWithError("The folder cannot be filled");
    close(file);
  }
  const std::string path = folder / "photo.jpg";
  const Bytes jpeg(kJpegBytes, 0xD8);
  void* cell = kvr_sqc_IF_stdCreate(nullptr);
  const ScopeExit destroy([cell] { kvr_sqc_IF_stdDestroy(nullptr, cell); });
  for (auto _ : state) {
    if (kvr_sqc_IF_stdOpen(nullptr, path.c_str(), "wb", cell) != 0 ||
        kvr_sqc_IF_stdWrite(nullptr, jpeg.data(), jpeg.size(), cell) != jpeg.size() ||
        kvr_sqc_IF_stdClose(nullptr, cell) != 0) {
      return state.SkipWithError("The save failed");
    }
  }
}

// 100 saves a repetition, as a camera's burst, timed on the wall clock: the flushes are the device's.
BENCHMARK(saveBeside)
    ->Name("save/small_beside")
    ->ArgName("files")
    ->Arg(0)
    ->Arg(200000)
    ->Iterations(100)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
