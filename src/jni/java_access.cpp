/*
 * Reads Java's strings, direct buffers and object fields through JNI. A string is walked twice,
 * once to measure it and look for U+0000 and once to write it, so utf8Length and putUtf8 must
 * agree on every length. A pending exception is checked for first, as JNI allows few calls while
 * there is one.
 */
#include "jni/java_access.h"

#include <array>

#include "core/scope.h"

namespace bridge {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogate = 0xD800, kLowSurrogate = 0xDC00, kSurrogateEnd = 0xE000;
constexpr char32_t kFirstOfSupplementary = 0x10000;
constexpr int kSurrogateBits = 10;

constexpr bool isHigh(char32_t unit) { return unit >= kHighSurrogate && unit < kLowSurrogate; }
constexpr bool isLow(char32_t unit) { return unit >= kLowSurrogate && unit < kSurrogateEnd; }

// The code points of UTF-16, a surrogate without its other half read as U+FFFD.
template <class Visit>
void forEachCodePoint(std::span<const jchar> units, Visit visit) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
    // increment of `i` consumes the low half; without one, the next unit is read on its own.
    if (isHigh(unit) && i + 1 < units.size() && isLow(units[i + 1]))
      visit(kFirstOfSupplementary + ((unit - kHighSurrogate) << kSurrogateBits) + (units[++i] - kLowSurrogate));
    else
      visit(isHigh(unit) || isLow(unit) ? kReplacement : unit);
  }
}

constexpr size_t utf8Length(char32_t point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < kFirstOfSupplementary ? 3 : 4;
}

// A lead byte that gives the length, then six bits in each byte that follows.
uint8_t* putUtf8(char32_t point, uint8_t* out) {
  // Indexed by length. A single byte needs no mark, so its entry is 0.
  constexpr std::array<uint8_t, 5> kLead{0, 0, 0xC0, 0xE0, 0xF0};
  const size_t length = utf8Length(point);
  // Fills from the back, as the lowest bits go last: U+20AC gives AC, then 82, and the 2 that
  // remains makes the lead byte E2.
  for (size_t i = length - 1; i > 0; --i, point >>= 6) out[i] = static_cast<uint8_t>(0x80 | (point & 0x3F));
  out[0] = static_cast<uint8_t>(kLead[length] | point);
  return out + length;
}

}  // namespace

std::span<uint8_t> directBytes(JNIEnv* jni, jobject buffer) {
  if (!buffer || jni->ExceptionCheck()) return {};
  auto* address = static_cast<uint8_t*>(jni->GetDirectBufferAddress(buffer));
  const jlong capacity = jni->GetDirectBufferCapacity(buffer);
  // A buffer that is not direct has a null address and a capacity of -1.
  if (!address || capacity < 0) return {};
  return {address, static_cast<size_t>(capacity)};
}

JavaString::JavaString(JNIEnv* jni, jstring string) {
  if (!string) return;
  // With an exception pending the string is not touched, and the result is kErrorMemory, as when
  // the characters cannot be had.
  const jchar* units = jni->ExceptionCheck() ? nullptr : jni->GetStringChars(string, nullptr);
  if (!units) {
    status_ = kErrorMemory;
    return;
  }
  // Gives the characters back on each return below.
  const ScopeExit release([&] { jni->ReleaseStringChars(string, units); });
  const std::span<const jchar> utf16(units, static_cast<size_t>(jni->GetStringLength(string)));

  size_t length = 0;
  bool hasNul = false;
  forEachCodePoint(utf16, [&](char32_t point) {
    hasNul |= point == 0;
    length += utf8Length(point);
  });
  if (hasNul) {
    status_ = kErrorArgument;
    return;
  }
  // Zeroed, so the text ends in a NUL.
  text_ = allocateBlock(length + 1);
  if (!text_) {
    status_ = kErrorMemory;
    return;
  }
  uint8_t* out = text_.get();
  forEachCodePoint(utf16, [&](char32_t point) { out = putUtf8(point, out); });
}

// For a null object or a pending exception `class_` stays null, and find then answers null for
// each name.
JavaFields::JavaFields(JNIEnv* jni, jobject object) : jni_(jni), object_(object) {
  if (object && !jni->ExceptionCheck()) class_ = jni->GetObjectClass(object);
}

JavaFields::~JavaFields() {
  // Local references otherwise last until the native method returns, and would pile up over many
  // objects.
  if (class_) jni_->DeleteLocalRef(class_);
}

bool JavaFields::get(const char* name, int32_t* value) const {
  const jfieldID field = find(name, "I");
  // A missing field leaves `*value` as it was, so a default set by the caller stands.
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
  // This is a new local reference, which the caller may delete.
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
  // A failed lookup throws, also when the name exists with another type. Clearing that lets the
  // caller go on to other fields.
  if (!field) jni_->ExceptionClear();
  return field;
}

}  // namespace bridge
