// Date, time and timestamp values: validation of texts and parts before anything is stored,
// the part getters, the fraction in milliseconds, stripped delimiters and twoDigitDTValue.
#include <gtest/gtest.h>

#include <string>

#include "dttest.h"
#include "testutil.h"
#include "vrnk/valuetypes.h"

namespace {

using dttest::str;

TEST(DateTime, TextValidation) {
  struct Row {
    char kind;  // D date, T time, S timestamp
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  // The rows sit at the edges of the rules. 1900 is divisible by 100 but not by 400, so it has no
  // February 29, while 2000 has one. Parts have a fixed width, so "2024-1-01" is refused. A
  // fraction takes one to nine digits and loses its trailing zeros: .500 is read back as .5, and
  // .0 disappears together with its point.
  const Row rows[] = {
      {'D', "2024-02-29", "2024-02-29"}, {'D', "2023-02-29", nullptr}, {'D', "1900-02-29", nullptr},
      {'D', "2000-02-29", "2000-02-29"}, {'D', "2024-04-31", nullptr}, {'D', "2024-13-01", nullptr},
      {'D', "2024-00-10", nullptr},      {'D', "0000-01-01", nullptr}, {'D', "9999-12-31", "9999-12-31"},
      {'D', "2024-1-01", nullptr},       {'D', "2024/01/01", nullptr}, {'D', "2024-01-01 ", nullptr},
      {'D', "", nullptr},                {'D', "20", nullptr},         {'D', "2024-0a-01", nullptr},
      {'T', "23:59:59", "23:59:59"},     {'T', "24:00:00", nullptr},   {'T', "12:60:00", nullptr},
      {'T', "12:00:60", nullptr},        {'T', "1:00:00", nullptr},    {'T', "12:00", nullptr},
      {'S', "2024-02-29 13:45:07", "2024-02-29 13:45:07"},
      {'S', "2024-02-29 13:45:07.123456789", "2024-02-29 13:45:07.123456789"},
      {'S', "2024-02-29 13:45:07.500", "2024-02-29 13:45:07.5"},
      {'S', "2024-02-29 13:45:07.0", "2024-02-29 13:45:07"},
      {'S', "2024-02-29 13:45:07.", nullptr},
      {'S', "2024-02-29 13:45:07.1234567890", nullptr},
      {'S', "2024-02-29T13:45:07", nullptr}, {'S', "2024-02-30 13:45:07", nullptr},
      {'S', "2024-02-29 13:45", nullptr},    {'S', "2024-02-29 13:45:07.-1", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::unique_ptr<CKZLDateTimeType> v;
    if (r.kind == 'D') v.reset(new CKZLDate());
    else if (r.kind == 'T') v.reset(new CKZLTime());
    else v.reset(new CKZLTimestamp());
    // Starting from NULL makes both outcomes visible: an accepted text must clear the flag, and a
    // refused one must leave it set.
    v->setNull(1);
    if (r.canonical) {
      v->setString(r.text);
      EXPECT_EQ(str(v->getString()), r.canonical);
      EXPECT_EQ(v->isNull(), 0);
    } else {
      EXPECT_EQ(raisedKey([&] { v->setString(r.text); }), "INVA4502");
      EXPECT_EQ(v->isNull(), 1);
    }
  }
}

TEST(DateTime, PartConstructorsValidateBeforeNarrowing) {
  // The parts come in the order month, day, year, unlike in the text.
  EXPECT_EQ(str(CKZLDate(2, 29, 2024).getDate()), "2024-02-29");
  EXPECT_EQ(str(CKZLTime(7, 5, 3).getTime()), "07:05:03");
  EXPECT_EQ(str(CKZLTimestamp(12, 31, 1999, 23, 59, 59, 999).getTimestamp()),
            "1999-12-31 23:59:59.999");
  EXPECT_EQ(raisedKey([] { CKZLDate(2, 29, 2023); }), "INVA4502");
  EXPECT_EQ(raisedKey([] { CKZLDate(0, 1, 2024); }), "INVA4502");
  EXPECT_EQ(raisedKey([] { CKZLDate(1, 1, 10000); }), "INVA4502");
  EXPECT_EQ(raisedKey([] { CKZLTime(24, 0, 0); }), "INVA4502");
  // Stored in a signed 16-bit field, 65535 would become -1 and slip past a check for hours above
  // 23, so the range has to be tested on the value as given.
  EXPECT_EQ(raisedKey([] { CKZLTime(65535, 0, 0); }), "INVA4502");
  // A fraction counts milliseconds; nanoseconds narrowed to 16 bits would be a wrong value.
  EXPECT_EQ(raisedKey([] { CKZLTimestamp(1, 1, 2024, 0, 0, 0, 1000); }), "INVA4502");
  EXPECT_EQ(raisedKey([] { CKZLDate("2024-02-30", 0); }), "INVA4502");
  // With a second argument of 1 the value is NULL and its text is not held against it; the line
  // above passes 0 and the bad date raises.
  EXPECT_EQ(CKZLDate("garbage", 1).isNull(), 1);
}

TEST(DateTime, PartGetters) {
  // The fraction .0625 is 62.5 milliseconds, which getFraction must cut to 62.
  CKZLTimestamp ts("2024-02-09 03:04:05.0625", 0);
  EXPECT_EQ(ts.getYear(), 2024);
  EXPECT_EQ(ts.getMonth(), 2);
  EXPECT_EQ(ts.getDay(), 9);
  EXPECT_EQ(ts.getHour(), 3);
  EXPECT_EQ(ts.getMinute(), 4);
  EXPECT_EQ(ts.getSecond(), 5);
  EXPECT_EQ(ts.getFraction(), 62);  // milliseconds, truncated
  EXPECT_EQ(str(ts.getDate()), "2024-02-09");
  EXPECT_EQ(str(ts.getTime()), "03:04:05");
  // The digits count by their place after the point, so .5 is 500 milliseconds and not 5.
  EXPECT_EQ(CKZLTimestamp("2024-02-09 03:04:05.5", 0).getFraction(), 500);
  EXPECT_EQ(CKZLTimestamp("2024-02-09 03:04:05", 0).getFraction(), 0);

  CKZLDate d(7, 17, 1);
  EXPECT_EQ(d.getYear(), 1);
  EXPECT_EQ(d.getMonth(), 7);
  EXPECT_EQ(d.getDay(), 17);
  // A part that the class does not carry reads as 0. Whole texts differ: a date gives a timestamp
  // at midnight, but asking it for a time raises.
  EXPECT_EQ(d.getHour(), 0);
  EXPECT_EQ(str(d.getTimestamp()), "0001-07-17 00:00:00");
  EXPECT_EQ(raisedKey([&] { d.getTime(); }), "NSPT1003");
  CKZLTime t(13, 14, 15);
  EXPECT_EQ(t.getHour(), 13);
  EXPECT_EQ(t.getSecond(), 15);
  EXPECT_EQ(t.getYear(), 0);

  // A NULL value answers its getters with 0 and an empty text instead of raising.
  CKZLTimestamp null;
  null.setNull(1);
  EXPECT_EQ(null.getYear(), 0);
  EXPECT_EQ(null.getFraction(), 0);
  EXPECT_EQ(str(null.getTime()), "");
}

TEST(DateTime, TwoDigitValueIsBoundedAndDigitChecked) {
  // The argument is an offset from 0 into the text: 2 picks "17" and 5 picks "02". At 9 only the
  // final "3" is left, so there is no second digit to read.
  CKZLDate d("2017-02-03", 0);
  EXPECT_EQ(d.twoDigitDTValue(2), 17);
  EXPECT_EQ(d.twoDigitDTValue(5), 2);
  EXPECT_EQ(d.twoDigitDTValue(3), 0);   // "7-" is no number
  EXPECT_EQ(d.twoDigitDTValue(9), 0);   // past the end
  EXPECT_EQ(d.twoDigitDTValue(-1), 0);
  EXPECT_EQ(CKZLDate().twoDigitDTValue(0), 0);  // empty text
}

TEST(DateTime, StripDelimiters) {
  CKZLTimestamp ts("2024-02-29 13:45:07.5", 0);
  ts.setStripDelim(1);
  // Eight digits of date, six of time and the fraction's single 5 run together, with the point
  // dropped as well.
  EXPECT_EQ(str(ts.getTimestamp()), "202402291345075");
  EXPECT_EQ(str(ts.getDate()), "20240229");
  EXPECT_EQ(str(ts.getTime()), "134507");
  // New text still has to come with its delimiters; the setting affects only what the getters
  // return, and it stays in force for the new value.
  ts.setString("2023-01-02 03:04:05");
  EXPECT_EQ(str(ts.getTimestamp()), "20230102030405");
  ts.setStripDelim(0);
  // Switching the setting off brings the delimiters back, so the stripped form must not have
  // replaced the value itself.
  EXPECT_EQ(str(ts.getTimestamp()), "2023-01-02 03:04:05");
  CKZLDate empty;  // marking the texts stale never writes into the shared empty string
  empty.setStripDelim(1);
  empty.resetDateTimeStrings();
  // A newly made empty string would show any character that the two calls above had written into
  // the shared one.
  EXPECT_EQ(str(CKZLString()), "");
}

}  // namespace
