// Java's arrays, buffers, strings and fields, checked before use and given back at the end of the scope.
//
// Each is empty or false when it is null, too short or missing, and when an exception is pending.
#pragma once

#include <jni.h>

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/status.h"
#include "jni/allocation.h"

// The head of a static native method of com.norvik.camera2.lib.WideCapture. Its JNI environment is `jni`.
#define KVR_NATIVE(Result, name, ...)                                                 \
  extern "C" JNIEXPORT Result JNICALL Java_com_norvik_camera2_lib_WideCapture_##name( \
      [[maybe_unused]] JNIEnv* jni, jclass __VA_OPT__(, ) __VA_ARGS__)

namespace bridge {

// The elements of a byte[], int[] or double[]. Changes are copied back unless the elements are const.
template <class Element>
class JavaArray {
  using Value = std::remove_const_t<Element>;

  static constexpr auto calls() {
    if constexpr (std::is_same_v<Value, jbyte>)
      return std::pair(&JNIEnv::GetByteArrayElements, &JNIEnv::ReleaseByteArrayElements);
    else if constexpr (std::is_same_v<Value, jint>)
      return std::pair(&JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements);
    else
      return std::pair(&JNIEnv::GetDoubleArrayElements, &JNIEnv::ReleaseDoubleArrayElements);
  }
  using Array = std::conditional_t<std::is_same_v<Value, jbyte>, jbyteArray,
                                   std::conditional_t<std::is_same_v<Value, jint>, jintArray, jdoubleArray>>;

 public:
  JavaArray(JNIEnv* jni, Array array, size_t leastLength) : jni_(jni), array_(array) {
    if (!array || jni->ExceptionCheck()) return;
    length_ = jni->GetArrayLength(array);
    if (length_ >= leastLength) elements_ = (jni->*calls().first)(array, nullptr);
  }
  ~JavaArray() {
    if (elements_) (jni_->*calls().second)(array_, elements_, std::is_const_v<Element> ? JNI_ABORT : 0);
  }
  JavaArray(const JavaArray&) = delete;
  JavaArray& operator=(const JavaArray&) = delete;

  explicit operator bool() const { return elements_; }
  Element* data() const { return elements_; }
  Element& operator[](size_t index) const { return elements_[index]; }
  // Not const, as the planes of an image descriptor are not.
  std::span<uint8_t> bytes() const {
    return {reinterpret_cast<uint8_t*>(elements_), elements_ ? length_ * sizeof(Value) : 0};
  }

 private:
  JNIEnv* jni_;
  Array array_;
  Value* elements_ = nullptr;
  size_t length_ = 0;
};

// All of a direct buffer, whatever its position and limit.
std::span<uint8_t> directBytes(JNIEnv* jni, jobject buffer);

// A string in standard UTF-8, as the file system and the gallery packet take it: Java's own modified form would write a
// character beyond U+FFFF as two three-byte halves and U+0000 as two bytes. A surrogate without its other half becomes
// U+FFFD.
//
// A null string has no text and is no failure. A string that holds U+0000 is refused with kErrorArgument, as a text cut
// there would name another file or lose its end; one that cannot be read or has no room gives kErrorMemory.
class JavaString {
 public:
  JavaString(JNIEnv* jni, jstring string);

  // Null for a null string and for one that is refused.
  const char* text() const { return reinterpret_cast<const char*>(text_.get()); }
  LibraryStatus status() const { return status_; }

 private:
  Block text_;
  LibraryStatus status_ = kOk;
};

// An object's fields by name. A missing field is an answer of false, and leaves no exception.
class JavaFields {
 public:
  JavaFields(JNIEnv* jni, jobject object);
  ~JavaFields();
  JavaFields(const JavaFields&) = delete;
  JavaFields& operator=(const JavaFields&) = delete;

  bool get(const char* name, int32_t* value) const;
  bool get(const char* name, double* value) const;
  bool get(const char* name, const char* signature, jobject* value) const;
  bool set(const char* name, int32_t value) const;

 private:
  jfieldID find(const char* name, const char* signature) const;

  JNIEnv* jni_;
  jobject object_;
  jclass class_ = nullptr;
};

}  // namespace bridge
