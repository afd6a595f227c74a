/*
 * Formats text straight into the caller's buffer. kvr_swp_Msg_vsprintf copies the argument list
 * and hands it to putFormatted, which sends plain characters to putText and conversions to
 * putConversion. Both routes end in kvr_swp_Msg_putNumber, the one place that checks for room and
 * appends characters. Appending, clearing and cutting finish in endAt, which keeps `end` on the
 * terminating zero. A message must be constructed first, since appends start from `end`.
 */
#include "core/kvr_swp_msg.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

using Style = kvr_swp_MsgStyle;

enum class Length { kChar, kShort, kNone, kLong, kLongLong };

// A va_list may be an array, which cannot be passed by reference portably.
struct Arguments {
  va_list list;
};

// Holds the digits inside the object. The view it converts to points into that array, so it must
// not outlive the object; a temporary lasts for the call it is passed to.
class Digits {
 public:
  Digits(uint64_t value, int base, bool upperCase = false)
      : end_(std::to_chars(text_.begin(), text_.end(), value, base).ptr) {
    if (upperCase)
      std::transform(text_.begin(), end_, text_.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
  }
  operator std::string_view() const { return {text_.data(), end_}; }

 private:
  std::array<char, 22> text_;  // 64 bits in octal.
  char* end_;
};

bool skip(const char*& format, char expected) { return *format == expected && ++format; }

// No digits give 0. The clamp after each digit keeps a long run of them from overflowing a 64-bit
// count.
size_t readCount(const char*& format) {
  size_t count = 0;
  while (*format >= '0' && *format <= '9') count = std::min<size_t>(count * 10 + (*format++ - '0'), INT32_MAX);
  return count;
}

Style readStyle(const char*& format) {
  Style style;
  for (;; ++format) {
    switch (*format) {
      case '+': style.plusSign = '+'; continue;
      // A plus sign beats a space, whichever comes first.
      case ' ': style.plusSign = style.plusSign ? style.plusSign : ' '; continue;
      case '#': style.alternate = true; continue;
      case '-': style.leftJustify = true; continue;
      case '0': style.zeroPadding = true; continue;
    }
    break;
  }
  style.zeroPadding &= !style.leftJustify;
  style.width = readCount(format);
  // The precision must be consumed though its value is dropped, or the '.' would be taken for the
  // conversion character.
  if (skip(format, '.')) readCount(format);
  return style;
}

Length readLength(const char*& format) {
  if (skip(format, 'h')) return skip(format, 'h') ? Length::kChar : Length::kShort;
  if (skip(format, 'l')) return skip(format, 'l') ? Length::kLongLong : Length::kLong;
  return Length::kNone;
}

// The next integer, extended to 64 bits as a `Result` is.
template <class Result>
Result readInteger(Arguments& arguments, Length length) {
  if (length == Length::kLongLong) return va_arg(arguments.list, Result);
  const int unusedBits = length == Length::kChar ? 56 : length == Length::kShort ? 48 : 32;
  // Shifting up and back drops the unused high bits and extends the rest as `Result` demands: with
  // "hh", 0xFF comes back as -1 for int64_t and as 255 for uint64_t.
  return static_cast<Result>(uint64_t{va_arg(arguments.list, uint32_t)} << unusedBits) >> unusedBits;
}

// The style is rebuilt without its zero padding, so text is padded with spaces even under a '0'
// flag.
LibraryStatus putText(kvr_swp_Msg* msg, std::string_view text, const Style& style) {
  return kvr_swp_Msg_putNumber(msg, true, text, 0, {}, {.width = style.width, .leftJustify = style.leftJustify});
}

// The zeros go between prefix and digits: "0x", "ab" and width 6 give "0x00ab". The min keeps the
// subtraction from wrapping when the text is wider than `width`.
LibraryStatus putZeroFilled(kvr_swp_Msg* msg, std::string_view prefix, std::string_view digits, size_t width) {
  return kvr_swp_Msg_putNumber(msg, true, prefix, width - std::min(width, prefix.size() + digits.size()), digits, {});
}

// `format` stands behind the percent sign.
LibraryStatus putConversion(kvr_swp_Msg* msg, const char*& format, Arguments& arguments) {
  Style style = readStyle(format);
  const Length length = readLength(format);
  // This steps past the character even if it is the format's terminating zero. That case ends in
  // `default`, and `format` must not be read after the error.
  switch (const char conversion = *format++) {
    case 'd':
    case 'i': {
      const auto value = readInteger<int64_t>(arguments, length);
      // Negating as unsigned also covers the smallest int64_t, whose magnitude of 2^63 has no
      // signed form.
      const uint64_t magnitude = value < 0 ? -static_cast<uint64_t>(value) : value;
      return kvr_swp_Msg_putNumber(msg, value >= 0, Digits(magnitude, 10), 0, {}, style);
    }
    case 'u':
      style.plusSign = '\0';
      return kvr_swp_Msg_putNumber(msg, true, Digits(readInteger<uint64_t>(arguments, length), 10), 0, {}, style);
    case 'o': {
      const auto value = readInteger<uint64_t>(arguments, length);
      // A zero value already prints as "0", so it gets no second one.
      return putZeroFilled(msg, style.alternate && value != 0 ? "0" : "", Digits(value, 8), style.width);
    }
    case 'x':
    case 'X': return kvr_swp_Msg_putHex(msg, readInteger<uint64_t>(arguments, length), style, conversion == 'X');
    case 'p':
      if (length != Length::kNone && length != Length::kLong) return kErrorArgument;
      style.alternate = true;
      return kvr_swp_Msg_putHex(msg, reinterpret_cast<uintptr_t>(va_arg(arguments.list, void*)) & UINT32_MAX, style,
                                false);
    case 's':
      if (length != Length::kNone && length != Length::kChar) return kErrorArgument;
      return putText(msg, va_arg(arguments.list, const char*), style);
    case 'c': {
      if (length != Length::kNone) return kErrorArgument;
      const auto character = static_cast<char>(va_arg(arguments.list, int));
      // A zero character becomes empty text, leaving only the padding, because a zero in the
      // buffer would end the text early.
      return putText(msg, {&character, character ? 1u : 0u}, style);
    }
    default: return kErrorArgument;
  }
}

LibraryStatus putFormatted(kvr_swp_Msg* msg, const char* format, Arguments& arguments) {
  while (*format) {
    // The first percent sign of "%%" is consumed here and the second is copied as plain text. A
    // lone one at the end counts as a conversion and fails.
    const bool isConversion = skip(format, '%') && *format != '%';
    KVR_TRY(isConversion ? putConversion(msg, format, arguments) : putText(msg, {format++, 1}, {}));
  }
  return kOk;
}

void endAt(kvr_swp_Msg* msg, char* end) {
  msg->end = end;
  *end = '\0';
}

}  // namespace

void kvr_swp_construct_Msg(kvr_swp_Msg* msg, char* buffer, int32_t size) {
  *msg = {.start = buffer, .limit = buffer + size};
  kvr_swp_Msg_clear(msg);
}

void kvr_swp_destruct_Msg(kvr_swp_Msg*) {}

void kvr_swp_Msg_clear(kvr_swp_Msg* msg) { endAt(msg, msg->start); }

LibraryStatus kvr_swp_Msg_sprintf(kvr_swp_Msg* msg, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const LibraryStatus status = kvr_swp_Msg_vsprintf(msg, format, arguments);
  va_end(arguments);
  return status;
}

LibraryStatus kvr_swp_Msg_vsprintf(kvr_swp_Msg* msg, const char* format, va_list arguments) {
  char* const rollback = msg->end;
  Arguments copy;
  va_copy(copy.list, arguments);
  const LibraryStatus status = putFormatted(msg, format, copy);
  va_end(copy.list);
  // Pieces before the failing one are already in the buffer; moving the end back cuts them off.
  if (status != kOk) endAt(msg, rollback);
  return status;
}

LibraryStatus kvr_swp_Msg_putNumber(kvr_swp_Msg* msg, bool nonNegative, std::string_view first, size_t zeros,
                                    std::string_view second, const kvr_swp_MsgStyle& style) {
  const char sign = nonNegative ? style.plusSign : '-';
  const size_t length = (sign ? 1 : 0) + first.size() + zeros + second.size();
  const size_t padding = style.width - std::min(style.width, length);
  // Tested before the first write, so a refusal leaves the text alone. Equality fails too, as the
  // terminating zero needs a byte: 8 free bytes take 7 characters.
  if (length + padding >= static_cast<size_t>(msg->limit - msg->end)) return kErrorUnsupported;

  char* out = msg->end;
  // Spaces go before the sign but zeros after it, so -5 at width 4 with zero padding is "-005".
  if (!style.zeroPadding && !style.leftJustify) out = std::fill_n(out, padding, ' ');
  if (sign) *out++ = sign;
  if (style.zeroPadding && !style.leftJustify) out = std::fill_n(out, padding, '0');
  out = std::copy(first.begin(), first.end(), out);
  out = std::fill_n(out, zeros, '0');
  out = std::copy(second.begin(), second.end(), out);
  if (style.leftJustify) out = std::fill_n(out, padding, ' ');
  endAt(msg, out);
  return kOk;
}

LibraryStatus kvr_swp_Msg_putHex(kvr_swp_Msg* msg, uint64_t value, const kvr_swp_MsgStyle& style, bool upperCase) {
  const char* prefix = upperCase ? "0X" : "0x";
  return putZeroFilled(msg, style.alternate ? prefix : "", Digits(value, 16, upperCase), style.width);
}

uint32_t kvr_swp_Msg_len(const kvr_swp_Msg* msg) { return msg->end - msg->start; }

void kvr_swp_Msg_remove(kvr_swp_Msg* msg, int32_t from, int32_t to) {
  from = std::max(from, 0);
  to = std::min<int32_t>(to, kvr_swp_Msg_len(msg));
  // The ranges may overlap, which a forward copy allows because the target lies before the source.
  // Removing 1 to 3 from "abcdef" leaves "adef".
  if (from < to) endAt(msg, std::copy(msg->start + to, msg->end, msg->start + from));
}

uint32_t kvr_swp_Msg_lineNum(const kvr_swp_Msg* msg) { return 1 + std::count(msg->start, msg->end, '\n'); }

int32_t kvr_swp_Msg_indexAtLine(const kvr_swp_Msg* msg, int32_t line) {
  const char* position = msg->start;
  while (line > 0 && position != msg->end) line -= *position++ == '\n';
  return line == 0 ? position - msg->start : -1;
}
