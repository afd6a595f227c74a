#include "jni/java_access.h"

namespace bridge {

std::span<uint8_t> directBytes(JNIEnv* jni, jobject buffer) {
  if (!buffer || jni->ExceptionCheck()) return {};
  auto* address = static_cast<uint8_t*>(jni->GetDirectBufferAddress(buffer));
  const jlong capacity = jni->GetDirectBufferCapacity(buffer);
  if (!address || capacity < 0) return {};
  return {address, static_cast<size_t>(capacity)};
}

JavaString::JavaString(JNIEnv* jni, jstring string) : jni_(jni), string_(string) {
  if (string && !jni->ExceptionCheck()) text_ = jni->GetStringUTFChars(string, nullptr);
}

JavaString::~JavaString() {
  if (text_) jni_->ReleaseStringUTFChars(string_, text_);
}

JavaFields::JavaFields(JNIEnv* jni, jobject object) : jni_(jni), object_(object) {
  if (object && !jni->ExceptionCheck()) class_ = jni->GetObjectClass(object);
}

JavaFields::~JavaFields() {
  if (class_) jni_->DeleteLocalRef(class_);
}

bool JavaFields::get(const char* name, int32_t* value) const {
  const jfieldID field = find(name, "I");
  if (field) *value = jni_->GetIntField(object_, field);
  return field;
}

bool JavaFields::get(const char* name, double* value) const {
  const jfieldID field = find(name, "D");
  if (field) *value = jni_->GetDoubleField(object_, field);
  return field;
}

bool JavaFields::get(const char* name, const char* signature, jobject* value) const {
  const jfieldID field = find(name, signature);
  if (field) *value = jni_->GetObjectField(object_, field);
  return field;
}

bool JavaFields::set(const char* name, int32_t value) const {
  const jfieldID field = find(name, "I");
  if (field) jni_->SetIntField(object_, field, value);
  return field;
}

jfieldID JavaFields::find(const char* name, const char* signature) const {
  if (!class_) return nullptr;
  const jfieldID field = jni_->GetFieldID(class_, name, signature);
  if (!field) jni_->ExceptionClear();
  return field;
}

}  // namespace bridge
