// The web interface's files, compiled into the program compressed with
// Brotli (tools/embed_page writes the table at build time); nothing is
// read from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::shell::qt {

struct PageFile {
  std::string bytes;              // decompressed anew for every request
  std::string_view content_type;  // from the file name's extension
};

// The entry page every unknown path falls back to.
inline constexpr std::string_view entry_page_path = "/index.html";

// Serves one request of the page. `request_path` is the URL's path as it
// arrives, still percent-encoded and possibly followed by a query or a
// fragment (both ignored). "", "/" and every path that names no embedded file
// give the entry page, so a view name reloads the page and no path can leave
// the table. Absent only if an embedded file does not decompress.
std::optional<PageFile> find_page_file(std::string_view request_path);

// Every embedded path, sorted ("/index.html", "/assets/...").
std::vector<std::string_view> page_file_paths();

namespace detail {

struct StoredPageFile {
  std::string_view path;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;
};

// Written by the generator, sorted by path.
extern const std::span<const StoredPageFile> stored_page_files;

}  // namespace detail
}  // namespace quorvex_lib::shell::qt
