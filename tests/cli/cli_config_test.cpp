// config: reading the masked record and changing its scalar settings.
#include "cli/seed.hpp"
#include "cli/tool.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace quorvex_test::cli {
namespace {

TEST(CliConfig, GetPrintsTheRecordWithKeysInByteOrder) {
  ToolEnv env;
  const ToolRun run = env.run({"config", "get"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A data directory that did not exist is created by the command.
  EXPECT_TRUE(std::filesystem::exists(env.data_dir() / "quorvex.db"));
  Seed seed(env);
  const auto expected =
      nlohmann::json::parse(quorvex_lib::json::dump(quorvex_lib::models::to_json(seed.store().get_settings().value())));
  EXPECT_EQ(run.out, expected.dump(2) + "\n");
  EXPECT_EQ(run.out.rfind("{\n  \"event_channels\": ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\"start_with_windows\": true\n}\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"gemini_api_key\": \"\",\n"), std::string::npos) << run.out;
}

TEST(CliConfig, GetOneField) {
  ToolEnv env;
  run_check_text(env, R"(
$ config get poll_seconds
> 15

$ config get gemini_model
> "gemini-3.5-flash"

$ config get latency_targets
> [{"label":"{{[^"]+}}","url":"{{[^"]+}}"}{{(,\{"label":"[^"]+","url":"[^"]+"\})*}}]

$ config get excluded_log_paths
> []

$ config get startup
! error: Unknown setting 'startup'.
? 1

$ config get POLL_SECONDS
! error: Unknown setting 'POLL_SECONDS'.
? 1
)");
}

TEST(CliConfig, SetReadsItsValueOrChangesNothing) {
  ToolEnv env;
  run_check_text(env, R"(
$ config set startup off
> Updated startup.

$ config get start_with_windows
> false

$ config set notify_warning ' Yes '
> Updated notify_warning.

$ config get notify_warning
> true

$ config set notify_warning maybe
! error: Expected a boolean (on/off), got 'maybe'.
? 1

$ config set notify_critical ''
! error: Expected a boolean (on/off), got ''.
? 1

$ config set retention_days 4294967295
> Updated retention_days.

$ config get retention_days
> 4294967295

$ config set retention_days 4294967296
! error: retention_days must be a number: number too large to fit in target type
? 1

$ config set retention +30
> Updated retention.

$ config get retention_days
> 30

$ config set retention_days ' 30'
! error: retention_days must be a number: invalid digit found in string
? 1

$ config set retention_days -1
! error: retention_days must be a number: invalid digit found in string
? 1

$ config set retention_days ''
! error: retention_days must be a number: cannot parse integer from empty string
? 1

$ config set poll_seconds 18446744073709551616
! error: poll_seconds must be a number no larger than 9007199254740991: number too large to fit in target type
? 1

$ config set poll 0
> Updated poll.

$ config get poll_seconds
> 0

$ config set gemini_api_key abc
! error: Cannot set 'gemini_api_key' via the CLI. Supported: start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds.
? 1

$ config set Poll 5
! error: Cannot set 'Poll' via the CLI. Supported: start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds.
? 1

$ config get notify_critical
> true

$ config get retention_days
> 30

$ config set poll_seconds
! VALUE is required
! Run with --help for more information.
? 2
)");
}

// The page reads every number as a double: 2^53 - 1 is the last whole
// number it holds exactly.
TEST(CliConfig, PollStaysWithinWhatThePageHolds) {
  ToolEnv env;
  run_check_text(env, R"(
$ config set poll 9007199254740991
> Updated poll.

$ config set poll 9007199254740992
! error: poll_seconds must be a number no larger than 9007199254740991: number too large to fit in target type
? 1

$ config set poll_seconds 18446744073709551615
! error: poll_seconds must be a number no larger than 9007199254740991: number too large to fit in target type
? 1

$ config poll 18446744073709551615
! error: poll_seconds must be a number no larger than 9007199254740991: number too large to fit in target type
? 1

$ config set poll_seconds x
! error: poll_seconds must be a number: invalid digit found in string
? 1

$ config get poll_seconds
> 9007199254740991
)");
}

TEST(CliConfig, ShortcutsAndTheirParserChecks) {
  ToolEnv env;
  run_check_text(env, R"(
$ config retention 4294967296
! error: retention_days must be a number: number too large to fit in target type
? 1

$ config retention 7
> History retention: 7 day(s).

$ config retention 010
> History retention: 10 day(s).

$ config poll 30
> Poll interval: 30 second(s).

$ config startup off
> Start at login: off

$ config notify warning on
> Notify on warning: on

$ config notify critical off
> Notify on critical: off

$ config get notify_critical
> false

$ config startup ON
! {{.+}}
! Run with --help for more information.
? 2

$ config notify info on
! {{.+}}
! Run with --help for more information.
? 2

$ config poll 0x10
! {{.*invalid digit found in string.*}}
! Run with --help for more information.
? 2

$ config poll -1
! {{.*invalid digit found in string.*}}
! Run with --help for more information.
? 2

$ config poll 18446744073709551616
! {{.*number too large to fit in target type.*}}
! Run with --help for more information.
? 2

$ config get retention_days
> 10

$ config get poll_seconds
> 30
)");
}

TEST(CliConfig, DataDirBeforeAndAfterTheCommandIsTheSame) {
  ToolEnv env;
  const std::string other = (env.root().path() / "other").string();
  run_check_text(env, R"(
$ --data-dir ${OTHER} config poll 40
> Poll interval: 40 second(s).

$ config get poll_seconds --data-dir ${OTHER}
> 40

$ config get poll_seconds
> 15

$ config --data-dir=${OTHER} get poll_seconds
> 40
)",
                 {{"OTHER", other}});
}

TEST(CliConfig, EmptyDataDirSelectsTheDefaultDirectory) {
  ToolEnv env;
  const ToolRun run = env.run({"--data-dir", "", "config", "get", "poll_seconds"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "15\n");
  EXPECT_TRUE(std::filesystem::exists(env.root().path() / "home" / ".local" / "share" / "Quorvex" / "quorvex.db"));
  EXPECT_FALSE(std::filesystem::exists(env.data_dir()));
}

}  // namespace
}  // namespace quorvex_test::cli
