// Direct SQL on a database file, beside the code under test: to read rows
// back exactly as stored, to build old or damaged databases by hand, and to
// add triggers that make writes fail.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_test {

class SqlProbe {
 public:
  explicit SqlProbe(const std::filesystem::path& path);
  ~SqlProbe();
  SqlProbe(const SqlProbe&) = delete;
  SqlProbe& operator=(const SqlProbe&) = delete;

  // Runs statements; a failure fails the current test.
  void exec(const std::string& sql);
  // Every row of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql);
  // The first column of the first row ("" when there is no row).
  std::string text(const std::string& sql);
  std::int64_t integer(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// How often `text` occurs in the bytes of the database file `database` and
// of its -wal and -shm files, read as files (no connection is opened).
std::size_t copies_in_database_files(const std::filesystem::path& database, std::string_view text);

}  // namespace quorvex_test
