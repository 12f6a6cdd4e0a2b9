/*
 * Runs hand-written SQL over a connection of its own and turns failures into test failures rather
 * than exceptions. The single-value readers are built on rows, so they share its text conversion.
 * The byte search at the end bypasses SQLite and looks at the raw files.
 */
#include "support/sql_probe.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace quorvex_test {

SqlProbe::SqlProbe(const std::filesystem::path& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open " << path << ": " << sqlite3_errmsg(db_);
  // Waits up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 5000);
}

// SQLite normally hands out a handle even when opening fails, so it is closed in that case too.
SqlProbe::~SqlProbe() { sqlite3_close_v2(db_); }

void SqlProbe::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (message != nullptr ? message : "?") << "\n" << sql;
  }
  sqlite3_free(message);
}

std::vector<std::vector<std::string>> SqlProbe::rows(const std::string& sql) {
  std::vector<std::vector<std::string>> result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << sqlite3_errmsg(db_) << "\n" << sql;
    return result;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // A stored string NULL looks the same as an SQL NULL here.
      row.emplace_back(value != nullptr ? value : "NULL");
    }
    result.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return result;
}

std::string SqlProbe::text(const std::string& sql) {
  const auto all = rows(sql);
  return all.empty() || all.front().empty() ? std::string() : all.front().front();
}

// No row gives 0; text that does not start with a number, such as the NULL marker, makes stoll
// throw.
std::int64_t SqlProbe::integer(const std::string& sql) { return std::stoll(text(sql).empty() ? "0" : text(sql)); }

std::size_t copies_in_database_files(const std::filesystem::path& database, std::string_view text) {
  std::size_t copies = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string bytes = read_text(database.string() + suffix);
    // Moving on by one byte counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++copies;
  }
  return copies;
}

}  // namespace quorvex_test
