// Build-time generator: compresses every file below a folder with Brotli and
// writes a C++ source holding them as the desktop program's page file table,
// sorted by path ("/" plus the path relative to the folder).
//
//   embed_page DIST_DIR OUTPUT.cpp
//
// The output is rewritten only when its text changes, so an unchanged web
// build never recompiles the program.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;
  std::string compressed;
  std::size_t size = 0;
};

bool read_whole(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::string& bytes, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 64;  // the bound is 0 only on overflow or for tiny inputs
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// The path as a C++ string literal; only printable ASCII stays as it is.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

std::string source_text(const std::vector<Entry>& entries, const fs::path& dist) {
  std::ostringstream out;
  out << "// Generated from " << dist.generic_string() << " by tools/embed_page; do not edit.\n"
      << "#include \"shell/qt/page_files.hpp\"\n\n"
      << "namespace quorvex_lib::shell::qt::detail {\nnamespace {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr std::uint8_t file_" << i << "[] = {";
    const std::string& bytes = entries[i].compressed;
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      if (b % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ",";
    }
    out << "\n};\n";
  }
  out << "constexpr StoredPageFile files[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "    {" << literal(entries[i].path) << ", {file_" << i << ", sizeof file_" << i << "}, " << entries[i].size
        << "},\n";
  }
  out << "};\n}  // namespace\n\nconst std::span<const StoredPageFile> stored_page_files{files};\n\n"
      << "}  // namespace quorvex_lib::shell::qt::detail\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_page DIST_DIR OUTPUT.cpp\n");
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::vector<Entry> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string bytes;
    Entry entry;
    entry.path = "/" + it->path().lexically_relative(dist).generic_string();
    if (!read_whole(it->path(), bytes) || !compress(bytes, entry.compressed)) {
      std::fprintf(stderr, "embed_page: cannot read or compress %s\n", it->path().c_str());
      return 1;
    }
    entry.size = bytes.size();
    entries.push_back(std::move(entry));
  }
  if (error) {
    std::fprintf(stderr, "embed_page: cannot list %s: %s\n", dist.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  if (entries.empty()) {
    std::fprintf(stderr, "embed_page: %s holds no file\n", dist.c_str());
    return 1;
  }

  const std::string text = source_text(entries, dist);
  std::string previous;
  if (read_whole(output, previous) && previous == text) return 0;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "embed_page: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
