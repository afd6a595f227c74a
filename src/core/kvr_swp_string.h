// Memory and string routines that, unlike the standard ones, take empty ranges at null and compare to -1, 0 or 1.
#pragma once

#include <cstring>

#include "core/status.h"

// The ranges must not overlap.
inline void kvr_swp_custom_memcpy(void* destination, const void* source, uint32_t size) {
  if (size != 0) std::memcpy(destination, source, size);
}

inline void kvr_swp_custom_memset(void* destination, int value, uint32_t size) {
  if (size != 0) std::memset(destination, value, size);
}

// Byte by byte, upwards.
LibraryStatus kvr_swp_8bit_memcpy(void* destination, const void* source, uint32_t size);
LibraryStatus kvr_swp_8bit_memset(void* destination, uint8_t value, uint32_t size);
// A size above INT32_MAX compares nothing.
int32_t kvr_swp_custom_memcmp(const void* a, const void* b, uint32_t size);

// A null text is empty.
uint32_t kvr_swp_custom_strlen(const char* text);
int32_t kvr_swp_custom_strcmp(const char* a, const char* b);
// Folds A to Z only.
int32_t kvr_swp_custom_stricmp(const char* a, const char* b);
void kvr_swp_custom_strcpy(char* destination, const char* source);
// Neither search finds the terminating zero.
const char* kvr_swp_custom_strchr(const char* text, char byte);
const char* kvr_swp_custom_strrchr(const char* text, char byte);
