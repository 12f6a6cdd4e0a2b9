#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "collectors/discover/discover.hpp"
#include "support/temp_dir.hpp"

namespace discover = quorvex_lib::collectors::discover;
using quorvex_lib::models::AppSettings;
using quorvex_test::TempDir;

namespace {

class LogDiscovery : public testing::Test {
 protected:
  // `HOME` is replaced so that a `~` resolved through the environment leads to the test's own
  // home.
  void SetUp() override { ::setenv("HOME", home_.c_str(), 1); }

  // The macOS candidates are used whatever system the tests run on. `home` goes in twice: once to
  // build the candidates, once to shorten display paths to `~`.
  std::vector<discover::DiscoveredLocation> run(const AppSettings& settings, const std::optional<std::string>& home) {
    return discover::discover_log_locations(settings, discover::macos_candidates(home, root_), home);
  }

  // Declared before `home_` and `root_`, whose initializers use it. Neither folder exists until a
  // test writes a file below it.
  TempDir dir_;
  const std::string home_ = (dir_ / "home").string();
  const std::string root_ = (dir_ / "root").string();
};

std::vector<std::string> paths_of(const std::vector<discover::DiscoveredLocation>& locations) {
  std::vector<std::string> paths;
  for (const auto& location : locations) paths.push_back(location.path);
  return paths;
}

TEST_F(LogDiscovery, MacPlacesWithKindsCountsFlagsAndOrder) {
  dir_.write("home/Library/Logs/a.log", "");
  dir_.write("home/Library/Logs/b.log", "");
  dir_.write("home/Library/Logs/DiagnosticReports/crash.log", "");
  dir_.write("home/Library/Application Support/Foo/Logs/foo.log", "");
  dir_.write("home/Library/Application Support/Bar/data.txt", "");
  dir_.write("root/var/log/install.log", "");
  dir_.write("root/var/log/system.log", "");
  AppSettings settings;
  settings.file_log_paths = {"~/Library/Logs"};
  // The upper-case spelling still has to exclude `var`, and everything below it.
  settings.excluded_log_paths = {root_ + "/VAR"};

  const auto locations = run(settings, home_);
  // The watched folder comes last although it holds the most logs (3). The others go by falling
  // count, 1, 1, 1, 0, and equal counts by label without regard to case: DiagnosticReports,
  // install.log, Logs. Being excluded does not move a location down. `Bar` has no log folder and
  // is not listed.
  EXPECT_EQ(paths_of(locations),
            (std::vector<std::string>{home_ + "/Library/Logs/DiagnosticReports", root_ + "/var/log/install.log",
                                      home_ + "/Library/Application Support/Foo/Logs", root_ + "/var/log",
                                      home_ + "/Library/Logs"}));
  const auto& diagnostics = locations[0];
  EXPECT_EQ(diagnostics.display_path, "~/Library/Logs/DiagnosticReports");
  EXPECT_EQ(diagnostics.label, "DiagnosticReports");
  EXPECT_EQ(diagnostics.kind, "folder");
  EXPECT_EQ(diagnostics.log_file_count, 1u);
  EXPECT_FALSE(diagnostics.already_watched);
  const auto& install = locations[1];
  EXPECT_EQ(install.kind, "file");
  EXPECT_EQ(install.log_file_count, 1u);
  EXPECT_TRUE(install.excluded);
  EXPECT_EQ(install.display_path, install.path);
  EXPECT_EQ(locations[2].label, "Logs");
  EXPECT_EQ(locations[2].display_path, "~/Library/Application Support/Foo/Logs");
  EXPECT_TRUE(locations[3].excluded);
  // Both logs in this folder are excluded, so it counts none, while `install.log`, listed as a
  // file of its own, still counts 1.
  EXPECT_EQ(locations[3].log_file_count, 0u);
  EXPECT_TRUE(locations[4].already_watched);
  // Two logs directly inside plus one in `DiagnosticReports`: the count includes subfolders.
  EXPECT_EQ(locations[4].log_file_count, 3u);
}

TEST_F(LogDiscovery, WatchedMeansTheSameKeyExactly) {
  dir_.write("home/Library/Logs/a.log", "");
  std::string backslashed = home_ + "/Library/Logs";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  struct Case {
    std::string watched;
    bool marked;
  };
  // Letter case, the slash direction and blanks around the path make no difference, but a trailing
  // slash does, and watching a parent folder does not mark the one below it.
  const Case cases[] = {
      {"~/Library/Logs", true}, {"~/Library/Logs/", false}, {"~/LIBRARY/logs", true},
      {backslashed, true},      {"~/Library", false},       {"  ~/Library/Logs  ", true},
  };
  for (const auto& c : cases) {
    AppSettings settings;
    settings.file_log_paths = {c.watched};
    const auto locations = run(settings, home_);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].already_watched, c.marked) << c.watched;
  }
}

TEST_F(LogDiscovery, WithoutHomeOnlySystemPlacesRemain) {
  dir_.write("home/Library/Logs/a.log", "");
  dir_.write("root/Library/Application Support/App/Logs/app.log", "");
  dir_.write("root/Library/Logs/x.log", "");
  // The home folder holds a log and `HOME` is set, yet without a home argument its places are left
  // out.
  const auto locations = run(AppSettings{}, std::nullopt);
  EXPECT_EQ(paths_of(locations),
            (std::vector<std::string>{root_ + "/Library/Logs", root_ + "/Library/Application Support/App/Logs"}));
}

TEST_F(LogDiscovery, TiesKeepCandidateOrderAndDuplicatesAreDropped) {
  for (const char* folder : {"a/logs", "b/Logs", "c/beta", "d/Alpha"}) {
    for (int i = 0; i < 5; ++i) dir_.write(std::string(folder) + "/f" + std::to_string(i) + ".log", "");
  }
  dir_.write("e/Logs/one.log", "");
  const std::string base = dir_.path().string();
  // The second member names a subfolder to look for in each folder below the first: `{base,
  // "Logs"}` finds `b/Logs`, already a candidate, and `e/Logs`, which comes in no other way. The
  // repeated `a/logs` appears once and the missing folder not at all. `a/logs` and `b/Logs` tie on
  // count and label, so they stay in candidate order.
  const std::vector<discover::Candidate> candidates = {
      {base + "/a/logs", std::nullopt},  {base + "/b/Logs", std::nullopt}, {base + "/c/beta", std::nullopt},
      {base + "/d/Alpha", std::nullopt}, {base + "/a/logs", std::nullopt}, {base, "Logs"},
      {base + "/missing", std::nullopt},
  };
  const auto locations = discover::discover_log_locations(AppSettings{}, candidates, std::nullopt);
  EXPECT_EQ(paths_of(locations), (std::vector<std::string>{base + "/d/Alpha", base + "/c/beta", base + "/a/logs",
                                                           base + "/b/Logs", base + "/e/Logs"}));
}

TEST_F(LogDiscovery, LinuxPlacesFindApplicationLogFolders) {
  dir_.write("state/app.log", "");
  dir_.write("data/tool/logs/tool.log", "");
  // Only the lower-case name `logs` is looked for below the data folder, so this one must not
  // appear.
  dir_.write("data/other/Logs/ignored.log", "");
  dir_.write("root/var/log/dpkg.log", "");
  const auto candidates = discover::linux_candidates((dir_ / "state").string(), (dir_ / "data").string(), root_);
  const auto locations = discover::discover_log_locations(AppSettings{}, candidates, home_);
  auto paths = paths_of(locations);
  // Sorted because this test is about which places are found, not their rank.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(dir_ / "data/tool/logs").string(), root_ + "/var/log",
                                             root_ + "/var/log/dpkg.log", (dir_ / "state").string()}));
}

TEST_F(LogDiscovery, JsonHasTheSevenKeysInOrder) {
  // The two flags differ, so exchanging them would show in the text.
  const discover::DiscoveredLocation location{"/var/log", "/var/log", "log", "folder", 7, false, true};
  EXPECT_EQ(quorvex_lib::json::dump(quorvex_lib::json::array_of(std::vector{location})),
            "[{\"path\":\"/var/log\",\"display_path\":\"/var/log\",\"label\":\"log\",\"kind\":\"folder\","
            "\"log_file_count\":7,\"already_watched\":false,\"excluded\":true}]");
}

}  // namespace
