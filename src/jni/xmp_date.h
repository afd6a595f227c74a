// The dates that the gallery packet carries, in the form in which its readers take them.
#pragma once

#include <string_view>

namespace bridge {

// A date of XMP, which is ISO 8601 cut to these forms: YYYY, YYYY-MM, YYYY-MM-DD, or a day, T and a time of hh:mm,
// hh:mm:ss or hh:mm:ss with a fraction of one digit or more, the time followed by nothing (the local time), Z or a
// zone of +hh:mm or -hh:mm. Each number is in its range, and the day is one of its month's.
bool isXmpDate(std::string_view text);

}  // namespace bridge
