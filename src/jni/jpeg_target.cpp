#include "jni/jpeg_target.h"

#include <unistd.h>

#include <algorithm>

#include "jpeg/stream/std_files.h"

namespace bridge {
namespace {

// The name that the codec is given for the descriptor, which it needs a path for.
constexpr char kDescriptorPath[] = "_dummy4fd";
constexpr int kNoDescriptor = -1;
constexpr int kOpenFailed = -1;

// Plain files need nothing but what the codec does by default. A handle is a cell that holds one FILE.
constexpr auto stillCodec_Create = kvr_sqc_IF_stdCreate;
constexpr auto stillCodec_Destroy = kvr_sqc_IF_stdDestroy;
constexpr auto stillCodec_Fclose = kvr_sqc_IF_stdClose;
constexpr auto stillCodec_Fread = kvr_sqc_IF_stdRead;
constexpr auto stillCodec_Fwrite = kvr_sqc_IF_stdWrite;
constexpr auto stillCodec_Fseek = kvr_sqc_IF_stdSeek;
constexpr auto stillCodec_Ftell = kvr_sqc_IF_stdTell;

// Only a target that was made without a path has its descriptor opened, whatever the name: a file that Java names as
// the stand-in is a file like any other.
int stillCodec_Fopen(void* user, const char* name, const char* mode, void* cell) {
  auto* target = static_cast<JpegTarget*>(user);
  if (!target || !target->writesDescriptor) return kvr_sqc_IF_stdOpen(user, name, mode, cell) == 0 ? 0 : kOpenFailed;

  // A descriptor is written in place: it may be a pipe, and there is no path to put a new file at. A regular file is
  // cut at the JPEG's end, since a "w" descriptor need not have emptied it; one opened for appending to data is
  // refused.
  if (kvr_sqc_IF_stdOpenDescriptor(user, target->descriptor, mode, cell) != 0) return kOpenFailed;
  target->descriptor = kNoDescriptor;
  return 0;
}

int stillCodec_getAppSegmentData(void* user, void* buffer, uint32_t* size, int index) {
  const std::span<const uint8_t> segment = static_cast<JpegTarget*>(user)->segments.entries[index];
  std::ranges::copy(segment, static_cast<uint8_t*>(buffer));
  *size = segment.size();
  return 0;
}

}  // namespace

JpegTarget::JpegTarget(const char* pathOrNull, int fileDescriptor)
    : path(pathOrNull ? pathOrNull : kDescriptorPath),
      descriptor(pathOrNull ? kNoDescriptor : fileDescriptor),
      writesDescriptor(!pathOrNull) {}

JpegTarget::~JpegTarget() {
  if (descriptor >= 0) close(descriptor);
}

kavrin_StillCodecCallback makeCallbackTable(JpegTarget* target) {
  return {.user = target,
          .create = stillCodec_Create,
          .destroy = stillCodec_Destroy,
          .open = stillCodec_Fopen,
          .close = stillCodec_Fclose,
          .read = stillCodec_Fread,
          .write = stillCodec_Fwrite,
          .seek = stillCodec_Fseek,
          .tell = stillCodec_Ftell,
          .getAppSegmentData = target && target->segments.count > 0 ? stillCodec_getAppSegmentData : nullptr};
}

}  // namespace bridge
