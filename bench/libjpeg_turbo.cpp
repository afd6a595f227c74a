/*
 * Finds libjpeg-turbo at run time and times its encodes and decodes, so that the benchmarks build
 * and run without it. Every path starts from one shared table of entry points, which is null if
 * the library cannot be used, and each public function then gives nothing instead of a time. The
 * two free functions make a handle for each call and drop it afterwards. The class encodes its
 * still once on construction and keeps a decompressor, so that later calls time decodes alone.
 * Each time is the best of several runs, and one failed run discards the whole result.
 */
#include "libjpeg_turbo.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/scope.h"
#include "replay.h"

namespace bench {
namespace {

// These values repeat the library's own constants, because its header is not included. They must
// agree with its binary interface, and nothing checks that at build time.
constexpr int kSampling444 = 0, kSampling420 = 2;
constexpr int kPixelRgb = 0;
constexpr int kFastDct = 2048;
// Makes the library write into the buffer it is given instead of allocating a larger one.
constexpr int kNoReallocation = 1024;
constexpr int kQuality = 95;
// Also the number of runs for the encodes that go through fastestOf.
constexpr int kDecodes = 5;

// The few entry points of its plain C interface that are used here.
struct Turbo {
  using Handle = void*;
  // The signatures are written out by hand and dlsym returns untyped pointers, so a wrong
  // parameter here would compile and load, and fail only when called.
  Handle (*initCompress)();
  Handle (*initDecompress)();
  int (*compressFromYuv)(Handle, const unsigned char* planes, int width, int pad, int height, int sampling,
                         unsigned char** jpeg, unsigned long* size, int quality, int flags);
  int (*compressFromRgb)(Handle, const unsigned char* pixels, int width, int pitch, int height, int pixelFormat,
                         unsigned char** jpeg, unsigned long* size, int sampling, int quality, int flags);
  int (*decompressToYuv)(Handle, const unsigned char* jpeg, unsigned long size, unsigned char* planes, int width,
                         int pad, int height, int flags);
  int (*destroy)(Handle);

  // Null when the library or one of its entry points is missing. It stays loaded until the program ends.
  static const Turbo* load() {
    // Initialized once, even if several threads ask at the same time. A failed attempt is
    // remembered too, so a missing library is looked for only once.
    static const std::optional<Turbo> turbo = []() -> std::optional<Turbo> {
      void* library = dlopen("libturbojpeg.so.0", RTLD_NOW | RTLD_LOCAL);
      if (!library) return std::nullopt;
      Turbo found;
      // The chain stops at the first missing name, and the half-filled table is then dropped, so
      // callers never meet a null entry point.
      const bool complete = bind(library, "tjInitCompress", found.initCompress) &&
                            bind(library, "tjInitDecompress", found.initDecompress) &&
                            bind(library, "tjCompressFromYUV", found.compressFromYuv) &&
                            bind(library, "tjCompress2", found.compressFromRgb) &&
                            bind(library, "tjDecompressToYUV2", found.decompressToYuv) &&
                            bind(library, "tjDestroy", found.destroy);
      return complete ? std::optional(found) : std::nullopt;
    }();
    return turbo ? &*turbo : nullptr;
  }

  // The pointer's type is deduced from the member passed in, so the cast follows the signature
  // declared above.
  template <class Function>
  static bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
  }
};

// The same picture as I420, which is what it reads and writes.
std::vector<unsigned char> planarOf(const kvr_swp_Image& nv21) {
  const int32_t width = nv21.width, height = nv21.height;
  std::vector<unsigned char> planes(size_t{1} * width * height * 3 / 2);
  // Y comes first, then U, then V, without gaps. A 4 x 2 picture has 8 bytes of Y, U at 8, V at 10
  // and 12 bytes in all. Both sides must be even for the quarters to fit.
  unsigned char* u = planes.data() + width * height;
  unsigned char* v = u + width * height / 4;
  // Copied row by row, because the source's pitch can be larger than its width.
  for (int32_t y = 0; y < height; ++y) std::copy_n(rowOf(&nv21, y), width, planes.data() + ptrdiff_t{y} * width);
  for (int32_t y = 0; y < height / 2; ++y) {
    const uint8_t* pairs = rowOf(&nv21, y, 1);
    // NV21 stores V before U in each pair, so the first byte goes to the later plane.
    for (int32_t x = 0; x < width / 2; ++x, ++u, ++v) *v = pairs[2 * x], *u = pairs[2 * x + 1];
  }
  return planes;
}

// The fastest of a few runs of a job that gives libjpeg-turbo's status, on a handle that is made for it.
template <class Job>
std::optional<double> fastestOf(Turbo::Handle (*init)(), Job job) {
  const Turbo* turbo = Turbo::load();
  const Turbo::Handle handle = turbo ? init() : nullptr;
  // Covers both a missing library and a handle that could not be made.
  if (!handle) return std::nullopt;
  const ScopeExit destroy([&] { turbo->destroy(handle); });
  double best = INFINITY;
  for (int run = 0; run < kDecodes; ++run) {
    int status = 0;
    // Only the job is timed; making and destroying the handle stay outside.
    best = std::min(best, millisecondsOf([&] { status = job(*turbo, handle); }));
    if (status != 0) return std::nullopt;
  }
  return best;
}

}  // namespace

std::optional<double> turboEncodeRgbMilliseconds(const uint8_t* rgb, int width, int pitch, int height,
                                                 bool subsampled) {
  const Turbo* turbo = Turbo::load();
  // Tested here as well as in fastestOf, because the entry point is read from the table before
  // that call.
  if (!turbo) return std::nullopt;
  std::vector<unsigned char> jpeg(size_t{3} * width * height + (1 << 16));
  return fastestOf(turbo->initCompress, [&](const Turbo& library, Turbo::Handle compressor) {
    // The call overwrites the size with the length of the JPEG, so both variables are set afresh
    // in each run.
    unsigned char* output = jpeg.data();
    unsigned long size = jpeg.size();
    return library.compressFromRgb(compressor, rgb, width, pitch, height, kPixelRgb, &output, &size,
                                   subsampled ? kSampling420 : kSampling444, kQuality, kFastDct | kNoReallocation);
  });
}

std::optional<double> turboDecodeMilliseconds(std::span<const uint8_t> jpeg, int width, int height) {
  const Turbo* turbo = Turbo::load();
  if (!turbo) return std::nullopt;
  // Room for three full planes, as a 4:4:4 file needs: 36,000,000 bytes at 4000 x 3000. A 4:2:0
  // file fills half of that.
  std::vector<unsigned char> planes(size_t{3} * width * height);
  return fastestOf(turbo->initDecompress, [&](const Turbo& library, Turbo::Handle decompressor) {
    return library.decompressToYuv(decompressor, jpeg.data(), jpeg.size(), planes.data(), width, 1, height, kFastDct);
  });
}

TurboDecode::TurboDecode(const kvr_swp_Image& still) : width_(still.width), height_(still.height) {
  const Turbo* turbo = Turbo::load();
  // Odd sizes are turned away because planarOf halves both sides. The decompressor then stays
  // null, which milliseconds() reports as nothing.
  if (!turbo || width_ % 2 != 0 || height_ % 2 != 0) return;
  const Turbo::Handle compressor = turbo->initCompress();
  const ScopeExit destroy([&] {
    // The handle can be null here, unlike in fastestOf, which returns before its guard is set.
    if (compressor) turbo->destroy(compressor);
  });
  planes_ = planarOf(still);
  jpeg_.resize(planes_.size() * 2);
  unsigned char* output = jpeg_.data();
  size_ = jpeg_.size();
  if (compressor && turbo->compressFromYuv(compressor, planes_.data(), width_, 1, height_, kSampling420, &output,
                                           &size_, kQuality, kFastDct | kNoReallocation) == 0) {
    // Made only after the encode has succeeded, so a decompressor that is not null also means that
    // the first size_ bytes of jpeg_ hold a whole JPEG.
    decompressor_ = turbo->initDecompress();
  }
}

TurboDecode::~TurboDecode() {
  // The table cannot be null here, since the decompressor came from it and it lives until the
  // program ends.
  if (decompressor_) Turbo::load()->destroy(decompressor_);
}

std::optional<double> TurboDecode::milliseconds() {
  if (!decompressor_) return std::nullopt;
  const Turbo* turbo = Turbo::load();
  double best = INFINITY;
  for (int decode = 0; decode < kDecodes; ++decode) {
    int status = 0;
    best = std::min(best, millisecondsOf([&] {
                      // Decodes over the planes that the encode read. They are no longer needed,
                      // and the decoded picture has the same layout and size.
                      status = turbo->decompressToYuv(decompressor_, jpeg_.data(), size_, planes_.data(), width_, 1,
                                                      height_, kFastDct);
                    }));
    if (status != 0) return std::nullopt;
  }
  return best;
}

}  // namespace bench
