#include <android/log.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int __android_log_print(int priority, const char* tag, const char* format, ...) {
  if (priority <= ANDROID_LOG_DEBUG && !std::getenv("WIDECAPTURE_DEBUG")) return 0;
  constexpr size_t kLongestLine = 1024;
  std::array<char, kLongestLine> line;
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line.data(), line.size(), format, arguments);
  va_end(arguments);
  // As Android's log does, a line has its own end, which it may also bring.
  const std::string_view text = line.data();
  return std::fprintf(stderr, "%s: %s%s", tag, line.data(), text.ends_with('\n') ? "" : "\n");
}
