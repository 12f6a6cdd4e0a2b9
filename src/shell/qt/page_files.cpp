/*
 * Serves the page's files from a table of Brotli-compressed entries built into the program. A
 * request path loses its query and fragment, is percent-decoded and looked up by binary search; a
 * path not in the table falls back to the entry page. The entry found is then decompressed anew
 * for each request and returned with a content type chosen by its extension.
 */
#include "shell/qt/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex_lib::shell::qt {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> content_types{{
    {".html", "text/html;charset=utf-8"},
    {".js", "text/javascript;charset=utf-8"},
    {".css", "text/css;charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".txt", "text/plain;charset=utf-8"},
}};
constexpr std::string_view unknown_content_type = "application/octet-stream";

std::string_view content_type_of(std::string_view path) {
  // The whole ending is compared, case included, so "app.json" does not match ".js" and the order
  // of the table does not matter.
  for (const auto& [extension, type] : content_types) {
    if (path.ends_with(extension)) return type;
  }
  return unknown_content_type;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2D" becomes "-"; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound needs both digits inside the text: "%2" at the end stays as it is. In "%2D" the
    // digits give 2 * 16 + 13 = 45, which is "-". Decoded text is not read again, so "%252D" ends
    // as "%2D".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

const detail::StoredPageFile* stored_file(std::string_view path) {
  // The search relies on the table being sorted by path in byte order; an entry out of place could
  // be missed.
  const auto files = detail::stored_page_files;
  const auto found = std::lower_bound(files.begin(), files.end(), path,
                                      [](const detail::StoredPageFile& f, std::string_view p) { return f.path < p; });
  // The search yields the first path not less than the wanted one, which may be a different file.
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::string> decompressed(const detail::StoredPageFile& file) {
  std::string bytes(file.size, '\0');
  std::size_t size = bytes.size();
  // Brotli replaces `size` with the number of bytes it wrote, so output shorter than the recorded
  // size is refused too.
  if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<PageFile> find_page_file(std::string_view request_path) {
  // Cut before decoding, so an encoded "%3F" stays part of the path.
  const std::size_t end = request_path.find_first_of("?#");
  const std::string path = percent_decoded(request_path.substr(0, end));
  const detail::StoredPageFile* file = stored_file(path);
  if (file == nullptr) file = stored_file(entry_page_path);
  if (file == nullptr) return std::nullopt;
  auto bytes = decompressed(*file);
  if (!bytes) return std::nullopt;
  return PageFile{std::move(*bytes), content_type_of(file->path)};
}

std::vector<std::string_view> page_file_paths() {
  std::vector<std::string_view> paths;
  for (const auto& file : detail::stored_page_files) paths.push_back(file.path);
  return paths;
}

}  // namespace quorvex_lib::shell::qt
