/*
 * Appends bytes unchanged to logs in the fixture folder, so repeated calls grow one file, and
 * takes the data directory from the store itself.
 */
#include "support/scan_fixture.hpp"

#include "store/store.hpp"

#include <fstream>

namespace quorvex_test {

std::filesystem::path ScanTest::append_log(std::string_view name, std::string_view text) {
  const std::filesystem::path path = logs_.path() / name;
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

std::filesystem::path ScanTest::data_dir() const { return quorvex_lib::store::Store::data_dir(); }

}  // namespace quorvex_test
