/*
 * Checks a date text in one pass from left to right. isXmpDate drives a Reader that holds the text
 * still unread, and each part taken shortens it, so the order of the calls is the grammar itself.
 * The text may end after the year, the month or the day; after a T, readTime needs at least hours
 * and minutes, and readZone gets what the time leaves.
 */
#include "jni/xmp_date.h"

#include <cstddef>

namespace bridge {
namespace {

constexpr int kLastYear = 9999, kMonths = 12, kLastHour = 23, kLastMinute = 59, kLastSecond = 59;

constexpr bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr int daysIn(int year, int month) {
  constexpr int kDays[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, or the index leaves the table. February 2000 gives 28 + 1 = 29,
  // February 1900 stays at 28.
  return kDays[month - 1] + (month == 2 && isLeapYear(year));
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text from its start. A part that does not match is not taken.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool atEnd() const { return rest_.empty(); }

  bool take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Exactly `digits` decimal digits, whose number lies from `least` to `most`.
  bool number(size_t digits, int least, int most, int* value = nullptr) {
    if (rest_.size() < digits) return false;
    int number = 0;
    for (size_t i = 0; i < digits; ++i) {
      if (!isDigit(rest_[i])) return false;
      number = number * 10 + (rest_[i] - '0');
    }
    // Tested before the prefix goes, so a number out of range takes nothing.
    if (number < least || number > most) return false;
    rest_.remove_prefix(digits);
    if (value) *value = number;
    return true;
  }

  // One digit or more.
  bool digits() {
    size_t count = 0;
    while (count < rest_.size() && isDigit(rest_[count])) ++count;
    rest_.remove_prefix(count);
    return count > 0;
  }

 private:
  std::string_view rest_;
};

bool readTime(Reader& in) {
  if (!in.number(2, 0, kLastHour) || !in.take(':') || !in.number(2, 0, kLastMinute)) return false;
  if (!in.take(':')) return true;
  if (!in.number(2, 0, kLastSecond)) return false;
  // A point commits to a fraction: 10:20:30.5 passes, 10:20:30. does not.
  return !in.take('.') || in.digits();
}

bool readZone(Reader& in) {
  if (in.take('Z')) return true;
  return (in.take('+') || in.take('-')) && in.number(2, 0, kLastHour) && in.take(':') && in.number(2, 0, kLastMinute);
}

}  // namespace

bool isXmpDate(std::string_view text) {
  Reader in(text);
  int year = 0, month = 0;
  if (!in.number(4, 0, kLastYear, &year)) return false;
  if (in.atEnd()) return true;
  if (!in.take('-') || !in.number(2, 1, kMonths, &month)) return false;
  if (in.atEnd()) return true;
  // The month is already in range here, as daysIn needs. 2023-02-29 fails against 28.
  if (!in.take('-') || !in.number(2, 1, daysIn(year, month))) return false;
  if (in.atEnd()) return true;
  if (!in.take('T') || !readTime(in)) return false;
  return in.atEnd() || (readZone(in) && in.atEnd());
}

}  // namespace bridge
