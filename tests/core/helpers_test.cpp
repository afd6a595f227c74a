/*
 * Checks the core helpers at their limits: integer conversions, byte swaps, hashes, string
 * functions, processor calls and the message formatter. The hash test folds the hashes of 256 keys
 * into one number. Most message tests go through Text, which pairs a message with its memory, and
 * several use formatted to set one result against snprintf or a literal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <numeric>

#include "core/kvr_sqc_hash.h"
#include "core/kvr_swp_integer.h"
#include "core/kvr_swp_msg.h"
#include "core/kvr_swp_string.h"
#include "core/kvr_swp_syscall.h"
#include "core/numeric.h"

namespace {

TEST(Integer, SquareRootStepsAtEverySquare) {
  // 46340 squared is 2147395600, the last square that fits in int32_t; one root more would
  // overflow the product.
  for (int32_t root = 1; root <= 46340; ++root) {
    ASSERT_EQ(kvr_swp_isqrt(root * root), root);
    ASSERT_EQ(kvr_swp_isqrt(root * root - 1), root - 1);
  }
  EXPECT_EQ(kvr_swp_isqrt(INT32_MAX), 46340);
  EXPECT_EQ(kvr_swp_isqrt(-4), 0);
}

TEST(Integer, EveryDoubleConverts) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity(), kNan = std::numeric_limits<double>::quiet_NaN();
  // The input, then its truncated and its rounded value. Halves round away from zero, values out
  // of range stop at the nearer limit, and NaN gives 0.
  const std::tuple<double, int32_t, int32_t> cases[] = {
      {2.5, 2, 3}, {-2.5, -2, -3}, {3e9, INT32_MAX, INT32_MAX}, {-kInfinity, INT32_MIN, INT32_MIN}, {kNan, 0, 0}};
  for (const auto& [value, truncated, rounded] : cases) {
    EXPECT_EQ(truncateToInt32(value), truncated) << value;
    EXPECT_EQ(roundToInt32(value), rounded) << value;
  }
}

TEST(Integer, ByteOrder) {
  char text[] = "abcdefghijklmn";
  EXPECT_EQ(kvr_swp_swapbo2(text) | kvr_swp_swapbo4(text + 2) | kvr_swp_swapbo8(text + 6), kOk);
  EXPECT_STREQ(text, "bafedcnmlkjihg");
  EXPECT_EQ(kvr_swp_swapbo2(nullptr), kErrorArgument);
}

// The hash's published self-test: the hash of the hashes of 0, 0 1, 0 1 2 and so on, each under its own seed.
template <size_t lanes>
uint32_t verificationValue(void (*hash)(uint32_t*, const void*, int32_t)) {
  std::array<uint8_t, 256> key;
  std::iota(key.begin(), key.end(), 0);
  std::array<std::array<uint32_t, lanes>, 256> hashes;
  for (int length = 0; length < 256; ++length) {
    // The seed goes in through the words that receive the hash: 256 for length 0, down to 1 for
    // length 255.
    hashes[length].fill(256 - length);
    hash(hashes[length].data(), key.data(), length);
  }
  std::array<uint32_t, lanes> result = {};
  hash(result.data(), &hashes, sizeof hashes);
  return result[0];
}

TEST(Hash, GivesThePublishedValues) {
  EXPECT_EQ(verificationValue<1>(kvr_sqc_fasthash32), 0xB0F57EE3);
  EXPECT_EQ(verificationValue<4>(kvr_sqc_fasthash128), 0xB3ECE62A);
}

TEST(String, ComparesAsUnsignedAndNeverFindsTheEnd) {
  char text[8];
  kvr_swp_custom_strcpy(text, "abca");
  EXPECT_EQ(kvr_swp_custom_strchr(text, 'a'), text);
  EXPECT_EQ(kvr_swp_custom_strrchr(text, 'a'), text + 3);
  EXPECT_EQ(kvr_swp_custom_strchr(text, 0), nullptr);
  EXPECT_EQ(kvr_swp_custom_strlen(nullptr), 0u);
  EXPECT_EQ(kvr_swp_custom_strcmp("\xF0", "a"), 1);
  EXPECT_EQ(kvr_swp_custom_stricmp("Abc", "aBC"), 0);
  // '[' is 91, between 'A' (65) and 'a' (97), so -1 shows that letters are folded to lower case.
  EXPECT_EQ(kvr_swp_custom_stricmp("[", "A"), -1);
  // The bytes differ, so 0 shows that a count of 2^31, negative as a signed 32-bit number,
  // compares nothing.
  EXPECT_EQ(kvr_swp_custom_memcmp("a", "b", 1u << 31), 0);
  kvr_swp_8bit_memset(text, 'z', 1);
  // The ranges overlap, and the copy has to run forward byte by byte: "zbca" becomes "zzza", where
  // memmove would give "zzba".
  kvr_swp_8bit_memcpy(text + 1, text, 2);
  EXPECT_EQ(kvr_swp_custom_memcmp(text, "zzza", 5), 0);
}

TEST(Syscall, RefusesAMaskWithoutProcessors) {
  EXPECT_GE(kvr_swp_Syscall_getNumberOfProcessors(nullptr), 1);
  EXPECT_EQ(kvr_swp_Syscall_setThreadAffinityMask(nullptr, 0), kErrorSystem);
}

struct Text : kvr_swp_Msg {
  // The buffer exists before this body runs and is freed after the destructor's body, so the
  // message has its memory for its whole life.
  explicit Text(int32_t size = 100) : buffer(size) { kvr_swp_construct_Msg(this, buffer.data(), size); }
  ~Text() { kvr_swp_destruct_Msg(this); }
  std::vector<char> buffer;
};

template <class... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
  Text text;
  EXPECT_EQ(kvr_swp_Msg_sprintf(&text, format, arguments...), kOk) << format;
  return text.start;
}

TEST(Msg, FormatsLikePrintf) {
  const auto check = [](const char* format, auto value) {
    char expected[100];
    std::snprintf(expected, sizeof expected, format, value);
    EXPECT_EQ(formatted(format, value), expected) << format;
  };
  for (const int value : {0, 7, -42, 70000, INT32_MIN}) {
    for (const char* format :
         {"%d%%", "<%5i>", "%-05d|", "%+05d", "% d", "% +d", "%+u", "%hd", "%hhu", "%#o", "%08X", "%hx"}) {
      check(format, value);
    }
  }
  for (const char* format : {"%lld", "%llu", "%llo", "%#llx"}) check(format, LLONG_MIN);
  for (const char* format : {"%s", "%5s", "%-5s|"}) check(format, "ab");
  check("%3c", 'q');
}

TEST(Msg, DiffersFromPrintfOnPurpose) {
  // Hex and octal fill the width with zeros, even after a minus sign, and # writes its prefix for
  // 0 too.
  EXPECT_EQ(formatted("%-8x|%#x|%#6X|%4o", 255, 0, 255, 8), "000000ff|0x0|0X00FF|0010");
  EXPECT_EQ(formatted("%ld %.3d %05s", -3, 7, "ab"), "-3 7    ab");
  EXPECT_EQ(formatted("%p", reinterpret_cast<void*>(0x1200000034)), "0x34");
}

TEST(Msg, AFailedAppendChangesNothing) {
  Text text(6);
  ASSERT_EQ(kvr_swp_Msg_sprintf(&text, "ab"), kOk);
  // Six bytes hold "ab", three more characters and the terminator. "x5yz" and a width of 4 each
  // need one more, and the failed append must also take back the "x" it began with, or "x5y" would
  // not fit below.
  for (const char* format : {"x%dyz", "%4d", "%99999999999d"})
    EXPECT_EQ(kvr_swp_Msg_sprintf(&text, format, 5), kErrorUnsupported);
  for (const char* format : {"x%", "%f", "%*d", "%hp", "%ls", "%hc"})
    EXPECT_EQ(kvr_swp_Msg_sprintf(&text, format, 5), kErrorArgument);
  EXPECT_EQ(kvr_swp_Msg_sprintf(&text, "x%dy", 5), kOk);
  EXPECT_STREQ(text.start, "abx5y");
}

TEST(Msg, LinesAndRemoval) {
  Text text;
  kvr_swp_Msg_sprintf(&text, "ab\ncd\n");
  EXPECT_EQ(kvr_swp_Msg_lineNum(&text), 3u);
  for (const auto& [line, index] : {std::pair{-1, -1}, {0, 0}, {1, 3}, {2, 6}, {3, -1}})
    EXPECT_EQ(kvr_swp_Msg_indexAtLine(&text, line), index);
  kvr_swp_Msg_remove(&text, 4, 2);
  // The numbers are a start and an end that is left out: 4 to 2 removes nothing, and 1 to 4 takes
  // "b\nc" out of "ab\ncd\n". A range that reaches past both ends is cut to the text.
  kvr_swp_Msg_remove(&text, 1, 4);
  kvr_swp_Msg_sprintf(&text, "X");
  EXPECT_STREQ(text.start, "ad\nX");
  kvr_swp_Msg_remove(&text, -3, 100);
  EXPECT_EQ(kvr_swp_Msg_len(&text), 0u);
}

}  // namespace
