// The direct JSON writer against the library's own pretty dump of the same
// values: the bytes must be the same for every value a record can hold.
#include "core/json_writer.hpp"
#include "core/json.hpp"
#include "models/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvex_lib::json {
namespace {

// Texts with every kind of byte a stored record may carry.
const std::vector<std::string> kTexts = {
    "",
    "plain text",
    "quote \" backslash \\ slash /",
    "controls \b\f\n\r\t \x01\x1f \x1b[31mred\x7f",
    std::string("nul \0 inside", 12),
    "unicode \xC2\xB7 \xE2\x80\x94 \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBB\xBF",
    "c1 \xC2\x85 \xC2\x9B nbsp \xC2\xA0",
    "invalid \xFF byte",
    "cut \xE2\x80",
    "overlong \xC0\xAF and \xE0\x80\xAF",
    "surrogate \xED\xA0\x80 encoded",
    "above the range \xF4\x90\x80\x80",
    "\x80 leading continuation",
};

// Includes the smallest subnormal, the largest finite value and the values JSON has no number for.
// The order matters to varied_issues, which takes its costs from the odd indexes 1 to 11: -0.0 at
// 1, 1e21 at 7 and the largest double at 11.
const std::vector<double> kDoubles = {0.0,
                                      -0.0,
                                      0.1,
                                      1.0,
                                      2.5,
                                      1e-7,
                                      123456789.0,
                                      1e21,
                                      1e-300,
                                      0.30000000000000004,
                                      5e-324,
                                      1.7976931348623157e308,
                                      -42.125,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};

// Floats need their own list because their shortest digits differ from those of the widened
// double: 0.1f widened is 0.10000000149011612. 16777217 is 2^24 + 1, which a float cannot hold, so
// it becomes 16777216.
const std::vector<float> kFloats = {0.0f,
                                    -0.0f,
                                    0.1f,
                                    1.0f,
                                    33.3f,
                                    99.99f,
                                    1e-7f,
                                    16777217.0f,
                                    3.4028235e38f,
                                    1e-45f,
                                    0.2f,
                                    100.0f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity()};

// Each value gets an empty string and a fresh writer, so nothing from an earlier value, such as a
// separator, can affect the bytes compared.
TEST(JsonWriter, ScalarsAreWrittenAsTheLibraryDumpsThem) {
  for (const auto& text : kTexts) {
    std::string out;
    PrettyWriter(out).string(text);
    // PrintToString escapes control and non-ASCII bytes, so a failure stays readable for texts
    // that hold a NUL or broken UTF-8.
    EXPECT_EQ(out, dump_pretty(Json(text))) << testing::PrintToString(text);
  }
  for (const double value : kDoubles) {
    std::string out;
    PrettyWriter(out).f64(value);
    // Comparing the written text rather than the number lets NaN be checked, which is unequal to
    // itself, and tells -0.0 from 0.0.
    EXPECT_EQ(out, dump_pretty(f64(value))) << value;
  }
  for (const float value : kFloats) {
    std::string out;
    PrettyWriter(out).f32(value);
    EXPECT_EQ(out, dump_pretty(f32(value))) << value;
  }
  // The exact types matter: they send the value to the unsigned form of number here and the signed
  // one below. The maximum, 18446744073709551615, would not fit a signed integer.
  for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::numeric_limits<std::uint64_t>::max()}) {
    std::string out;
    PrettyWriter(out).number(value);
    EXPECT_EQ(out, dump_pretty(Json(value)));
  }
  for (const std::int64_t value : {std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    std::string out;
    PrettyWriter(out).number(value);
    EXPECT_EQ(out, dump_pretty(Json(value)));
  }
}

TEST(JsonWriter, NestingIsIndentedAsThePrettyDump) {
  // The same tree is built twice, first as a document and then through writer calls. The calls
  // must follow the order of the keys here, since the results are compared byte for byte.
  Json tree = Json::object();
  tree["empty_object"] = Json::object();
  tree["empty_array"] = Json::array();
  tree["texts"] = kTexts;
  tree["nested"] = Json::array({Json::object(), Json::array({nullptr, true, false}), f32(0.1f)});
  tree["null"] = nullptr;

  std::string out;
  // One writer serves the whole tree. No call below asks for a comma, a line break or an indent;
  // the writer has to work them out from the sequence of begin, key, value and end calls, so each
  // begin needs its matching end.
  PrettyWriter writer(out);
  writer.begin_object();
  writer.key("empty_object");
  writer.begin_object();
  writer.end_object();
  writer.key("empty_array");
  // Writes a whole array in one call. The empty list must give the same bytes as the library's
  // empty array, just as the object opened and closed at once above must match its empty object.
  writer.strings({});
  writer.key("texts");
  writer.strings(kTexts);
  writer.key("nested");
  writer.begin_array();
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.null();
  writer.boolean(true);
  writer.boolean(false);
  writer.end_array();
  writer.optional_f32(0.1f);
  writer.end_array();
  writer.key("null");
  // An absent optional after a key must still produce a value: the tree holds null here, so the
  // member is not left out.
  writer.optional_string(std::nullopt);
  writer.end_object();
  EXPECT_EQ(out, dump_pretty(tree));
}

// Every field form of an issue: absent optionals, unicode, control bytes,
// invalid UTF-8 and the float edge cases of the triage cost.
std::vector<models::Issue> varied_issues() {
  std::vector<models::Issue> issues;
  // One issue for each of the 13 texts. The optional fields depend on the index modulo 2, 3 and 4,
  // a pattern that repeats after 12, so each combination it can produce occurs at least once.
  for (std::size_t index = 0; index < kTexts.size(); ++index) {
    models::Issue issue;
    issue.id = "id-" + std::to_string(index);
    issue.fingerprint = kTexts[index];
    // The offsets put different texts in the fields of one issue, so swapped fields would show.
    // The remainder wraps round at the end: issue 12 takes text 0 as its title and text 1 as its
    // summary.
    issue.title = kTexts[(index + 1) % kTexts.size()];
    issue.summary = kTexts[(index + 2) % kTexts.size()];
    // The remainders keep the casts to 0 to 2 for the severity and 0 to 6 for the category, and 13
    // issues reach each of those values.
    issue.severity = static_cast<models::Severity>(index % 3);
    issue.category = static_cast<models::Category>(index % 7);
    issue.occurrence_count = index * 1000003;
    issue.first_seen = "2026-12-01T10:00:00+00:00";
    issue.last_seen = "2026-12-01T10:00:00.5+00:00";
    issue.acknowledged = index % 2 == 0;
    // Copies the first 0 to 3 texts, so issues 0, 4, 8 and 12 have an empty list.
    issue.recommendations.assign(kTexts.begin(), kTexts.begin() + static_cast<std::ptrdiff_t>(index % 4));
    if (index % 3 != 0) issue.evidence = kTexts[(index + 3) % kTexts.size()];
    issue.source = "filelog:/var/log/" + kTexts[index];
    issue.triage_status = index % 2 == 0 ? "none" : "assessed";
    if (index % 2 == 1) issue.triage_summary = kTexts[(index + 4) % kTexts.size()];
    if (index % 4 == 1) issue.triage_detail = kTexts[(index + 5) % kTexts.size()];
    if (index % 3 == 1) issue.triaged_at = "2026-12-01T11:00:00+00:00";
    if (index % 2 == 1) issue.triage_cost_usd = kDoubles[index % kDoubles.size()];
    issues.push_back(std::move(issue));
  }
  return issues;
}

TEST(JsonWriter, IssuesAreWrittenAsTheirJsonRecords) {
  const auto issues = varied_issues();
  std::string out;
  PrettyWriter writer(out);
  writer.begin_array();
  // Each issue is written as one element of the array opened above, so the nested indentation and
  // the separators between records are checked as well.
  for (const auto& issue : issues) models::write_json(writer, issue);
  writer.end_array();
  EXPECT_EQ(out, dump_pretty(array_of(issues)));
}

}  // namespace
}  // namespace quorvex_lib::json
