#include <android/log.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

int __android_log_print(int priority, const char* tag, const char* format, ...) {
  if (priority <= ANDROID_LOG_DEBUG && !std::getenv("WIDECAPTURE_DEBUG")) return 0;
  constexpr size_t kLongestLine = 1024;
  std::array<char, kLongestLine> line;
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line.data(), line.size(), format, arguments);
  va_end(arguments);
  return std::fprintf(stderr, "%s: %s\n", tag, line.data());
}
