// The system supplies a page of memory when it is first written, and a frame that meets one waits for it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/status.h"
#include "support/capture.h"

namespace {

constexpr size_t kPageBytes = 4096;

long faultsOfThisThread() {
  rusage usage = {};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Memory that the system has not supplied yet, in pages of the smallest size.
class FreshPages {
 public:
  explicit FreshPages(size_t bytes)
      : bytes_(bytes), data_(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (data_ != MAP_FAILED) madvise(data_, bytes, MADV_NOHUGEPAGE);
  }
  FreshPages(const FreshPages&) = delete;
  ~FreshPages() {
    if (data_ != MAP_FAILED) munmap(data_, bytes_);
  }

  bool usable() const { return data_ != MAP_FAILED; }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }
  size_t pages() const { return (bytes_ + kPageBytes - 1) / kPageBytes; }

  // Writes one byte of each page with the value it holds, and gives the faults that this took. The heap's free blocks
  // are poisoned under the address sanitizer, and their bytes are kept here.
  __attribute__((no_sanitize("address"))) long faultsToWriteEachPage() const {
    const long before = faultsOfThisThread();
    for (size_t at = 0; at < bytes_; at += kPageBytes) {
      volatile uint8_t* byte = data() + at;
      *byte = *byte;
    }
    return faultsOfThisThread() - before;
  }

 private:
  size_t bytes_;
  void* data_;
};

// Initialize takes every page of the work buffer and of the preview and panorama images, and keeps what the images
// hold: they are drawn on only once the sweep's direction is known.
TEST(Pages, InitializeHasEveryPageThatTheSweepWrites) {
  if (FreshPages probe(64 * kPageBytes); !probe.usable() || probe.faultsToWriteEachPage() < 32)
    GTEST_SKIP() << "this system does not count the pages that it supplies";

  Capture capture({.frameSize = {640, 480}, .stillSize = {1280, 960}});
  kavrin_WideShotParam& param = capture.param;
  const auto semiplanarBytes = [](const kavrin_ImageData& image) { return size_t(image.width) * image.height * 3 / 2; };
  FreshPages preview(semiplanarBytes(param.preview_image)), panorama(semiplanarBytes(param.dst_image));
  const int32_t workBytes = static_cast<int32_t>(kavrin_WideShot_getBufferSize(&param));
  FreshPages work(workBytes);
  ASSERT_TRUE(preview.usable() && panorama.usable() && work.usable());

  constexpr uint8_t kHeld = 0x5A;
  const std::array images = {std::pair{&param.preview_image, &preview}, std::pair{&param.dst_image, &panorama}};
  for (const auto& [descriptor, pages] : images) {
    descriptor->plane[0] = pages->data();
    descriptor->plane[1] = pages->data() + size_t(descriptor->width) * descriptor->height;
    std::fill_n(pages->data(), kPageBytes, kHeld);
  }
  void* handle = nullptr;
  ASSERT_EQ(kavrin_WideShot_initialize(&handle, work.data(), workBytes, &param), kOk);

  for (const FreshPages* pages : {&work, &preview, &panorama}) {
    EXPECT_LE(pages->faultsToWriteEachPage(), static_cast<long>(pages->pages() / 100)) << pages->pages() << " pages";
  }
  for (const auto& [descriptor, pages] : images) {
    uint8_t* end = pages->data() + semiplanarBytes(*descriptor);
    EXPECT_EQ(std::count(pages->data(), pages->data() + kPageBytes, kHeld), long(kPageBytes));
    EXPECT_EQ(std::count(pages->data() + kPageBytes, end, 0), end - pages->data() - long(kPageBytes));
  }
  EXPECT_EQ(kavrin_WideShot_finalize(&handle), kOk);
}

}  // namespace
