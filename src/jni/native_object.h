// What Java's handle of a capture points to.
#pragma once

#include "jni/exif_snapshot.h"
#include "jni/images.h"
#include "jni/java_access.h"
#include "kavrin/wide_shot.h"

// The blocks come from the platform allocator and are the object's, as are the pixels of the two images in `param`.
struct NativeObject {
  void* panorama;  // Null outside nativeInitialize and nativeFinish. While it is set, both images have their pixels.
  kavrin_WideShotParam param;
  int32_t bufferSize;
  void* buffer;
  bridge::BridgeFormatCode formatCode;
  bridge::ExifSnapshot* exifSnapshot;
};

namespace bridge {

// The per-frame information that Java passes along. The panorama library does not look at it.
inline constexpr size_t kInfoBytes = 256;

inline NativeObject* objectOf(jlong handle) { return reinterpret_cast<NativeObject*>(handle); }

// Null unless the handle has been initialised and not finished since.
inline NativeObject* captureOf(jlong handle) {
  return handle && objectOf(handle)->panorama ? objectOf(handle) : nullptr;
}

// Makes a call of the panorama library on the handle's capture.
template <class Call, class... Arguments>
LibraryStatus callPanorama(jlong handle, Call call, Arguments... arguments) {
  return handle ? call(&objectOf(handle)->panorama, arguments...) : kErrorGeneral;
}

}  // namespace bridge
