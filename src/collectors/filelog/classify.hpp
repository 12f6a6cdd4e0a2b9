// Which log lines are worth an issue, and the stable fingerprint of such a
// line: the same message seen again with other times, ids, numbers or
// addresses in it maps to the same fingerprint. Pure functions of the line
// text and the file path.
#pragma once

#include <string>
#include <string_view>

namespace quorvex_lib::collectors::filelog {

// True for a line that reads like an error, a fatal or critical condition,
// corruption or a failing status code, unless a benign phrase ("no error",
// "recovered", "debug", ...) vetoes it. `line` has no line end.
bool is_concerning_line(std::string_view line);

// Whole-word search in an ASCII-lower-cased line: some occurrence of `token`
// has no ASCII letter or digit right before or right after it.
bool has_level_token(std::string_view lower_line, std::string_view token);

// The line with its variable parts replaced by markers (HEX, ID, NUM, URL,
// MON), reduced to ASCII letters, digits and single blanks.
std::string normalize_message_for_hash(std::string_view line);

// The first 8 bytes of the SHA-256 digest of `normalized`, as 16 lower-case
// hex digits.
std::string hash_normalized(std::string_view normalized);

// True for a path (either slash) whose name is "cbs.log" in some folder,
// ASCII case ignored.
bool is_cbs_log_path(std::string_view path);

// The final component of `path` (invalid UTF-8 as U+FFFD); the whole path when
// it has none ("/", "..").
std::string short_name(std::string_view path);

// The fingerprint of a concerning line read from `path`: "log:cbs:H" for a
// CBS log, else "log:file:SHORT_NAME:H".
std::string line_fingerprint(std::string_view line, std::string_view path);
// The same with the per-file parts computed once by the caller.
std::string line_fingerprint(std::string_view line, bool cbs_log, std::string_view short_name);
// The fingerprint for an already computed hash.
std::string fingerprint_for_hash(std::string_view hash, bool cbs_log, std::string_view short_name);

}  // namespace quorvex_lib::collectors::filelog
