// Pieces shared by the store's source files.
#pragma once

#include "core/error.hpp"
#include "models/records.hpp"
#include "models/settings.hpp"
#include "store/recommendations.hpp"
#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::store {

inline constexpr std::string_view kLogTarget = "quorvex_lib::store";

// Why a removed Gemini key's old pages are still in the files, and until
// when.
inline constexpr std::string_view kWalPurgeDeferred =
    "another connection is using the database: the removed Gemini key's old pages stay in quorvex.db or its "
    "write-ahead log until that use has ended and the purge is finished";
inline constexpr std::string_view kWalPurgeLeftToOthers =
    "another program is still using the database: the removed Gemini key's old pages stay in quorvex.db or its "
    "write-ahead log until that use has ended and a program that has the database open finishes the purge (the "
    "desktop program or a watch after its next scan, any other command when it ends)";

namespace detail {

// The settings row's text read as a record (strict reader: required keys,
// no duplicates).
Result<models::AppSettings> parse_settings(std::string_view text);

// The issue columns every issue query selects, in this order.
#define QUORVEX_ISSUE_COLUMNS                                                                               \
  "id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, last_seen, "          \
  "acknowledged, recommendations_json, evidence, source, COALESCE(triage_status, 'none'), triage_summary, " \
  "triaged_at, triage_cost_usd, triage_detail"

// Whether a row of QUORVEX_ISSUE_COLUMNS reads as an Issue: the error
// reading it gives, at its first column of the wrong storage class.
Result<void> check_issue_row(const Statement& row);
// One row of QUORVEX_ISSUE_COLUMNS as an Issue; a row whose required text
// cannot be read fails.
Result<models::Issue> issue_from_row(const Statement& row);
// The same into an existing record, whose texts are refilled in place: a
// record read over and over stops needing new memory.
Result<void> read_issue_row(const Statement& row, models::Issue& issue);
// The same for a row check_issue_row accepted, as a second read of one
// snapshot's row is.
void read_checked_issue_row(const Statement& row, models::Issue& issue);

// Column readers that fail the row with a clear error when the stored value
// has another storage class than the column's type.
Result<std::string> required_text(const Statement& row, int column);
Result<std::int64_t> required_integer(const Statement& row, int column);
// NULL is absent; any other storage class than text fails the row.
Result<std::optional<std::string>> optional_text(const Statement& row, int column);
// An integer column read as 0..max.
Result<std::uint64_t> unsigned_integer(const Statement& row, int column, std::uint64_t max);
// A count as SQLite stores it: signed, so the top half is cut to its maximum.
std::int64_t stored_count(std::uint64_t count);

}  // namespace detail
}  // namespace quorvex_lib::store
