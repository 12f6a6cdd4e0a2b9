// The page file table compiled into the desktop program, against the folder
// it was built from (QUORVEX_PAGE_DIR: ui/dist, or the placeholder page).
#include "shell/qt/page_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using quorvex_lib::shell::qt::find_page_file;
using quorvex_lib::shell::qt::page_file_paths;

// Checks the page file lookup against a fresh read of the folder the table was built from.
// files_on_disk reads QUORVEX_PAGE_DIR into a map from slash-rooted path to raw bytes, and the
// tests hold page_file_paths and find_page_file against it. Lookups use the exact paths, other
// spellings of them, and paths that name no file and must give the entry page. The folder has to
// be there, unchanged since the build, when the tests run.
std::map<std::string, std::string> files_on_disk() {
  std::map<std::string, std::string> files;
  const fs::path root = QUORVEX_PAGE_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Escapes each byte except the slash, even letters that need no escape, so the lookup has to
// decode the whole name: "/a.js" becomes "/%61%2E%6A%73". The bytes are read as unsigned because a
// negative char would index outside hex.
std::string percent_encoded(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (c == '/') {
      out += '/';
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// at() throws if the folder has no index.html, so the calling test fails instead of comparing with
// an empty page.
std::string entry_page() { return files_on_disk().at("/index.html"); }

TEST(PageFiles, EveryFileOfTheBuildRoundTripsUnderItsPath) {
  const auto on_disk = files_on_disk();
  const auto paths = page_file_paths();
  // With equal sizes, and each disk path then found in the table, there is no room for an extra or
  // repeated entry.
  ASSERT_EQ(paths.size(), on_disk.size());
  for (const auto& [path, bytes] : on_disk) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(std::ranges::find(paths, path) != paths.end());
    const auto file = find_page_file(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->bytes, bytes);
    // The same file however the browser spells its path.
    for (const std::string& spelling : {percent_encoded(path), path + "?v=3", path + "#top", path + "?a=1#b"}) {
      const auto again = find_page_file(spelling);
      ASSERT_TRUE(again.has_value()) << spelling;
      EXPECT_EQ(again->bytes, bytes) << spelling;
    }
  }
}

TEST(PageFiles, PathsThatNameNoFileGiveTheEntryPage) {
  const std::string index = entry_page();
  // Covers a missing leading slash, wrong case, dot segments plain and escaped, a malformed
  // escape, and a query or fragment after the bare root.
  for (const char* path :
       {"", "/", "/timeline", "/issues/abc", "index.html", "/INDEX.HTML", "/../index.html", "/assets/../../etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd", "/%zz", "/?view=settings", "/#/logs"}) {
    SCOPED_TRACE(path);
    const auto file = find_page_file(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->bytes, index);
    EXPECT_EQ(file->content_type, "text/html;charset=utf-8");
  }
}

TEST(PageFiles, FilesNoPageRefersToAreServedWithTheirOwnType) {
  if (files_on_disk().count("/favicon-64.png") == 0) GTEST_SKIP() << "built with the placeholder page";
  // %2D is the escaped hyphen, so this lookup goes through the decoding too.
  const auto file = find_page_file("/favicon%2D64.png");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->content_type, "image/png");
  EXPECT_EQ(file->bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(PageFiles, ContentTypesFollowTheExtension) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html;charset=utf-8"},
      {".js", "text/javascript;charset=utf-8"},
      {".css", "text/css;charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  };
  // A file whose extension is not in the list is passed over.
  for (const auto path : page_file_paths()) {
    for (const auto& [extension, type] : types) {
      if (path.ends_with(extension)) {
        EXPECT_EQ(find_page_file(path)->content_type, type) << path;
      }
    }
  }
}

}  // namespace
