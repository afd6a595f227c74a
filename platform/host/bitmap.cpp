/*
 * Takes size, format and pixel address from the Java object's own fields and keeps no state
 * between calls, so an unlock has nothing to undo and only tests its reference for null.
 */
#include <android/bitmap.h>

#include "jni/java_access.h"

namespace {

constexpr int kNoBitmap = -1;

}  // namespace

int AndroidBitmap_getInfo(JNIEnv* jni, jobject bitmap, AndroidBitmapInfo* info) {
  const bridge::JavaFields fields(jni, bitmap);
  int32_t width, height, rowBytes, format;
  // The chain stops at the first field that can't be read, and info is written only once all four
  // are in hand.
  if (!fields.get("width", &width) || !fields.get("height", &height) || !fields.get("rowBytes", &rowBytes) ||
      !fields.get("format", &format))
    return kNoBitmap;
  *info = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(rowBytes), format};
  return 0;
}

// The pixels are in a direct buffer, which never moves, so there is nothing to hold.
int AndroidBitmap_lockPixels(JNIEnv* jni, jobject bitmap, void** pixels) {
  jobject buffer = nullptr;
  bridge::JavaFields(jni, bitmap).get("pixels", "Ljava/nio/ByteBuffer;", &buffer);
  *pixels = bridge::directBytes(jni, buffer).data();
  return *pixels ? 0 : kNoBitmap;
}

int AndroidBitmap_unlockPixels(JNIEnv*, jobject bitmap) { return bitmap ? 0 : kNoBitmap; }
