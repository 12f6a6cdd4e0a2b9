#include "collectors/filelog/timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "core/zone.hpp"
#include "support/shared_fixture.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

// Central European rules: UTC+1, summer time (UTC+2) from the last Sunday of
// March 02:00 to the last Sunday of October 03:00. In 2024 the clock skips
// 02:00-03:00 on 31 March and shows 02:00-03:00 twice on 27 October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

time::Instant at(const char* text) { return time::parse_timestamp(text).value(); }

struct Case {
  std::string line;
  std::optional<std::string> expected;
};

class LogTimestamp : public testing::Test {
 protected:
  void SetUp() override { use_zone(kCentralEurope); }

  void use_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    zone_.emplace();
  }

  void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(parse_log_timestamp(c.line, now_, *zone_), c.expected) << "line: '" << c.line << "'";
    }
  }

  time::Instant now_ = at("2024-06-15T12:00:00Z");
  std::optional<time::SystemZone> zone_;
};

TEST_F(LogTimestamp, IsoStampWithItsOwnOffsetIsConvertedToUtc) {
  expect_all({
      {"2024-03-05T14:07:09Z error ...", "2024-03-05T14:07:09+00:00"},
      {"2024-03-05 14:07:09.250+0200 ...", "2024-03-05T12:07:09.250+00:00"},
      {"2024-03-05 14:07:09Z", "2024-03-05T14:07:09+00:00"},
      {"2024-03-05t14:07:09Z", "2024-03-05T14:07:09+00:00"},
      {"2024-03-05T14:07:09+05:30 x", "2024-03-05T08:37:09+00:00"},
      {"2024-03-05T14:07:09-0800", "2024-03-05T22:07:09+00:00"},
      {"2024-03-05T00:07:09+01:00", "2024-03-04T23:07:09+00:00"},
      {"2024-03-31T02:30:00+01:00", "2024-03-31T01:30:00+00:00"},
      {"2024-03-05T14:07:09Z,next", "2024-03-05T14:07:09+00:00"},
      // One-digit fields, the offset inside the first 19 bytes.
      {"2024-3-5T1:2:3+0100", "2024-03-05T00:02:03+00:00"},
      // Not offsets: out of range, or a zone letter the cut leaves out.
      {"2024-03-05T14:07:09+24:00", std::nullopt},
      {"2024-03-05T14:07:09+02:60", std::nullopt},
      {"2024-03-05t14:07:09z", std::nullopt},
  });
}

TEST_F(LogTimestamp, FractionsKeepTheFewestExactDigits) {
  expect_all({
      {"2024-03-05T14:07:09.5Z", "2024-03-05T14:07:09.500+00:00"},
      {"2024-03-05T14:07:09.100Z", "2024-03-05T14:07:09.100+00:00"},
      {"2024-03-05T14:07:09.1234Z", "2024-03-05T14:07:09.123400+00:00"},
      {"2024-03-05T14:07:09.123456Z", "2024-03-05T14:07:09.123456+00:00"},
      {"2024-03-05T14:07:09.123456789Z", "2024-03-05T14:07:09.123456789+00:00"},
      {"2024-03-05T14:07:09.000Z", "2024-03-05T14:07:09+00:00"},
      // Digits past the ninth are read and dropped.
      {"2024-03-05T14:07:09.1234567890Z", "2024-03-05T14:07:09.123456789+00:00"},
      {"2024-03-05T14:07:09.123456789+02:00", "2024-03-05T12:07:09.123456789+00:00"},
      // Ten digits and a full offset exceed the 35-byte cut.
      {"2024-03-05T14:07:09.1234567890+02:00", std::nullopt},
      {"2024-03-05T14:07:09.Z", std::nullopt},
  });
}

TEST_F(LogTimestamp, IsoStampWithoutOffsetIsLocalTime) {
  expect_all({
      {"2024-03-05 14:07:09 ERROR ...", "2024-03-05T13:07:09+00:00"},
      {"2024-03-05T14:07:09.5", "2024-03-05T13:07:09.500+00:00"},
      {"2024-07-05 14:07:09", "2024-07-05T12:07:09+00:00"},
      // A comma ends the cut: the milliseconds are lost, not misread.
      {"2024-03-05 14:07:09,123 ...", "2024-03-05T13:07:09+00:00"},
      // A blank ends the cut too, so the offset is never seen.
      {"2024-03-05 14:07:09 +0200", "2024-03-05T13:07:09+00:00"},
      {"2024-3-5 14:07:09", std::nullopt},
      {"2024-02-30 14:07:09", std::nullopt},
      {"2024-03-05 24:00:00", std::nullopt},
  });
}

TEST_F(LogTimestamp, CandidatesAreTheLineItsBracketedFormAndAStampWithinEightyBytes) {
  const std::string stamp = "2024-03-05T14:07:09Z";
  const std::optional<std::string> utc = "2024-03-05T14:07:09+00:00";
  expect_all({
      {"[2024-03-05T14:07:09Z] ...", utc},
      {"ERROR 2024-03-05T14:07:09Z disk ...", utc},
      {"<13>Mar  5 14:07:09 host app: x", "2024-03-05T13:07:09+00:00"},
      {std::string(70, 'x') + stamp, utc},
      {std::string(71, 'x') + stamp, std::nullopt},
      {std::string(90, 'x') + stamp, std::nullopt},
      // A month abbreviation at the start of a word ends the scan there.
      {"Market closed 2024-03-05T14:07:09Z", std::nullopt},
      {"job Done 2024-03-05T14:07:09Z", utc},
  });
}

TEST_F(LogTimestamp, MonthNameStampsAreLocalTime) {
  expect_all({
      {"Jan 5 2024 10:00:00 service started", "2024-01-05T09:00:00+00:00"},
      {"Mar 05, 2024 10:00:00 rest", "2024-03-05T09:00:00+00:00"},
      {"March 5, 2024 10:00:00.5", "2024-03-05T09:00:00.500+00:00"},
      {"December 31, 2023 23:59:59", "2023-12-31T22:59:59+00:00"},
      {"June 5, 2024 10:00:00 x", "2024-06-05T08:00:00+00:00"},
      // The line must start with a capitalised abbreviation; the rest of the
      // name may be in any case.
      {"MarCH 5, 2024 10:00:00", "2024-03-05T09:00:00+00:00"},
      {"MAY 5, 2024 10:00:00", std::nullopt},
      {"Jul  4   2024 08:05:09", "2024-07-04T06:05:09+00:00"},
      // The time is taken as the eight bytes after the year.
      {"Jul 4 2024 8:05:09 x", std::nullopt},
      // The shape passes, no layout reads it, and nothing else applies.
      {"Sept 5, 2024 10:00:00", std::nullopt},
      {"Feb 30 2024 10:00:00", std::nullopt},
      {"Jan 5 2024 10:00:00.", std::nullopt},
      {"Jan 5 2024 10:00", std::nullopt},
      {"Jan 5 20245 10:00:00", std::nullopt},
      {"jan 5 2024 10:00:00", std::nullopt},
      {"January", std::nullopt},
  });
}

TEST_F(LogTimestamp, SyslogStampTakesTheCurrentYear) {
  expect_all({
      {"Mar  5 14:07:09 host app[12]: ...", "2024-03-05T13:07:09+00:00"},
      {"Mar 5, 14:07:09 x", "2024-03-05T13:07:09+00:00"},
      {"Mar 5,, 14:07:09 x", "2024-03-05T13:07:09+00:00"},
      {"Mar +5 14:07:09 x", "2024-03-05T13:07:09+00:00"},
      {"Mar\t5\u00a014:07:09", "2024-03-05T13:07:09+00:00"},
      {"Mar 5 14:07:09.123456 x", "2024-03-05T13:07:09.123456+00:00"},
      {"Feb 29 10:00:00 leap day", "2024-02-29T09:00:00+00:00"},
      // Exactly two days ahead stays in this year; one second more does not.
      {"Jun 17 14:00:00 x", "2024-06-17T12:00:00+00:00"},
      {"Jun 17 14:00:01 x", "2023-06-17T12:00:01+00:00"},
      {"Mar 5x 14:07:09", std::nullopt},
      {"Mar 0 14:07:09", std::nullopt},
      {"Mar + 14:07:09", std::nullopt},
      {"Mar 99999999999 14:07:09", std::nullopt},
      {"Apr 31 14:07:09", std::nullopt},
      {"Mar 5 14:07", std::nullopt},
      {"Mar 5", std::nullopt},
      {"MAR 5 14:07:09", std::nullopt},
  });
}

TEST_F(LogTimestamp, SyslogYearRollsBackAroundNewYear) {
  struct YearCase {
    const char* now;
    const char* line;
    std::optional<std::string> expected;
  };
  const YearCase cases[] = {
      // 1 January 01:00 local: the last evening of December is last year's.
      {"2024-01-01T00:00:00Z", "Dec 31 23:00:00 x", "2023-12-31T22:00:00+00:00"},
      // 1 January 12:00 local: 30 hours ahead keeps this year.
      {"2024-01-01T11:00:00Z", "Jan  2 18:00:00 x", "2024-01-02T17:00:00+00:00"},
      // The local year decides: 31 December 23:30 UTC is already 2025 here.
      {"2024-12-31T23:30:00Z", "Jan  1 00:45:00 x", "2024-12-31T23:45:00+00:00"},
      // 29 February of a year that has none.
      {"2023-06-15T12:00:00Z", "Feb 29 10:00:00 x", std::nullopt},
      // Ahead in 2024 and missing in 2023.
      {"2024-01-01T00:00:00Z", "Feb 29 10:00:00 x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_log_timestamp(c.line, at(c.now), *zone_), c.expected) << c.line << " at " << c.now;
  }
}

TEST_F(LogTimestamp, SlashDatesAreMonthFirstUnlessOnlyDayFirstReads) {
  expect_all({
      {"03/05/2024 14:07:09", "2024-03-05T13:07:09+00:00"},
      {"13/05/2024 14:07:09", "2024-05-13T12:07:09+00:00"},
      {"12/13/2024 14:07:09 x", "2024-12-13T13:07:09+00:00"},
      {"2024/03/05 14:07:09.25 rest", "2024-03-05T13:07:09.250+00:00"},
      {"  03/05/2024 14:07:09  ", "2024-03-05T13:07:09+00:00"},
      // Two-digit years are the years 0-99.
      {"3/5/24 14:07:09", "0024-03-05T13:07:09+00:00"},
      // Only the first 32 bytes count.
      {"03/05/2024               14:07:09", "2024-03-05T13:07:00+00:00"},
      {"03/05/2024", std::nullopt},
      {"31/02/2024 10:00:00", std::nullopt},
      {"03/05/2024 14:07:09x", "2024-03-05T13:07:09+00:00"},
  });
}

// In December the zone is UTC+1.
TEST_F(LogTimestamp, AmOrPmAfterTheTimeMovesOnlyHoursOneToTwelve) {
  expect_all({
      {"2026-12-16 12:05:09 AM x", "2026-12-15T23:05:09+00:00"},
      {"2026-12-16 12:05:09 PM", "2026-12-16T11:05:09+00:00"},
      {"2026-12-16 01:05:09 PM", "2026-12-16T12:05:09+00:00"},
      {"2026-12-16 11:05:09pm", "2026-12-16T22:05:09+00:00"},
      {"2026-12-16T11:05:09.250 Pm, disk full", "2026-12-16T22:05:09.250+00:00"},
      {"2026-12-16 11:05:09 aM", "2026-12-16T10:05:09+00:00"},
      {"2026-12-16 11:05:09 PM: retrying", "2026-12-16T22:05:09+00:00"},
      // Hours a 12-hour clock never shows keep their 24-hour reading.
      {"2026-12-16 13:05:09 PM", "2026-12-16T12:05:09+00:00"},
      {"2026-12-16 00:05:09 AM", "2026-12-15T23:05:09+00:00"},
      // A word that only starts with the letters is no AM/PM.
      {"2026-12-16 11:05:09 PMx", "2026-12-16T10:05:09+00:00"},
      {"2026-12-16 11:05:09 Amsterdam", "2026-12-16T10:05:09+00:00"},
      // A stamp with its own offset is already unambiguous.
      {"2026-12-16T11:05:09Z PM", "2026-12-16T11:05:09+00:00"},
      {"2026-12-16 11:05:09+0100 PM", "2026-12-16T10:05:09+00:00"},

      {"Dec 16, 2026 11:05:09 PM", "2026-12-16T22:05:09+00:00"},
      {"Dec 16, 2026 1:05:09 PM", "2026-12-16T12:05:09+00:00"},
      {"Dec 16 2026 1:05:09.5 am service up", "2026-12-16T00:05:09.500+00:00"},
      {"December 16, 2026 12:00:00 AM", "2026-12-15T23:00:00+00:00"},
      {"Dec 16, 2026 13:05:09 PM", "2026-12-16T12:05:09+00:00"},
      {"Dec 16, 2026 11:05:09 PMx", "2026-12-16T10:05:09+00:00"},
      // A one-digit hour is read only before AM/PM.
      {"Dec 16, 2026 1:05:09 x", std::nullopt},

      {"12/16/2026 11:05:09 PM", "2026-12-16T22:05:09+00:00"},
      {"12/16/2026 12:00:00 AM job", "2026-12-15T23:00:00+00:00"},
      {"16/12/2026 01:05:09 pm", "2026-12-16T12:05:09+00:00"},
      {"12/16/2026 13:05:09 PM", "2026-12-16T12:05:09+00:00"},
      {"12/16/2026 11:05:09 PMx", "2026-12-16T10:05:09+00:00"},

      // A syslog time is followed by the host name, never by AM/PM: the
      // stamp lies ahead of June 2024, so it is from 2023.
      {"Dec 16 11:05:09 pm1 sshd[12]: failed", "2023-12-16T10:05:09+00:00"},
      {"Dec 16 11:05:09 PM app: failed", "2023-12-16T10:05:09+00:00"},
  });
}

// The web interface reads the start of a log line with its own reader; both
// must put the same line at the same instant.
TEST_F(LogTimestamp, TwelveHourClockMatchesTheWebTable) {
  const auto fixture = quorvex_test::read_shared_fixture("log_line_times.json");
  use_zone(fixture.at("posix_zone").get<std::string>().c_str());
  std::vector<Case> cases;
  for (const auto& row : fixture.at("rows")) {
    const auto& utc = row.at("utc");
    cases.push_back({row.at("line").get<std::string>(),
                     utc.is_null() ? std::nullopt : std::optional<std::string>(utc.get<std::string>())});
  }
  ASSERT_FALSE(cases.empty());
  expect_all(cases);
}

TEST_F(LogTimestamp, UtcOrGmtAfterATimeWithoutOffsetPlacesItInUtc) {
  expect_all({
      {"2026-12-16 11:20:00 UTC", "2026-12-16T11:20:00+00:00"},
      {"2026-12-16 11:20:00 UTC disk full", "2026-12-16T11:20:00+00:00"},
      {"2026-12-16 11:20:00GMT", "2026-12-16T11:20:00+00:00"},
      {"2026-12-16T11:20:00.5 GMT, retrying", "2026-12-16T11:20:00.500+00:00"},
      {"2026-12-16 02:05:09 PM UTC", "2026-12-16T14:05:09+00:00"},
      {"2026-12-16 14:05:09 PM UTC", "2026-12-16T14:05:09+00:00"},
      // UTC has no daylight-saving gap.
      {"2024-03-31 02:30:00 UTC", "2024-03-31T02:30:00+00:00"},
      // Other case, another zone, or a longer word: local time as before.
      {"2026-12-16 11:20:00 utc", "2026-12-16T10:20:00+00:00"},
      {"2026-12-16 11:20:00 GMT+0100", "2026-12-16T10:20:00+00:00"},
      {"2026-12-16 11:20:00 UTC-5", "2026-12-16T10:20:00+00:00"},
      {"2026-12-16 11:20:00 UTC1", "2026-12-16T10:20:00+00:00"},
      {"2026-12-16 11:20:00 UTCX", "2026-12-16T10:20:00+00:00"},
      {"2026-12-16T11:20:00+02:00 UTC", "2026-12-16T09:20:00+00:00"},

      {"Dec 16, 2026 11:05:09 PM UTC", "2026-12-16T23:05:09+00:00"},
      {"Dec 16, 2026 1:05:09 PM GMT", "2026-12-16T13:05:09+00:00"},
      {"Dec 16, 2026 11:05:09 UTC worker stopped", "2026-12-16T11:05:09+00:00"},
      {"Dec 16, 2026 11:05:09 utc", "2026-12-16T10:05:09+00:00"},

      {"12/16/2026 11:05:09 UTC", "2026-12-16T11:05:09+00:00"},
      {"12/16/2026 11:05:09 pm UTC x", "2026-12-16T23:05:09+00:00"},
      {"12/16/2026 11:05:09 GMT+0100", "2026-12-16T10:05:09+00:00"},

      {"Dec 16 11:05:09 UTC sshd[12]: failed", "2023-12-16T10:05:09+00:00"},
  });
}

TEST_F(LogTimestamp, LocalTimesSkippedOrRepeatedByDaylightSavingAreRefused) {
  expect_all({
      {"2024-03-31 01:59:59", "2024-03-31T00:59:59+00:00"},
      {"2024-03-31 02:30:00", std::nullopt},
      {"2024-03-31 03:00:00", "2024-03-31T01:00:00+00:00"},
      {"2024-10-27 01:59:59", "2024-10-26T23:59:59+00:00"},
      {"2024-10-27T02:30:00.5", std::nullopt},
      {"2024-10-27 03:00:00", "2024-10-27T02:00:00+00:00"},
      {"Mar 31, 2024 02:30:00", std::nullopt},
      {"Oct 27 2024 02:00:00", std::nullopt},
      {"03/31/2024 02:30:00", std::nullopt},
      {"10/27/2024 02:59:59", std::nullopt},
      {"Mar 31 02:30:00 x", std::nullopt},
  });
  EXPECT_EQ(parse_log_timestamp("Oct 27 02:30:00 x", at("2024-11-01T00:00:00Z"), *zone_), std::nullopt);
  EXPECT_EQ(parse_log_timestamp("Oct 27 03:30:00 x", at("2024-11-01T00:00:00Z"), *zone_), "2024-10-27T02:30:00+00:00");
}

TEST_F(LogTimestamp, LeapSecondIsWrittenAsSecondSixty) {
  expect_all({
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500+00:00"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60+00:00"},
      {"2017-01-01 00:59:60.25", "2016-12-31T23:59:60.250+00:00"},
      {"2016-12-31T23:59:61Z", std::nullopt},
  });
}

TEST_F(LogTimestamp, InstantsOutsideYearsOneToNineThousandNineHundredNinetyNineAreAbsent) {
  expect_all({
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00+00:00"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
      {"0000-12-31T23:59:59Z", std::nullopt},
      {"0001-01-01T00:30:00+01:00", std::nullopt},
      {"9999-12-31T23:30:00-01:00", std::nullopt},
      {"0001-01-01 00:30:00", std::nullopt},
  });
}

TEST_F(LogTimestamp, BlankLinesAndLeadingUnicodeWhiteSpace) {
  expect_all({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t\u3000\u00a0", std::nullopt},
      {"\u2003 \t2024-03-05T14:07:09Z", "2024-03-05T14:07:09+00:00"},
      {"no time here at all", std::nullopt},
      {"[", std::nullopt},
  });
}

TEST_F(LogTimestamp, MultiByteCharactersNearWindowEdgesNeverBreakTheScan) {
  const std::string stamp = "2024-03-05T14:07:09Z";
  const std::optional<std::string> utc = "2024-03-05T14:07:09+00:00";
  std::string accents;
  for (int i = 0; i < 35; ++i) accents += "\u00e9";  // 70 bytes
  std::string straddling_80 = std::string(79, 'x') + "\u20ac" + stamp;
  std::string straddling_48 = "March 5, 2024 10:00:00.5 " + std::string(22, 'x') + "\u00e9";
  std::string straddling_32 = "03/05/2024 14:07:09 " + std::string(11, 'x') + "\u00e9 tail";
  expect_all({
      {"\u00dcberlastung caf\u00e9: " + stamp, utc},
      {accents + stamp, utc},
      {"x" + accents + stamp, std::nullopt},
      {straddling_80, std::nullopt},
      {straddling_48, "2024-03-05T09:00:00.500+00:00"},
      {straddling_32, "2024-03-05T13:07:09+00:00"},
      // The ISO cut at byte 19 would split the character: not a stamp.
      {"2024-03-05T14:07:0\u00e9", std::nullopt},
      {"2024-03-05T14:07:09\u00e9", "2024-03-05T13:07:09+00:00"},
      // The month-name cut after the time would split the character.
      {"Jan 5 2024 10:00:0\u00e9", std::nullopt},
      {"\u00e9\u00e9\u00e9", std::nullopt},
  });
}

TEST_F(LogTimestamp, PublicFunctionFollowsTheZoneInTz) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(parse_log_timestamp("2024-03-05 14:07:09"), "2024-03-05T14:07:09+00:00");
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  EXPECT_EQ(parse_log_timestamp("2024-03-05 14:07:09"), "2024-03-05T19:07:09+00:00");
  EXPECT_EQ(parse_log_timestamp("2024-03-05T14:07:09Z"), "2024-03-05T14:07:09+00:00");
}

TEST_F(LogTimestamp, SouthernRulesRefuseTheirOwnGapAndRepeat) {
  // UTC+10, summer time from the first Sunday of October to the first Sunday
  // of April 03:00.
  use_zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
  expect_all({
      {"2024-01-10 12:00:00", "2024-01-10T01:00:00+00:00"},
      {"2024-07-10 12:00:00", "2024-07-10T02:00:00+00:00"},
      {"2024-04-07 02:30:00", std::nullopt},
      {"2024-10-06 02:30:00", std::nullopt},
  });
}

}  // namespace
}  // namespace quorvex_lib::collectors::filelog
