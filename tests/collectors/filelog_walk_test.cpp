#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collectors/filelog/filelog.hpp"
#include "support/temp_dir.hpp"

namespace filelog = quorvex_lib::collectors::filelog;
namespace fs = std::filesystem;
using quorvex_test::TempDir;

namespace {

std::vector<std::string> names_of(const std::vector<fs::path>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<fs::path> list(const fs::path& watched, const std::vector<std::string>& excluded = {}) {
  return filelog::list_watched_log_files({watched.string()}, excluded);
}

TEST(FileLogWalk, AcceptsLogNamesOnlyInsideFolders) {
  struct Case {
    std::string_view name;
    bool log;
  };
  constexpr Case kCases[] = {
      {"syslog.txt", true},    {"catalog.txt", true},  {"app.LOG", true},         {"messages", true},
      {"MESSAGES", true},      {"server.log.0", true}, {"x.LogFile.Out", true},   {".log", true},
      {"server.log.1", false}, {"output.txt", false},  {"notes.dat", false},      {".logtxt", false},
      {"log", false},          {"messages.1", false},  {"bad\xFFlog.log", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(filelog::is_log_file_name(c.name), c.log) << c.name;

  const TempDir dir;
  dir.write("logs/syslog.txt", "x");
  dir.write("logs/output.txt", "x");
  const auto notes = dir.write("logs/notes.dat", "x");
  EXPECT_EQ(names_of(list(dir / "logs")), (std::vector<std::string>{"syslog.txt"}));
  // A file the user named is taken whatever its name.
  EXPECT_EQ(list(notes), (std::vector<fs::path>{notes}));
}

TEST(FileLogWalk, StopsAtTwoHundredFiles) {
  const TempDir dir;
  for (int i = 0; i < 300; ++i) dir.write("logs/f" + std::to_string(i) + ".log", "");
  dir.write("extra/last.log", "");
  const auto files = filelog::list_watched_log_files({(dir / "logs").string(), (dir / "extra/last.log").string()}, {});
  EXPECT_EQ(files.size(), 200u);
  EXPECT_EQ(std::count(files.begin(), files.end(), dir / "extra/last.log"), 0);
}

TEST(FileLogWalk, DescendsFourLevelsAndSkipsScratchFolders) {
  const TempDir dir;
  std::string folder = "w";
  for (int depth = 0; depth <= 5; ++depth) {
    dir.write(folder + "/depth" + std::to_string(depth) + ".log", "");
    folder += "/d";
  }
  for (const char* skipped : {"tmp", "Temp", ".git", "cache", "Caches", "node_modules"}) {
    dir.write(std::string("w/") + skipped + "/hidden.log", "");
  }
  dir.write("w/caches2/kept.log", "");
  EXPECT_EQ(names_of(list(dir / "w")), (std::vector<std::string>{"depth0.log", "depth1.log", "depth2.log", "depth3.log",
                                                                 "depth4.log", "kept.log"}));
}

TEST(FileLogWalk, SkipsLinksAndSpecialFilesInFolders) {
  const TempDir dir;
  const auto real = dir.write("elsewhere/real.log", "");
  dir.write("elsewhere/sub/inner.log", "");
  dir.write("w/plain.log", "");
  fs::create_symlink(real, dir / "w/link.log");
  fs::create_directory_symlink(dir / "elsewhere/sub", dir / "w/linked_dir");
  ASSERT_EQ(::mkfifo((dir / "w/pipe.log").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "watched_pipe.log").c_str(), 0600), 0);

  EXPECT_EQ(names_of(list(dir / "w")), (std::vector<std::string>{"plain.log"}));
  EXPECT_TRUE(list(dir / "watched_pipe.log").empty());
  // A watched path itself may be a link; it is followed.
  fs::create_directory_symlink(dir / "elsewhere", dir / "watched_link");
  EXPECT_EQ(names_of(list(dir / "watched_link")), (std::vector<std::string>{"inner.log", "real.log"}));
}

TEST(FileLogWalk, LeavesOutExcludedPathsAndHugeFiles) {
  const TempDir dir;
  dir.write("w/keep.log", "");
  dir.write("w/Private/secret.log", "");
  const auto huge = dir / "w/huge.log";
  { std::ofstream create(huge); }
  fs::resize_file(huge, filelog::kMaxFileBytes + 1);

  const std::string excluded = (dir / "W/private").string();
  EXPECT_EQ(names_of(list(dir / "w", {excluded})), (std::vector<std::string>{"keep.log"}));
  EXPECT_TRUE(list(dir / "w/Private/secret.log", {excluded}).empty());
  EXPECT_TRUE(list(dir / "w", {(dir / "w").string()}).empty());
  // Named directly, a large file is still listed; the read step passes it over.
  EXPECT_EQ(list(huge), (std::vector<fs::path>{huge}));
}

TEST(FileLogWalk, KeepsDuplicatesAndPassesOverMissingPaths) {
  const TempDir dir;
  const auto file = dir.write("w/app.log", "");
  const auto files =
      filelog::list_watched_log_files({(dir / "missing").string(), file.string(), (dir / "w").string(), "   "}, {});
  EXPECT_EQ(files, (std::vector<fs::path>{file, file}));
}

TEST(FileLogLocation, LabelsAndFolders) {
  ::setenv("HOME", "/Users/user", 1);
  struct Case {
    std::string_view path;
    std::string_view label;
    std::string_view folder;
  };
  constexpr Case kCases[] = {
      {"/Users/user/Library/Logs/Foo/foo.log", "Foo", "~/Library/Logs/Foo"},
      {"/Users/user/Library/Logs/install.log", "install", "~/Library/Logs"},
      {"/var/log/system.log", "system", "/var/log"},
      {"/Library/Logs", "System logs", "/Library"},
      {"/Users/user/Library/Application Support/Foo/data/app.txt", "data", "~/Library/Application Support/Foo/data"},
      {"/Users/user/AppData/x.log", "AppData", "~/AppData"},
      {"/opt/app/output.txt", "app", "/opt/app"},
      {"/x.log", "Other logs", "/"},
      {"/Users/user2/logs/x.log", "x", "/Users/user2/logs"},
      {"/Users/user/x.log", "user", "~"},
      {"/var/LOG/app.log.txt.txt", "app.log", "/var/LOG"},
      {"/var/log/a.log.log", "a", "/var/log"},
      {"/var/log/", "System logs", "/var"},
      {"/srv/Logs/web/2024/a.log", "web", "/srv/Logs/web/2024"},
      {"relative.log", "Other logs", ""},
  };
  for (const auto& c : kCases) {
    const auto location = filelog::describe_log_location(c.path);
    EXPECT_EQ(location.label, c.label) << c.path;
    EXPECT_EQ(location.folder, c.folder) << c.path;
  }
}

TEST(FileLogLocation, LocationLabelIsTheFinalName) {
  ::setenv("HOME", "/Users/user", 1);
  struct Case {
    std::string_view path;
    std::string_view label;
  };
  constexpr Case kCases[] = {
      {"~/Library/Logs", "Logs"}, {"  ", ""}, {"/var/log/", "log"}, {" /", "/"}, {"/a/..", "/a/.."}, {"~", "user"},
  };
  for (const auto& c : kCases) EXPECT_EQ(filelog::location_label(c.path), c.label) << c.path;
}

}  // namespace
