// The tool's grammar as seen from a terminal: statuses, streams and texts of
// help, version and usage problems.
#include "cli/tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvex_test::cli {
namespace {

#ifdef __APPLE__
// Serves both as ${PLATFORM} in the check file and as the literal output expected by the last
// test.
constexpr const char* kPlatform = "macos";
#else
constexpr const char* kPlatform = "linux";
#endif

TEST(CliParser, GoldenCases) {
  ToolEnv env;
  // Cases share this environment in order, so one can see what an earlier one left on disk.
  run_check_text(env, read_check_file("parser.check"),
                 {{"ROOT", env.root().path().string()}, {"PLATFORM", kPlatform}});
}

TEST(CliParser, NoArgumentsPrintsHelpOnStandardError) {
  ToolEnv env;
  const ToolRun run = env.run({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The hole uses [\s\S] because an ECMAScript dot stops at line breaks, and the pattern must
  // match the whole text.
  EXPECT_TRUE(matches_golden(run.err, "Command-line control for the Quorvex device-health agent\n{{[\\s\\S]*}}"));
}

TEST(CliParser, ArgumentThatIsNotUtf8IsRefusedWithoutEchoingIt) {
  ToolEnv env;
  // The byte 0xff never occurs in UTF-8. Counting starts after the program name, so --data-dir is
  // argument 1 and this value is 2.
  const ToolRun run = env.run({"--data-dir", "secret\xff", "platform"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Argument 2 is not valid UTF-8.\nRun with --help for more information.\n");
}

TEST(CliParser, UsageLineNamesTheProgramAsStarted) {
  ToolEnv env;
  const std::filesystem::path renamed = env.root().path() / "qv";
  // run_process passes the link's own path as argv[0], which ends in qv.
  std::filesystem::create_symlink(built_tool(), renamed);
  env.use_tool(renamed);
  const ToolRun run = env.run({"platform", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: qv platform [OPTIONS]"), std::string::npos) << run.out;
}

TEST(CliParser, PlatformCreatesNoDataDirectory) {
  ToolEnv env;
  const ToolRun run = env.run({"platform"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kPlatform) + "\n");
  // ToolEnv only names this folder and creates just home, so its existence would be the tool's
  // doing.
  EXPECT_FALSE(std::filesystem::exists(env.data_dir()));
}

}  // namespace
}  // namespace quorvex_test::cli
