// latency, sources and channels: the settings lists edited from a terminal.
#include "cli/scan_env.hpp"
#include "cli/tool.hpp"
#include "support/sql_probe.hpp"

#include <gtest/gtest.h>

namespace quorvex_test::cli {
namespace {

// Leaves only the given local targets, in order.
void keep_only_local_targets(const ToolEnv& env) {
  // The local target is added before the others are removed, so the list is never empty between
  // two commands. An empty list would be filled with the defaults again at the next opening of the
  // store, and the removals would have no end result to rely on.
  run_ok(env, {"latency", "add", "http://127.0.0.1:9/a", "--label", "first"});
  // The targets are read once, and the loop works on that copy while the commands change the
  // stored list. The URL just added is skipped, which leaves it as the only entry.
  for (const auto& target : run_json(env, {"latency", "list", "--json"})) {
    const std::string url = target["url"];
    if (url != "http://127.0.0.1:9/a") run_ok(env, {"latency", "remove", url});
  }
}

TEST(CliLatency, AddRenameRemoveMatchUrlsIgnoringCase) {
  ToolEnv env;
  keep_only_local_targets(env);
  // Case is ignored in the whole URL, path included, but a slash at the end makes another target.
  // A label that starts with a dash needs the `--label=` form, or it would read as an option.
  // Labels are padded to 14 columns and one space, and a longer one is printed whole, which pushes
  // its URL to the right. A missing or blank label falls back to the host, so after the rename to
  // '  ' the JSON shows `localhost`. Renaming an unknown URL is an error, while removing one gives
  // only a note.
  run_check_text(env, R"(
$ latency add HTTP://127.0.0.1:9/A
> Target HTTP://127.0.0.1:9/A already exists.

$ latency add http://127.0.0.1:9/a/
> Added latency target http://127.0.0.1:9/a/.

$ latency add http://localhost:9/x --label=-dash
> Added latency target http://localhost:9/x.

$ latency add http://localhost:9/y --label a-label-longer-than-14
> Added latency target http://localhost:9/y.

$ latency list
> first          http://127.0.0.1:9/a
> 127.0.0.1      http://127.0.0.1:9/a/
> -dash          http://localhost:9/x
> a-label-longer-than-14 http://localhost:9/y

$ latency rename http://LOCALHOST:9/x --label '  '
> Renamed http://LOCALHOST:9/x to '  '.

$ latency list --json
> [
>   {
>     "url": "http://127.0.0.1:9/a",
>     "label": "first"
>   },
>   {
>     "url": "http://127.0.0.1:9/a/",
>     "label": "127.0.0.1"
>   },
>   {
>     "url": "http://localhost:9/x",
>     "label": "localhost"
>   },
>   {
>     "url": "http://localhost:9/y",
>     "label": "a-label-longer-than-14"
>   }
> ]

$ latency rename http://nowhere/ --label x
! error: No latency target with URL http://nowhere/.
? 1

$ latency rename http://127.0.0.1:9/a
! --label is required
! Run with --help for more information.
? 2

$ latency remove http://nowhere/
> No latency target with URL http://nowhere/.

$ latency remove HTTP://LOCALHOST:9/Y
> Removed latency target HTTP://LOCALHOST:9/Y.

$ latency add '  '
! error: Latency target URL must not be empty.
? 1

$ latency add
! URL is required
! Run with --help for more information.
? 2
)");
}

// The settings reader trims stored URLs, so the commands compare and store
// the trimmed text; the confirmation lines still quote the URL as typed.
TEST(CliLatency, UrlsAreTrimmedWhenAddedAndMatched) {
  ToolEnv env;
  keep_only_local_targets(env);
  // After three attempts to add it, the URL is stored once, without its spaces. Rename and remove
  // find that entry though they are typed with different spaces around it. The double space in the
  // confirmation lines is the one that was typed.
  run_check_text(env, R"(
$ latency add ' http://127.0.0.1:9/x ' --label x
> Added latency target  http://127.0.0.1:9/x .

$ latency add ' http://127.0.0.1:9/x '
> Target  http://127.0.0.1:9/x  already exists.

$ latency add http://127.0.0.1:9/X
> Target http://127.0.0.1:9/X already exists.

$ latency rename '  http://127.0.0.1:9/x' --label renamed
> Renamed   http://127.0.0.1:9/x to 'renamed'.

$ latency list
> first          http://127.0.0.1:9/a
> renamed        http://127.0.0.1:9/x

$ latency remove ' http://127.0.0.1:9/x '
> Removed latency target  http://127.0.0.1:9/x .

$ latency list
> first          http://127.0.0.1:9/a
)");
}

TEST(CliLatency, RemovingTheLastTargetLeavesAnEmptyList) {
  ToolEnv env;
  // Brings the list down to the one target that the command below removes.
  keep_only_local_targets(env);
  // The next opening of the store puts the defaults back, so only the note
  // of the removing command itself is certain.
  run_check_text(env, "$ latency remove http://127.0.0.1:9/a\n> Removed latency target http://127.0.0.1:9/a.\n");
}

TEST(CliSources, WatchListMatchesAsTypedIgnoringCase) {
  ToolEnv env;
  const auto listed = run_json(env, {"sources", "list", "--json"});
  // The default locations are removed one by one, so that the listings below do not depend on the
  // machine. Unlike the latency targets, an emptied watch list stays empty, as the first listing
  // shows with `(none)`.
  for (const auto& path : listed["watched"]) {
    run_ok(env, {"sources", "watch", "remove", path.get<std::string>()});
  }
  // Paths are compared as text without regard to case, and nothing in them is resolved: `~` stays
  // as typed, and `/var/log/` and `/var/log` are two entries. Removing an unknown watched path is
  // reported as such, but removing an unknown exclude or ignored log gives the same line as a real
  // removal. A group ignored through `groups` shows up here too, since both commands work on the
  // same settings.
  run_check_text(env, R"(
$ sources list
> Watched locations:
>   (none)
> Excluded paths:
>   (none)
> Ignored logs:
>   (none)
> Ignored groups:
>   (none)

$ sources watch add ~/Library/Logs/App
> Now watching ~/Library/Logs/App.

$ sources watch add ~/library/logs/app
> Already watching ~/library/logs/app.

$ sources watch add /var/log/
> Now watching /var/log/.

$ sources watch add /var/log
> Now watching /var/log.

$ sources watch remove ~/LIBRARY/Logs/App
> Stopped watching ~/LIBRARY/Logs/App.

$ sources watch remove /nowhere
> /nowhere was not in the watch list.

$ sources exclude add /var/log/private
> Excluded /var/log/private from scans.

$ sources exclude remove /never/excluded
> Removed /never/excluded from excludes.

$ sources ignore add /var/log/noisy.log
> Ignoring log /var/log/noisy.log.

$ sources ignore remove /var/log/other.log
> No longer ignoring log /var/log/other.log.

$ groups ignore live
> Ignoring group live.

$ sources list
> Watched locations:
>   /var/log/
>   /var/log
> Excluded paths:
>   /var/log/private
> Ignored logs:
>   /var/log/noisy.log
> Ignored groups:
>   live

$ sources list --json
> {
>   "excluded": [
>     "/var/log/private"
>   ],
>   "ignored_groups": [
>     "live"
>   ],
>   "ignored_logs": [
>     "/var/log/noisy.log"
>   ],
>   "watched": [
>     "/var/log/",
>     "/var/log"
>   ]
> }

$ sources watch add
! PATH is required
! Run with --help for more information.
? 2

$ sources watch
! A subcommand is required
! Run with --help for more information.
? 2
)");
}

TEST(CliSources, DefaultsShowUnderWatched) {
  ToolEnv env;
  const auto listed = run_json(env, {"sources", "list", "--json"});
  ASSERT_FALSE(listed["watched"].empty());
  std::string expected = "Watched locations:\n";
  // The defaults are taken from the JSON form instead of being written out here, so the test
  // checks that the two forms agree in content and order, whatever the defaults are.
  for (const auto& path : listed["watched"]) expected += "  " + path.get<std::string>() + "\n";
  expected += "Excluded paths:\n  (none)\nIgnored logs:\n  (none)\nIgnored groups:\n  (none)\n";
  EXPECT_EQ(env.run({"sources", "list"}).out, expected);
}

TEST(CliSources, DiscoverListsLocations) {
  ToolEnv env;
  const ToolRun text = env.run({"sources", "discover"});
  ASSERT_EQ(text.status, 0) << text.err;
  // What is found depends on the machine, so only the shape is checked: either the single note, or
  // one or more lines with a padded kind, a path, a count and the optional marks, in that order.
  // The alternatives are in one pattern, which leaves no room for a stray line between them.
  EXPECT_TRUE(matches_golden(text.out,
                             "{{No log locations discovered.\\n|((folder |file   ) .+  \\(\\d+ log file\\(s\\)(, "
                             "watched)?(, excluded)?\\)\\n)+}}"))
      << text.out;
  const auto json = run_json(env, {"sources", "discover", "--json"});
  EXPECT_TRUE(json.is_array());
}

// A blank entry is refused before anything is written, instead of being
// stored as an empty line or reported as added while nothing was.
TEST(CliLists, BlankEntriesAreRefusedAndLeaveTheSettingsAsTheyWere) {
  ToolEnv env;
  // Any command that opens the store will do here. It makes sure that the database and its
  // settings row exist before the probe reads them.
  run_ok(env, {"sources", "list"});
  SqlProbe probe(env.data_dir() / "quorvex.db");
  const std::string kRow = "SELECT json FROM settings WHERE id = 1";
  // The raw text of the row is kept, so even a rewrite with the same meaning but another order or
  // spacing would be noticed at the end.
  const std::string before = probe.text(kRow);
  ASSERT_FALSE(before.empty());
  run_check_text(env, R"(
$ sources watch add '  '
! error: Path must not be empty.
? 1

$ sources watch add ''
! error: Path must not be empty.
? 1

$ sources exclude add ' '
! error: Path must not be empty.
? 1

$ sources ignore add '   '
! error: Path must not be empty.
? 1

$ channels add ' '
! error: Channel name must not be empty.
? 1

$ groups ignore '  '
! error: Group key must not be empty.
? 1

$ groups star ' '
! error: Group key must not be empty.
? 1
)");
  EXPECT_EQ(probe.text(kRow), before);
}

// `count` entries of a settings list as the JSON text SQLite's json() reads.
std::string json_entries(std::size_t count, const std::string& first, const std::string& rest) {
  // Two entries with `"/var/log/app` and `.log"` give ["/var/log/app0.log","/var/log/app1.log"],
  // and a count of 0 gives []. The parts bring their own quotes or braces. The result is placed
  // between single quotes in SQL, so it must not contain one.
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + first + std::to_string(i) + rest;
  return text + "]";
}

// The tool refuses a change that takes a list over its bound before anything
// is written.
TEST(CliLists, ListsOverASettingsBoundAreRefusedAndStoreNothing) {
  ToolEnv env;
  run_ok(env, {"sources", "list"});
  SqlProbe probe(env.data_dir() / "quorvex.db");
  const std::string kRow = "SELECT json FROM settings WHERE id = 1";
  // Fills both lists to exactly 2000 entries, the most that is allowed, which 2000 separate
  // commands would do far more slowly. The inner json() is needed, because json_set would
  // otherwise store the arrays as plain strings.
  probe.exec("UPDATE settings SET json = json_set(json, '$.latency_targets', json('" +
             json_entries(2000, R"({"url":"http://127.0.0.1:9/)", R"(","label":"t"})") +
             "'), '$.ignored_log_paths', json('" + json_entries(2000, R"("/var/log/app)", R"(.log")") + "'))");
  const std::string full = probe.text(kRow);
  // Each add would make entry 2001 and is refused. Removing one target brings that list to 1999,
  // so the same add then succeeds, which shows that the bound itself is still allowed and that the
  // refusal left nothing behind.
  run_check_text(env, R"(
$ latency add http://127.0.0.1:9/new
! error: `latency_targets` holds 2001 entries, more than the 2000 allowed
? 1

$ sources ignore add /var/log/new.log
! error: `ignored_log_paths` holds 2001 entries, more than the 2000 allowed
? 1

$ latency remove http://127.0.0.1:9/0
> Removed latency target http://127.0.0.1:9/0.

$ latency add http://127.0.0.1:9/new
> Added latency target http://127.0.0.1:9/new.
)");
  const auto after = nlohmann::json::parse(probe.text(kRow));
  // The row was saved again by the last two commands, so its lists are compared as parsed values
  // and not as text. The ignored logs must be the same 2000 as before.
  EXPECT_EQ(after["ignored_log_paths"], nlohmann::json::parse(full)["ignored_log_paths"]);
  EXPECT_EQ(after["latency_targets"].size(), 2000u);
  EXPECT_EQ(after["latency_targets"].back()["url"], "http://127.0.0.1:9/new");
}

// A row over a bound (an older version allowed more, or it was edited by
// hand) still serves every command: each reads it whole and warns once, a
// change beside the list or one that shrinks it is saved, and only one that
// grows it further is refused.
TEST(CliLists, AStoredRowOverABoundServesEveryCommand) {
  ToolEnv env;
  run_ok(env, {"sources", "list"});
  SqlProbe probe(env.data_dir() / "quorvex.db");
  const std::string kRow = "SELECT json FROM settings WHERE id = 1";
  // Puts 2001 entries in place through the probe, since the tool would refuse the last one.
  probe.exec("UPDATE settings SET json = json_set(json, '$.ignored_log_paths', json('" +
             json_entries(2001, R"("/var/log/app)", R"(.log")") + "'))");
  const std::string warning =
      "WARN the stored settings are read as they stand, over their bounds; a change that takes them further is "
      "refused: `ignored_log_paths` holds 2001 entries, more than the 2000 allowed";

  // The commands differ in how they use the settings: two do not print the list, and two must give
  // it back whole.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"issues", "list"}, {"export"}, {"config", "get"}, {"sources", "list", "--json"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const ToolRun run = env.run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t warnings = 0;
    // Counts the warnings instead of looking for one, because a command that read the settings
    // twice could print it twice. The search moves on by one character after each hit.
    for (auto at = run.err.find(warning); at != std::string::npos; at = run.err.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << run.err;
    if (args.front() == "config") {
      // All 2001 entries must come back: reading a list over its bound may not cut it to 2000.
      EXPECT_EQ(nlohmann::json::parse(run.out)["ignored_log_paths"].size(), 2001u);
    }
    if (args.front() == "sources") {
      EXPECT_EQ(nlohmann::json::parse(run.out)["ignored_logs"].size(), 2001u);
    }
  }
  // A new log would make 2002 and is refused. Ignoring app7.log again changes nothing, so it
  // passes at 2001, and so does a change to another setting. Removing app0.log then brings the
  // list down to 2000.
  run_check_text(env, R"(
$ sources ignore add /var/log/new.log
! error: `ignored_log_paths` holds 2002 entries, more than the 2000 allowed
? 1

$ sources ignore add /var/log/app7.log
> Ignoring log /var/log/app7.log.

$ config set poll 30
> Updated poll.

$ sources ignore remove /var/log/app0.log
> No longer ignoring log /var/log/app0.log.
)");
  const auto after = nlohmann::json::parse(probe.text(kRow));
  EXPECT_EQ(after["ignored_log_paths"].size(), 2000u);
  // app0.log was the first entry, so app1.log now leads, which shows that the right entry went and
  // the rest kept their order.
  EXPECT_EQ(after["ignored_log_paths"].front(), "/var/log/app1.log");
  EXPECT_EQ(after["poll_seconds"], 30);
  // The list is back within its bound, and the tool must print the same entries that the row
  // holds.
  const ToolRun shown = env.run({"config", "get", "ignored_log_paths"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(nlohmann::json::parse(shown.out), after["ignored_log_paths"]);
}

TEST(CliChannels, ListAddRemove) {
  // Removing a channel that is not there gives a note and no error status, while leaving out the
  // name is refused by the parser with 2.
  ToolEnv env;
  // This platform keeps no event channels: opening the store empties the
  // list, so a channel added by one command is gone for the next.
  run_check_text(env, R"(
$ channels list
> Event channels:
>   (none)

$ channels add System
> Added channel System.

$ channels list --json
> []

$ channels remove System
> Channel System was not configured.

$ channels add
! NAME is required
! Run with --help for more information.
? 2
)");
}

}  // namespace
}  // namespace quorvex_test::cli
