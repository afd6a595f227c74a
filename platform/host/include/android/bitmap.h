// The three bitmap calls that the bridge makes on Android, for a desktop JVM and the Bitmap class in ../../java.
#pragma once

#include <jni.h>

#include <cstdint>

inline constexpr int32_t ANDROID_BITMAP_FORMAT_RGBA_8888 = 1;

struct AndroidBitmapInfo {
  uint32_t width, height;
  uint32_t stride;  // Bytes per row.
  int32_t format;
};

// Each gives 0, or a negative number when the object is no bitmap.
int AndroidBitmap_getInfo(JNIEnv* jni, jobject bitmap, AndroidBitmapInfo* info);
int AndroidBitmap_lockPixels(JNIEnv* jni, jobject bitmap, void** pixels);
int AndroidBitmap_unlockPixels(JNIEnv* jni, jobject bitmap);
