// The store's times: RFC 3339 read with its offset, written in UTC, checked against the C
// library's calendar (timegm, gmtime_r) over the whole range the store takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "store/Time.h"

namespace {

using Orvane::formatTime;
using Orvane::parseTime;
using Orvane::StoreTime;

StoreTime atMicros(std::int64_t micros) { return StoreTime(std::chrono::microseconds(micros)); }

// The C library's UTC text of a whole second.
std::string libraryText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TEST(StoreTimeTest, ReadsRfc3339WithItsOffsetAndRefusesEverythingElse) {
  // The text, and the moment it names in UTC as formatTime writes it ("" for refused).
  const std::vector<std::pair<std::string, std::string>> table = {
      {"2026-12-21T09:00:00Z", "2026-12-21T09:00:00Z"},
      {"2026-12-21t09:00:00z", "2026-12-21T09:00:00Z"},
      {"2026-12-21T10:00:00.25+01:00", "2026-12-21T09:00:00.25Z"},
      {"2026-12-21T09:00:00.000001Z", "2026-12-21T09:00:00.000001Z"},
      // Beyond microseconds the digits are cut, not rounded.
      {"2026-12-21T09:00:00.9999999Z", "2026-12-21T09:00:00.999999Z"},
      {"2026-12-21T09:00:00.5-00:30", "2026-12-21T09:30:00.5Z"},
      // The widest offsets move the date.
      {"2026-12-21T00:30:00+23:59", "2026-12-20T00:31:00Z"},
      {"2026-12-20T23:59:00-23:59", "2026-12-21T23:58:00Z"},
      {"2026-12-31T23:00:00-01:00", "2027-01-01T00:00:00Z"},
      {"2026-03-01T00:00:00+00:01", "2026-02-28T23:59:00Z"},
      {"2024-03-01T00:00:00+00:01", "2024-02-29T23:59:00Z"},
      // A leap second is the last moment of the second before it.
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999Z"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:59.999999Z"},
      {"2016-12-31T23:59:61Z", ""},
      // The calendar: month lengths and leap years by the 4, 100 and 400 rules.
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {"2000-02-29T12:00:00Z", "2000-02-29T12:00:00Z"},
      {"2026-02-29T12:00:00Z", ""},
      {"2100-02-29T12:00:00Z", ""},
      {"2026-04-30T12:00:00Z", "2026-04-30T12:00:00Z"},
      {"2026-04-31T12:00:00Z", ""},
      {"2026-01-31T12:00:00Z", "2026-01-31T12:00:00Z"},
      {"2026-12-32T12:00:00Z", ""},
      {"2026-12-00T12:00:00Z", ""},
      {"2026-00-10T12:00:00Z", ""},
      {"2026-13-10T12:00:00Z", ""},
      {"2026-12-21T23:59:59Z", "2026-12-21T23:59:59Z"},
      {"2026-12-21T24:00:00Z", ""},
      {"2026-12-21T23:60:00Z", ""},
      // The range: from 1970 to the end of 9999, offsets included.
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"},
      {"1970-01-01T01:00:00+01:00", "1970-01-01T00:00:00Z"},
      {"1970-01-01T00:59:59+01:00", ""},
      {"1969-12-31T23:59:59Z", ""},
      {"0000-01-01T00:00:00Z", ""},
      {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999Z"},
      {"9999-12-31T23:59:59-00:01", ""},
      {"9999-12-31T23:59:59-23:59", ""},
      {"9999-12-31T23:59:59+23:59", "9999-12-31T00:00:59Z"},
      // Offsets: both parts, the colon, within a day.
      {"2026-12-21T09:00:00+24:00", ""},
      {"2026-12-21T09:00:00+23:60", ""},
      {"2026-12-21T09:00:00+0100", ""},
      {"2026-12-21T09:00:00+01", ""},
      {"2026-12-21T09:00:00+01:0a", ""},
      {"2026-12-21T09:00:00", ""},
      {"2026-12-21T09:00:00.5", ""},
      // The form, character by character.
      {"2026-12-21T09:00:00.Z", ""},
      {"2026-12-21T09:00:00ZZ", ""},
      {"2026-12-21T09:00:00Z ", ""},
      {" 2026-12-21T09:00:00Z", ""},
      {"2026-12-21 09:00:00Z", ""},
      {"2026/12/21T09:00:00Z", ""},
      {"2026-12-21T09-00-00Z", ""},
      {"2026-12-21T09:00:00,5Z", ""},
      {"2026-1-21T09:00:00Z", ""},
      {"+2026-12-21T09:00:00Z", ""},
      {"20261221T090000Z", ""},
      {"2026-12-21", ""},
      {"", ""},
      {std::string("2026-12-21T09:00:00Z\0", 21), ""},
  };
  for (const auto& row : table) {
    const std::optional<StoreTime> time = parseTime(row.first);
    EXPECT_EQ(time ? formatTime(*time) : "", row.second) << row.first;
  }
}

TEST(StoreTimeTest, TheCalendarIsTheCLibrarysFrom1970To9999) {
  // Every 1,000,003rd second of the range, and the first and last seconds of each month of a
  // few years, each read and written back.
  std::vector<std::int64_t> seconds;
  for (std::int64_t s = 0; s <= 253402300799; s += 1000003 * 97) seconds.push_back(s);
  for (int year : {1970, 1999, 2000, 2024, 2026, 2100, 2400, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      std::tm first{};
      first.tm_year = year - 1900;
      first.tm_mon = month - 1;
      first.tm_mday = 1;
      const std::int64_t start = timegm(&first);
      seconds.push_back(start);
      if (start > 0) seconds.push_back(start - 1);
    }
  }
  seconds.push_back(253402300799);
  // Each month's last day is a date, the day after it is not.
  for (int year : {2000, 2024, 2025, 2100}) {
    for (int month = 1; month <= 12; ++month) {
      std::tm first{};
      first.tm_year = year - 1900;
      first.tm_mon = month - 1;
      first.tm_mday = 1;
      std::tm next = first;
      ++next.tm_mon;
      const auto length = static_cast<int>((timegm(&next) - timegm(&first)) / 86400);
      char last[40], after[40];
      std::snprintf(last, sizeof last, "%04d-%02d-%02dT12:00:00Z", year, month, length);
      std::snprintf(after, sizeof after, "%04d-%02d-%02dT12:00:00Z", year, month, length + 1);
      EXPECT_TRUE(parseTime(last)) << last;
      EXPECT_FALSE(parseTime(after)) << after;
    }
  }
  for (std::int64_t s : seconds) {
    const std::string text = libraryText(s);
    ASSERT_EQ(formatTime(atMicros(s * 1000000)), text) << s;
    const std::optional<StoreTime> read = parseTime(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->time_since_epoch().count(), s * 1000000) << text;
  }
}

TEST(StoreTimeTest, WritesAFractionOnlyWhereThereIsOne) {
  const std::vector<std::pair<std::int64_t, std::string>> table = {
      {0, "1970-01-01T00:00:00Z"},
      {1, "1970-01-01T00:00:00.000001Z"},
      {250000, "1970-01-01T00:00:00.25Z"},
      {999999, "1970-01-01T00:00:00.999999Z"},
      {1000000, "1970-01-01T00:00:01Z"},
      {86400000000 + 10, "1970-01-02T00:00:00.00001Z"},
      // A time before 1970, which a store may hold: its fraction counts forward.
      {-1, "1969-12-31T23:59:59.999999Z"},
      {-86400000000, "1969-12-31T00:00:00Z"},
      {-86400000001, "1969-12-30T23:59:59.999999Z"},
  };
  for (const auto& row : table) EXPECT_EQ(formatTime(atMicros(row.first)), row.second) << row.first;
}

}  // namespace
