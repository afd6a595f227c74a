/*
 * Runs isXmpDate over strings it must take and strings it must refuse, and names the string when a
 * check fails.
 */
#include "jni/xmp_date.h"

#include <gtest/gtest.h>

using namespace bridge;

namespace {

TEST(XmpDates, AreTheFormsOfIsoThatXmpTakesWithNumbersInRange) {
  // A date may end after the year, month, day, minute or second, and a zone may follow a time with
  // or without seconds. 2000 divides by 400, so it has a 29 February.
  const char* const taken[] = {
      "2014",
      "2014-03",
      "2014-03-25",
      "2014-03-25T17:14",
      "2014-03-25T17:14:14",
      "2014-03-25T17:14:14.5",
      "2014-03-25T17:14:14.123456789Z",
      "2014-03-25T17:14Z",
      "2014-03-25T17:14:14+01:00",
      "2014-03-25T00:00:00-05:30",
      "2014-12-31T23:59:59+23:59",
      "2016-02-29",
      "2000-02-29",
      "0000-01-01",
  };
  for (const char* date : taken) EXPECT_TRUE(isXmpDate(date)) << date;

  // 1900 divides by 100 but not by 400, so its 29 February is refused. An hour needs its minutes,
  // a zone needs a time before it, and spaces or a sign around the digits are not skipped.
  const char* const refused[] = {
      "yesterday",
      "",
      "14",
      "2014-3-25",
      "2014-00",
      "2014-13",
      "2014-03-00",
      "2014-04-31",
      "2014-02-29",
      "1900-02-29",
      "2014-03-25 17:14:14",
      "2014:03:25 17:14:14",
      "2014-03-25T",
      "2014-03-25T17",
      "2014-03-25T17:14:",
      "2014-03-25T24:00",
      "2014-03-25T17:60",
      "2014-03-25T17:14:60",
      "2014-03-25T17:14:14.",
      "2014-03-25T17:14:14,5",
      "2014-03-25T17:14:14+1:00",
      "2014-03-25T17:14:14+0100",
      "2014-03-25T17:14:14+24:00",
      "2014-03-25T17:14:14Z ",
      "2014-03-25Z",
      " 2014",
      "+2014",
      "20140325",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x94",  // 2014 in full-width digits.
  };
  for (const char* date : refused) EXPECT_FALSE(isXmpDate(date)) << date;
}

}  // namespace
