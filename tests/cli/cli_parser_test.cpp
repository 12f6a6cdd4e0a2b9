// The tool's grammar as seen from a terminal: statuses, streams and texts of
// help, version and usage problems.
#include "cli/tool.hpp"
#include "support/foreign_files.hpp"
#include "support/sql_probe.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_test::cli {
namespace {

#ifdef __APPLE__
constexpr const char* kPlatform = "macos";
#else
constexpr const char* kPlatform = "linux";
#endif

TEST(CliParser, GoldenCases) {
  ToolEnv env;
  run_check_text(env, read_check_file("parser.check"), {{"ROOT", env.root().path().string()}, {"PLATFORM", kPlatform}});
}

TEST(CliParser, NoArgumentsPrintsHelpOnStandardError) {
  ToolEnv env;
  const ToolRun run = env.run({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(matches_golden(run.err, "Command-line control for the Quorvex device-health agent\n{{[\\s\\S]*}}"));
}

TEST(CliParser, ArgumentThatIsNotUtf8IsRefusedWithoutEchoingIt) {
  ToolEnv env;
  const ToolRun run = env.run({"--data-dir", "secret\xff", "platform"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Argument 2 is not valid UTF-8.\nRun with --help for more information.\n");
}

// A usage message quotes the word as typed; it stays on the message's line
// and cannot act on the terminal.
TEST(CliParser, UsageErrorsShowTheWordAsTypedOnOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"nosuch\x1b]0;owned\x07"}, "The following argument was not expected: nosuch\\x1B]0;owned\\x07"},
      {{"platform", "extra\nerror: your disk is failing"},
       "The following argument was not expected: extra\\nerror: your disk is failing"},
      {{"help", "no\rsuch\t\u202Ex"}, "Unknown command 'no\\rsuch\\t\u27E8U+202E\u27E9x' for help."},
  };
  ToolEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = env.run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + "\nRun with --help for more information.\n");
  }
}

TEST(CliParser, UsageLineNamesTheProgramAsStarted) {
  ToolEnv env;
  const std::filesystem::path renamed = env.root().path() / "qv";
  std::filesystem::create_symlink(built_tool(), renamed);
  env.use_tool(renamed);
  const ToolRun run = env.run({"platform", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: qv platform [OPTIONS]"), std::string::npos) << run.out;
}

// Nothing in the data folder is read or written, so no folder is made and
// none that the other commands refuse stops it.
TEST(CliParser, PlatformNeitherMakesNorChecksTheDataFolder) {
  std::vector<std::optional<ForeignFolder>> folders{std::nullopt};
  for (const auto& folder : foreign_folders()) folders.emplace_back(folder);
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder ? std::string(folder->name) : "no folder");
    ToolEnv env;
    const std::filesystem::path dir = env.data_dir();
    if (folder) folder->arrange_for_process(dir, env.env());
    const bool existed = std::filesystem::exists(dir);
    const ToolRun run = env.run({"platform"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(kPlatform) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::filesystem::exists(dir), existed);
    if (existed) {
      EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
  }
}

// SQLite would take such a relative name for an in-memory database URI and
// keep nothing.
TEST(CliParser, RelativeDataDirectoryNamedLikeADatabaseUriIsAFolder) {
  ToolEnv env;
  const std::filesystem::path work = env.root().path() / "work";
  std::filesystem::create_directories(work);
  env.set_working_dir(work);
  const struct {
    const char* name;
    bool by_option;
  } cases[] = {{"file:uri?mode=memory&", true}, {"file:env?mode=memory&cache=shared", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"sources", "watch", "add", "/var/log/kept"};
    if (c.by_option) args.insert(args.begin(), {"--data-dir", c.name});
    if (!c.by_option) env.set("QUORVEX_DATA_DIR", c.name);
    EXPECT_EQ(env.run(args).out, "Now watching /var/log/kept.\n");
    EXPECT_EQ(env.run(args).out, "Already watching /var/log/kept.\n");
    const std::filesystem::path database = work / c.name / "quorvex.db";
    ASSERT_TRUE(std::filesystem::is_regular_file(database));
    SqlProbe probe(database);
    EXPECT_NE(probe.text("SELECT json FROM settings WHERE id = 1").find("/var/log/kept"), std::string::npos);
  }
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(CliParser, OnlyTheDataDirectoryItselfIsCreatedOwnerOnly) {
  ToolEnv env;
  const std::filesystem::path root = env.root().path();
  // The tool inherits the mask, so missing ancestors show their default mode.
  const mode_t mask = ::umask(0);
  const ToolRun nested = env.run({"--data-dir", (root / "shared/new/a").string(), "sources", "list"});
  const ToolRun slashed = env.run({"--data-dir", (root / "t/b/").string(), "sources", "list"});
  ::umask(mask);
  ASSERT_EQ(nested.status, 0) << nested.err;
  ASSERT_EQ(slashed.status, 0) << slashed.err;
  EXPECT_EQ(mode_of(root / "shared"), 0777u);
  EXPECT_EQ(mode_of(root / "shared/new"), 0777u);
  EXPECT_EQ(mode_of(root / "shared/new/a"), 0700u);
  EXPECT_EQ(mode_of(root / "shared/new/a/quorvex.db"), 0600u);
  EXPECT_EQ(mode_of(root / "t"), 0777u);
  EXPECT_EQ(mode_of(root / "t/b"), 0700u);
}

// However the data folder is spelled, the folder it names is the one made
// 0700, with the umask the tool was given (one that leaves the group write
// permission would otherwise make a folder the tool then refuses).
TEST(CliParser, EverySpellingOfANewDataFolderIsMadeOwnerOnly) {
  const struct {
    const char* spelling;  // below the test's root
    const char* folder;
  } cases[] = {
      {"x/.", "x"},
      {"x/sub/..", "x"},
      {"p/q/./r/../s", "p/q/s"},
  };
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} under umask {:03o}", c.spelling, mask));
      ToolEnv env;
      const std::filesystem::path root = env.root().path();
      const mode_t before = ::umask(mask);
      const ToolRun run = env.run({"--data-dir", (root / c.spelling).string(), "sources", "list"});
      ::umask(before);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(mode_of(root / c.folder), 0700u);
      EXPECT_EQ(mode_of(root / c.folder / "quorvex.db"), 0600u);
    }
  }
}

// The folder checked is the one a link leads to: a data folder that is a
// link to a folder of the user's own is used, and one under a linked
// XDG_DATA_HOME or ~/.local/share is made 0700 where the link points.
TEST(CliParser, ADataFolderReachedThroughALinkIsTheUsersOwn) {
  const struct {
    const char* name;
    // The link's name below the test's root, and the variables the tool gets.
    const char* link;
    bool data_dir_option;
    bool xdg_data_home;
    // The data folder inside the link's target.
    const char* folder;
  } cases[] = {
      {"the data folder itself", "linked-data", true, false, ""},
      {"XDG_DATA_HOME", "linked-xdg", false, true, "Quorvex"},
      {"~/.local/share", "home/.local/share", false, false, "Quorvex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolEnv env;
    const std::filesystem::path root = env.root().path();
    const std::filesystem::path target = root / "elsewhere";
    std::filesystem::create_directories(target);
    ::chmod(target.c_str(), 0700);
    std::filesystem::create_directories((root / c.link).parent_path());
    std::filesystem::create_directory_symlink(target, root / c.link);
    std::vector<std::string> args{"sources", "list"};
    if (c.data_dir_option) args.insert(args.begin(), {"--data-dir", (root / c.link).string()});
    if (!c.data_dir_option) env.unset("QUORVEX_DATA_DIR");
    if (c.xdg_data_home) env.set("XDG_DATA_HOME", (root / c.link).string());
    if (!c.xdg_data_home) env.unset("XDG_DATA_HOME");
    const ToolRun run = env.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mode_of(target / c.folder), 0700u);
    EXPECT_EQ(mode_of(target / c.folder / "quorvex.db"), 0600u);
  }
}

// A data folder someone else could have filled is refused before anything in
// it is read or written, whichever command is given and however the folder
// is named; so is one that another user makes once the check has found
// none, as soon as the command makes the folder (stop never makes one).
TEST(CliParser, ADataFolderOthersCanWriteIsRefused) {
  const struct {
    std::vector<std::string> args;
    bool by_option;
    // The exit status and output when the folder is made in the gap.
    int gap_status;
    std::string_view gap_out;
  } commands[] = {{{"status"}, false, 1, "Agent: stopped\n"},
                  {{"scan"}, false, 1, ""},
                  {{"stop"}, false, 0, "Quorvex agent is not running.\n"},
                  {{"issues", "list"}, true, 1, ""}};
  for (const auto& folder : foreign_folders()) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(folder.name) + ", " + command.args.front());
      ToolEnv env;
      const std::filesystem::path dir = env.data_dir();
      folder.arrange_for_process(dir, env.env());
      std::vector<std::string> args = command.args;
      if (command.by_option) args.insert(args.begin(), {"--data-dir", dir.string()});
      const ToolRun run = env.run(args);
      const int status = folder.made_in_the_gap ? command.gap_status : 1;
      EXPECT_EQ(run.status, status);
      EXPECT_EQ(run.out, folder.made_in_the_gap ? command.gap_out : "");
      EXPECT_EQ(run.err, status == 1 ? "error: " + folder.refusal(dir) + "\n" : "");
      EXPECT_TRUE(!std::filesystem::exists(dir) || std::filesystem::is_empty(dir)) << "nothing was made in the folder";
    }
  }
}

// Every refusal names the folder as it was given, a relative name included,
// also when another user made the folder after the check; the mend it
// offers, pasted into a POSIX shell where the tool ran, leaves the folder
// 0700 whatever its name holds.
TEST(CliParser, ARefusalNamesTheFolderAsGivenAndItsMendPastes) {
  for (const auto& folder : foreign_folders()) {
    for (const std::string_view spelled : kFolderNamesToQuote) {
      const std::string name(spelled);
      SCOPED_TRACE(std::string(folder.name) + ", " + name);
      ToolEnv env;
      const std::filesystem::path work = env.root().path() / "work";
      std::filesystem::create_directories(work);
      env.set_working_dir(work);
      folder.arrange_for_process(work / name, env.env());
      // The preloaded mkdir knows the folder by the text the tool makes it under.
      if (folder.made_in_the_gap) env.set("QUORVEX_FOREIGN_MKDIR", name);
      const ToolRun run = env.run({"--data-dir=" + name, "sources", "list"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "error: " + folder.refusal(name) + "\n");
      if (folder.owner != ::geteuid()) continue;
      const std::size_t opens = run.err.find('`');
      ASSERT_NE(opens, std::string::npos) << run.err;
      const std::string mend = run.err.substr(opens + 1, run.err.find('`', opens + 1) - opens - 1);
      const ToolRun pasted = run_process("/bin/sh", {"-c", mend}, env.env(), "", {}, work);
      EXPECT_EQ(pasted.status, 0) << mend << ": " << pasted.err;
      EXPECT_EQ(mode_of(work / name), 0700u) << mend;
    }
  }
}

}  // namespace
}  // namespace quorvex_test::cli
