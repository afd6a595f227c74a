// Text built in a buffer of the caller's. An append fits whole, with its terminating zero, or changes nothing.
#pragma once

#include <cstdarg>
#include <string_view>

#include "core/status.h"

struct kvr_swp_Msg {
  char* start;
  char* end;  // The terminating zero.
  char* limit;
};

// How one conversion is laid out.
struct kvr_swp_MsgStyle {
  size_t width = 0;
  char plusSign = '\0';  // What stands before a number that is not negative: '+', ' ' or nothing.
  bool alternate = false;
  bool leftJustify = false;
  bool zeroPadding = false;
};

// The size is at least 1.
void kvr_swp_construct_Msg(kvr_swp_Msg* msg, char* buffer, int32_t size);
void kvr_swp_destruct_Msg(kvr_swp_Msg* msg);
void kvr_swp_Msg_clear(kvr_swp_Msg* msg);

// Appends like printf with d, i, u, o, x, X, p, s and c. Unlike printf it ignores a precision, takes "l" and "p" as
// 32 bits, and always pads octal and hexadecimal with zeros.
// kErrorUnsupported when the text does not fit, kErrorArgument for a bad format.
LibraryStatus kvr_swp_Msg_sprintf(kvr_swp_Msg* msg, const char* format, ...);
LibraryStatus kvr_swp_Msg_vsprintf(kvr_swp_Msg* msg, const char* format, va_list arguments);

// Appends a sign, `first`, some zeros and `second`, padded to the style's width.
LibraryStatus kvr_swp_Msg_putNumber(kvr_swp_Msg* msg, bool nonNegative, std::string_view first, size_t zeros,
                                    std::string_view second, const kvr_swp_MsgStyle& style);
LibraryStatus kvr_swp_Msg_putHex(kvr_swp_Msg* msg, uint64_t value, const kvr_swp_MsgStyle& style, bool upperCase);

uint32_t kvr_swp_Msg_len(const kvr_swp_Msg* msg);
// Removes those of the characters from `from` up to `to` that exist.
void kvr_swp_Msg_remove(kvr_swp_Msg* msg, int32_t from, int32_t to);
uint32_t kvr_swp_Msg_lineNum(const kvr_swp_Msg* msg);
// Where a line, counted from 0, starts; -1 when there is no such line.
int32_t kvr_swp_Msg_indexAtLine(const kvr_swp_Msg* msg, int32_t line);
