/*
 * Runs tables of log lines and paths through the classifier. One group of tests decides whether a
 * line is concerning: a telling word must be present and no benign phrase may veto it. The other
 * follows a line to its identity: normalizing replaces the variable parts with placeholders,
 * hashing shortens the result, and the fingerprint joins that hash to the kind of log and, outside
 * CBS logs, the file's short name.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "collectors/filelog/classify.hpp"

namespace filelog = quorvex_lib::collectors::filelog;

namespace {

// Also used for the CBS paths, where `line` is a path and `concerning` tells whether it names a
// CBS log.
struct LineCase {
  std::string_view line;
  bool concerning;
};

TEST(FileLogClassify, ConcerningLines) {
  // Near misses sit beside the hits. `level=info error` is concerning at the start of a line
  // because the benign phrase begins with a space; after `ts=1` it vetoes. Likewise `ignore `
  // needs its trailing space, so `ignore: error` passes. A code such as 0x8004 counts only
  // together with a word like `hresult` or `failed`. The literal with `error` between two accented
  // letters is split because a hex escape would otherwise swallow the `e`.
  constexpr LineCase kCases[] = {
      {"Error: disk full", true},
      {"error_code=5", true},
      {"ERR: socket closed", true},
      {"stderr closed", false},
      {"errno 5", false},
      {"FATAL exception in main", true},
      {"kernel: CRITICAL temperature", true},
      {"Fatal error after 3 retries, recovered", false},
      {"Traceback (most recent call last)", false},
      {"debugger crashed with error", false},
      {"Level=Error in worker", true},
      {"level=info error", true},
      {"ts=1 level=info error", false},
      {"msg=x level:error", true},
      {"{\"level\":\"error\",\"msg\":\"x\"}", true},
      {"[ERROR] worker stopped", true},
      {"Update returned 0x8004 hresult", true},
      {"0X80070005 access FAILED", true},
      {"code 0x8004", false},
      {"data corrupted", false},
      {"index corrupt: rebuilding", true},
      {"possible CORRUPTION detected", true},
      {"errors: 0 in 5 files", false},
      {"copy completed without error", false},
      {"error free run", false},
      {"task ended successfully despite error", false},
      {"ignore error for now", false},
      {"ignore: error", true},
      {"warning: deprecated API, error next release", false},
      {"\xC3\xA9rror", false},
      {"\xC3\xA9"
       "error\xC3\xA9",
       true},
      {"user interrupted", false},
      {"errors everywhere", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(filelog::is_concerning_line(c.line), c.concerning) << "line: " << c.line;
  }
}

// The fast path looks at sixteen bytes at a time; a word must be found
// wherever it starts and ends relative to those blocks.
TEST(FileLogClassify, WordsAreFoundAtEveryOffset) {
  constexpr LineCase kWords[] = {
      {"ERR", true},          {"Fatal", true},   {"CRITICAL", true},  {"corrupt", true},
      {"0X800 failed", true}, {"stderr", false}, {"fatality", false}, {"0x80 failed", false},
  };
  // Offsets 0 to 39 start the word everywhere in the first two blocks and in half of the third. At
  // offset 14, `ERR` takes bytes 14 to 16 and so crosses the first boundary. Dots and semicolons
  // are not part of a word, so the padding must not change the answer.
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (const auto& word : kWords) {
      const std::string line = std::string(offset, '.') + std::string(word.line);
      EXPECT_EQ(filelog::is_concerning_line(line), word.concerning) << offset << ": " << line;
      // With text after it, the word no longer ends the line, so its end is also tested inside a
      // block.
      EXPECT_EQ(filelog::is_concerning_line(line + std::string(offset, ';')), word.concerning)
          << offset << ": " << line;
    }
  }
}

TEST(FileLogClassify, EveryBenignPhraseVetoes) {
  constexpr std::string_view kPhrases[] = {
      "no error",     "without error", "error-free",   "error free",
      "error code 0", "errorcode=0",   "errorcode: 0", "errors: 0",
      "errors=0",     "0 errors",      "successfully", "success:",
      "recovered",    "failover",      "ignoring",     "ignore ",
      "debug",        "trace",         "verbose",      "info -",
      " level=info",  " level=debug",  " level=trace", "[info]",
      "[debug]",      "[trace]",       "[verbose]",    "warning: deprecated",
  };
  for (const auto phrase : kPhrases) {
    const std::string line = "FATAL x " + std::string(phrase) + " y";
    EXPECT_FALSE(filelog::is_concerning_line(line)) << "phrase: " << phrase;
  }
  // The same line without a phrase is concerning, which shows that each phrase above did the
  // vetoing.
  EXPECT_TRUE(filelog::is_concerning_line("FATAL x y"));
}

TEST(FileLogClassify, LevelTokenIsWholeWord) {
  struct Case {
    std::string_view lower;
    std::string_view token;
    bool found;
  };
  // A letter or digit beside the token spoils the match; an underscore, punctuation or a byte
  // outside ASCII does not. A spoiled match must not end the search: in `errors then err` the
  // second occurrence counts.
  constexpr Case kCases[] = {
      {"err", "err", true},
      {"errors then err", "err", true},
      {"stderr", "err", false},
      {"err_x", "err", true},
      {"x-err.", "err", true},
      {"err1", "err", false},
      {"1err", "err", false},
      {"\xC3\xA9"
       "err\xC3\xA9",
       "err", true},
      {"corrupted corrupt", "corrupt", true},
      {"corrupted", "corrupt", false},
      {"", "err", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(filelog::has_level_token(c.lower, c.token), c.found) << c.lower << " / " << c.token;
  }
}

TEST(FileLogClassify, Normalization) {
  struct Case {
    std::string_view line;
    std::string_view normalized;
  };
  // Text is lowered, so upper-case placeholders stand apart from it. A month's three letters at
  // the start of a word take the letters after them, hence `decoder` becomes MON, but a digit
  // stops them: `may5` gives MONNUM. Hex needs two digits after `0x`, so `0x1` falls apart into
  // NUMxNUM. A bracket without its partner is merely dropped. A vertical tab is removed rather
  // than treated as a blank.
  constexpr Case kCases[] = {
      {"Jan 12 10:22:33 host app[123]: Error 0x8004", "MON NUM NUM host appID error HEX"},
      {"fetch failed for https://example.test/a?b=1 retry", "fetch failed for URL retry"},
      {"see http://x.test/\tnow", "see URL now"},
      {"0x1 build 2.0.1", "NUMxNUM build NUM"},
      {"[unclosed bracket 7", "unclosed bracket NUM"},
      {"a [x] b [y", "a ID b y"},
      {"january decoder mayday may5", "MON MON MON MONNUM"},
      {"xjan ajan", "xjan ajan"},
      {"  many   blanks\t\there  ", "many blanks here"},
      {"a-b_c.d", "abcd"},
      {"caf\xC3\xA9 \xFF bar", "caf bar"},
      {"tab\vvt", "tabvt"},
      {"0xZZ 0xab 0xABcd", "NUMxzz HEX HEX"},
      {"ja", "ja"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(filelog::normalize_message_for_hash(c.line), c.normalized) << "line: " << c.line;
  }
}

TEST(FileLogClassify, VariablePartsShareOneHash) {
  struct Pair {
    std::string_view a;
    std::string_view b;
  };
  constexpr Pair kPairs[] = {
      {"2024-01-02T03:04:05Z worker error", "2025-12-31T23:59:59Z worker error"},
      {"app[123]: Error", "app[98765]: Error"},
      {"failed with 0x80070005", "failed with 0x8000ffff"},
      {"GET https://a.test/x failed", "GET http://b.test/y?z failed"},
      {"Mar 3 disk error", "Dec 24 disk error"},
  };
  // For example, `Mar 3 disk error` and `Dec 24 disk error` both become `MON NUM disk error`
  // before hashing.
  for (const auto& p : kPairs) {
    EXPECT_EQ(filelog::hash_normalized(filelog::normalize_message_for_hash(p.a)),
              filelog::hash_normalized(filelog::normalize_message_for_hash(p.b)))
        << p.a << " / " << p.b;
  }
  // One letter more in the fixed text must still separate two messages.
  EXPECT_NE(filelog::hash_normalized("disk error"), filelog::hash_normalized("disk errors"));
}

// Sixteen hex digits are kept, the first 8 of the digest's 32 bytes. Fixed digests catch a change
// of algorithm or length, which comparing two hashes with each other would miss.
TEST(FileLogClassify, HashIsTruncatedSha256) {
  // Digests from a separate SHA-256 tool.
  EXPECT_EQ(filelog::hash_normalized("MON NUM NUM host appID error HEX"), "58aabf1fe4ca4222");
  EXPECT_EQ(filelog::hash_normalized(""), "e3b0c44298fc1c14");
}

TEST(FileLogClassify, CbsLogPaths) {
  // The name must be the whole last part of the path, after a slash of either kind; letter case is
  // ignored.
  constexpr LineCase kCases[] = {
      {"/Users/a/Logs/CBS/CBS.log", true},
      {"C:\\Windows\\Logs\\CBS\\CBS.log", true},
      {"/x/cbs.LOG", true},
      {"cbs.log", false},
      {"/x/mycbs.log", false},
      {"/x/cbs.log.0", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(filelog::is_cbs_log_path(c.line), c.concerning) << c.line;
  }
}

TEST(FileLogClassify, ShortNames) {
  struct Case {
    std::string_view path;
    std::string_view name;
  };
  // A trailing slash or `.` is skipped to reach the last real name. Where the path ends in `..` or
  // is only the root, there is no such name and the path comes back whole. A byte that is not
  // valid UTF-8 becomes the replacement character, EF BF BD.
  constexpr Case kCases[] = {
      {"/var/log/system.log", "system.log"},
      {"/var/log/", "log"},
      {"relative.log", "relative.log"},
      {"a//b.log", "b.log"},
      {"/a/b/.", "b"},
      {"/", "/"},
      {"..", ".."},
      {"/a/..", "/a/.."},
      {"", ""},
      {"/x/bad\xFFname.log", "bad\xEF\xBF\xBDname.log"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(filelog::short_name(c.path), c.name) << c.path;
  }
}

TEST(FileLogClassify, FingerprintForms) {
  // The 5 becomes NUM, so `disk error 7` below shares this hash.
  const std::string hash = filelog::hash_normalized(filelog::normalize_message_for_hash("disk error 5"));
  EXPECT_EQ(filelog::line_fingerprint("disk error 5", "/var/log/system.log"), "log:file:system.log:" + hash);
  // The folder is not part of the fingerprint: files of one name in different places share it.
  EXPECT_EQ(filelog::line_fingerprint("disk error 7", "/other/place/system.log"), "log:file:system.log:" + hash);
  EXPECT_EQ(filelog::line_fingerprint("disk error 5", "/Logs/CBS/CBS.log"), "log:cbs:" + hash);
  // This overload takes the CBS decision and the short name ready made and gives the same form.
  EXPECT_EQ(filelog::line_fingerprint("disk error 5", false, "x.log"), "log:file:x.log:" + hash);
}

}  // namespace
