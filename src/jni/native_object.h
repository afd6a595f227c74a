// What Java's handle of a capture points to.
#pragma once

#include "jni/exif_snapshot.h"
#include "jni/images.h"
#include "jni/java_access.h"
#include "jni/registry.h"
#include "kavrin/wide_shot.h"

namespace bridge {

// Until nativeEnd, the library's worker may still be drawing the panorama.
enum class Sweep : uint8_t { kNotStarted, kRunning, kEnded };

}  // namespace bridge

// The blocks come from the platform allocator and are the object's, as are the pixels of the two images in `param`.
struct NativeObject {
  void* panorama;  // Null outside nativeInitialize and nativeFinish. While it is set, both images have their pixels.
  kavrin_WideShotParam param;
  int32_t bufferSize;
  void* buffer;
  bridge::BridgeFormatCode formatCode;
  bridge::ExifSnapshot* exifSnapshot;
  uint64_t serial;  // Of the capture: no two in the process have the same.
  bridge::Sweep sweep;
};

namespace bridge {

// The per-frame information that Java passes along. The panorama library does not look at it.
inline constexpr size_t kInfoBytes = 256;

// Null unless createNativeObject has given the handle and deleteNativeObject has not yet taken it back.
inline NativeObject* objectOf(jlong handle) {
  auto* object = reinterpret_cast<NativeObject*>(handle);
  return isHandedOut(HandedOut::kHandle, object, sizeof(NativeObject)) ? object : nullptr;
}

// Null unless the handle has been initialised and not finished since.
inline NativeObject* captureOf(jlong handle) {
  NativeObject* object = objectOf(handle);
  return object && object->panorama ? object : nullptr;
}

// Whether the handle still has that capture: Java code, such as a listener, may have finished, rebuilt or deleted it.
inline bool stillHas(jlong handle, uint64_t serial) {
  const NativeObject* capture = captureOf(handle);
  return capture && capture->serial == serial;
}

// Makes a call of the panorama library on the handle's capture.
template <class Call, class... Arguments>
LibraryStatus callPanorama(jlong handle, Call call, Arguments... arguments) {
  NativeObject* object = objectOf(handle);
  return object ? call(&object->panorama, arguments...) : kErrorGeneral;
}

}  // namespace bridge
