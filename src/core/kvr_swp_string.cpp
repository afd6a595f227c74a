#include "core/kvr_swp_string.h"

namespace {

int32_t signOf(int difference) { return (difference > 0) - (difference < 0); }

int folded(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; }

}  // namespace

LibraryStatus kvr_swp_8bit_memcpy(void* destination, const void* source, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(destination)[i] = static_cast<const uint8_t*>(source)[i];
  return kOk;
}

LibraryStatus kvr_swp_8bit_memset(void* destination, uint8_t value, uint32_t size) {
  kvr_swp_custom_memset(destination, value, size);
  return kOk;
}

int32_t kvr_swp_custom_memcmp(const void* a, const void* b, uint32_t size) {
  return static_cast<int32_t>(size) > 0 ? signOf(std::memcmp(a, b, size)) : 0;
}

uint32_t kvr_swp_custom_strlen(const char* text) { return text ? std::strlen(text) : 0; }

int32_t kvr_swp_custom_strcmp(const char* a, const char* b) { return signOf(std::strcmp(a, b)); }

int32_t kvr_swp_custom_stricmp(const char* a, const char* b) {
  while (*a && folded(*a) == folded(*b)) ++a, ++b;
  return signOf(folded(*a) - folded(*b));
}

void kvr_swp_custom_strcpy(char* destination, const char* source) {
  std::memcpy(destination, source, std::strlen(source) + 1);
}

const char* kvr_swp_custom_strchr(const char* text, char byte) {
  return text && byte ? std::strchr(text, byte) : nullptr;
}

const char* kvr_swp_custom_strrchr(const char* text, char byte) {
  return text && byte ? std::strrchr(text, byte) : nullptr;
}
