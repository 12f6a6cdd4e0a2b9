#include "store/database_file.hpp"

#include "core/files.hpp"

#include <fmt/format.h>

namespace quorvex_lib::store {

Result<std::filesystem::path> claim_database_file(const std::filesystem::path& path) {
  const std::filesystem::path folder = TRY(files::resolved_path(path.parent_path()));
  const std::filesystem::path file = folder / path.filename();
  if (TRY(files::own_regular_file_exists(file))) return file;
  if (TRY(files::create_empty_private_file(file))) return file;
  // Another program made it a moment ago; what it made is checked as any
  // file found there.
  if (!TRY(files::own_regular_file_exists(file))) {
    return fail(fmt::format("open {}: removed by another program while opening", file.string()));
  }
  return file;
}

}  // namespace quorvex_lib::store
