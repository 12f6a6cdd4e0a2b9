// Commands that scan (scan, health, metrics, watch, export) and those that
// read what scans stored (timeline, status), against a loopback target.
#include "cli/scan_env.hpp"
#include "cli/seed.hpp"
#include "cli/tool.hpp"
#include "core/text.hpp"
#include "support/child_process.hpp"
#include "support/foreign_files.hpp"
#include "support/holding_server.hpp"
#include "support/sql_probe.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace quorvex_test::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSummaryLines = R"(> Health: {{(Poor|Fair|Good)}} ({{\d+}}/100)
> {{.+}}
> CPU {{\d+}}%  Memory {{\d+}}%  Disk used {{\d+}}%  Wi-Fi {{(unavailable|off|on|\d+%)}}
> Open issues: {{\d+}} critical, {{\d+}} warning, {{\d+}} info
> Last checked: {{\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00}}
)";

const std::vector<std::string> kSummaryKeys{"score",        "status_line", "metrics",  "open_critical",
                                            "open_warning", "open_info",   "last_scan"};

std::vector<std::string> keys_of(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class CliScan : public testing::Test {
 protected:
  CliScan() { prepare_for_scans(env_, site_, env_.root().path() / "logs"); }

  LoopbackServer site_;
  ToolEnv env_;
};

TEST_F(CliScan, ScanAndHealthPrintTheSummary) {
  run_check_text(env_, std::string("$ scan\n") + kSummaryLines + "\n$ health\n" + kSummaryLines);
  for (const char* command : {"scan", "health"}) {
    const auto summary = nlohmann::ordered_json::parse(env_.run({command, "--json"}).out);
    std::vector<std::string> keys;
    for (auto it = summary.begin(); it != summary.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, kSummaryKeys) << command;
    EXPECT_EQ(summary["metrics"]["latency"][0]["label"], "local");
    EXPECT_EQ(summary["metrics"]["latency"][0]["ok"], true);
  }
}

TEST_F(CliScan, MetricsPrintsTheLocalTarget) {
  run_check_text(env_, R"(
$ metrics
> CPU:        {{\d+}}%
> Memory:     {{\d+}}%
> Disk used:  {{\d+}}% ({{\d+}} GB free of {{\d+}} GB)
> Wi-Fi:      {{(unavailable|off|on|\d+%)}}
> {{(Top CPU:    .+\n)?}}{{(Top memory: .+\n)?}}Latency:
>   local        {{\d+}} ms
)");
  const auto metrics = nlohmann::json::parse(env_.run({"metrics", "--json"}).out);
  EXPECT_TRUE(metrics.contains("cpu_percent"));
  EXPECT_FALSE(metrics.contains("score"));
}

TEST_F(CliScan, ScansAddSamplesToTheTimelineAndStatus) {
  run_check_text(env_, R"(
$ timeline
> No samples in the last 24 hour(s).

$ timeline --json
> []

$ status
> Agent: stopped
> Open:  0 critical, 0 warning, 0 info
> Score: no samples recorded yet
)");
  run_ok(env_, {"scan"});
  run_ok(env_, {"scan"});
  run_check_text(env_, R"(
$ timeline
> {{\S+}}  score {{\d+}} ({{(Poor|Fair|Good)}})  {{\d+}}c/{{\d+}}w
> {{\S+}}  score {{\d+}} ({{(Poor|Fair|Good)}})  {{\d+}}c/{{\d+}}w
>
> 2 sample(s).

$ timeline --hours=0
> No samples in the last 0 hour(s).

$ timeline --hours=-5
> No samples in the last -5 hour(s).

$ timeline --hours -5
! {{.+}}
! Run with --help for more information.
? 2

$ timeline --hours five
! {{.*invalid digit found in string.*}}
! Run with --help for more information.
? 2

$ timeline --hours=9223372036854775807
> {{[\s\S]*}}2 sample(s).

$ timeline --hours=-9223372036854775808
> No samples in the last -9223372036854775808 hour(s).

$ status
> Agent: stopped
> Open:  {{\d+}} critical, {{\d+}} warning, {{\d+}} info
> Score: {{\d+}} ({{(Poor|Fair|Good)}}) at {{\S+}}
)");
  const auto points = nlohmann::json::parse(env_.run({"timeline", "--json"}).out);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_LT(points[0]["timestamp"].get<std::string>(), points[1]["timestamp"].get<std::string>());
}

TEST(CliStatus, OnlyTheLastWeekCounts) {
  ToolEnv env;
  {
    Seed seed(env);
    seed.clock().set(quorvex_lib::time::format_timestamp(
        quorvex_lib::time::add_seconds(quorvex_lib::time::system_clock().now(), -169 * 3600)));
    seed.store().insert_sample(90, {}, 0, 0).value();
  }
  run_check_text(env, R"(
$ status
> Agent: stopped
> Open:  0 critical, 0 warning, 0 info
> Score: no samples recorded yet

$ timeline --hours 200
> {{\S+}}  score 90 (Good)  0c/0w
>
> 1 sample(s).
)");
}

TEST_F(CliScan, ExportPrintsOrWritesTheBundle) {
  const ToolRun printed = env_.run({"export"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto bundle = nlohmann::ordered_json::parse(printed.out);
  EXPECT_EQ(keys_of(nlohmann::json(bundle)).size(), 4u);
  std::vector<std::string> keys;
  for (auto it = bundle.begin(); it != bundle.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"exported_at", "health", "issues", "note"}));
  EXPECT_EQ(printed.out.back(), '\n');

  const fs::path file = env_.root().path() / "bundle.json";
  env_.root().write("bundle.json", "old content that is longer than nothing");
  run_check_text(env_, "$ export --out " + file.string() + "\n> Wrote export bundle to " + file.string() + ".\n");
  const std::string written = read_text(file);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.back(), '\n');
  const auto second = nlohmann::ordered_json::parse(written);
  EXPECT_NE(second["exported_at"], bundle["exported_at"]);
  // Same layout as the printed form, one value a line with two spaces an
  // indent; only the values of the moment (and the issues a busy machine
  // adds) differ.
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; };
  EXPECT_EQ(lines(written), lines(second.dump(2)));
  EXPECT_EQ(lines(printed.out) - 1, lines(bundle.dump(2)));

  const fs::path missing = env_.root().path() / "missing" / "bundle.json";
  run_check_text(env_, "$ export --out " + missing.string() + "\n! error: writing " + missing.string() +
                           ": No such file or directory\n? 1\n");
  EXPECT_FALSE(fs::exists(missing));
}

// A catalogue the scan cannot use leaves it without playbooks, and the scan
// goes on: a FIFO is not waited for, and a small file of aliases standing
// for gigabytes of steps is refused before it is copied.
TEST_F(CliScan, AScanBesideAnUnusableCatalogueEndsWithTheCatalogueEmpty) {
  std::string bomb =
      "playbooks:\n  - &p\n    id: p\n    match: {}\n    title: t\n    summary: s\n"
      "    severity: Warning\n    steps:\n";
  for (int step = 0; step < 2000; ++step) bomb += "      - " + std::string(1024, 'x') + "\n";
  for (int alias = 0; alias < 1000; ++alias) bomb += "  - *p\n";
  const auto catalogue = env_.data_dir() / "playbooks.yaml";
  const struct {
    const char* name;
    std::function<void()> planting;
    const char* logged;
  } cases[] = {
      {"a FIFO", [&] { place_foreign_file(ForeignFile::fifo, catalogue, {}, ""); },
       "failed to load playbooks: read external playbooks"},
      {"2,000 one-KB steps aliased 1,000 times", [&] { env_.root().write("data/playbooks.yaml", bomb); },
       "failed to load playbooks: parse playbooks yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(catalogue);
    c.planting();
    // New lines of a finding in the watched folder: the scan looks up its
    // playbook, which loads the catalogue.
    std::ofstream(env_.root() / "logs/app.log", std::ios::app)
        << "2026-01-05T10:00:00Z ERROR disk write failed\n2026-01-05T10:00:01Z ERROR disk write failed\n";
    const ToolRun run = env_.run({"scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("ERROR ") + c.logged), std::string::npos) << run.err;
  }
}

// Every name of one of the data directory's own files, through "..", a link
// to the folder, a link to the file (also one to a file not there yet), a
// hard link, another case of its name or a relative path, is refused before
// anything is written or scanned: the files stay as they were and the store
// stays a database.
TEST_F(CliScan, ExportRefusesEveryPathToTheDataDirectorysOwnFiles) {
  const fs::path root = env_.root().path();
  const fs::path data = env_.data_dir();
  run_ok(env_, {"scan"});
  env_.root().write("data/quorvex-agent.pid", "4711");
  env_.root().write("data/cli-control.json", R"({"action":"scan","view":null})");
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(data, root / "data-link");
  env_.set_working_dir(root / "elsewhere");
  const char* const names[] = {"quorvex.db",        "quorvex.db-wal",     "quorvex.db-shm",
                               "quorvex-agent.pid", "quorvex-agent.lock", "cli-control.json",
                               "playbooks.yaml",    "quorvex.log",        "quorvex.log.0"};
  std::map<std::string, std::optional<std::string>> before;
  for (const std::string name : names) {
    before[name] = fs::exists(data / name) ? std::optional(read_text(data / name)) : std::nullopt;
  }
  ASSERT_FALSE(before["quorvex.log.0"]) << "one of the files is not there yet";

  for (const std::string name : names) {
    fs::create_symlink(data / name, root / ("link-" + name));
    std::vector<std::vector<std::string>> spellings = {
        {"export", "--out", (data / name).string()},
        {"export", "--out", "../data/" + name},
        {"export", "--out", (root / "elsewhere/../data" / name).string()},
        {"export", "--out", (root / "data-link" / name).string()},
        {"export", "--out", (root / ("link-" + name)).string()},
        {"--data-dir", "../data-link", "export", "--out", (data / name).string()},
        {"export", "--out", (data / quorvex_lib::text::ascii_upper(name)).string()},
        {"export", "--out",
         (root / "data-link" / (quorvex_lib::text::ascii_upper(name.substr(0, 1)) + name.substr(1))).string()},
    };
    if (before[name]) {
      fs::create_hard_link(data / name, root / ("hard-" + name));
      spellings.push_back({"export", "--out", (root / ("hard-" + name)).string()});
    }
    for (const auto& args : spellings) {
      const std::string& out = args.back();
      SCOPED_TRACE(out);
      const ToolRun run = env_.run(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(without_log_lines(run.err),
                "error: writing " + out + ": refusing to overwrite the data directory's " + name + "\n");
    }
  }
  for (const std::string name : names) {
    const auto now = fs::exists(data / name) ? std::optional(read_text(data / name)) : std::nullopt;
    EXPECT_EQ(now, before[name]) << name;
  }
  EXPECT_EQ(SqlProbe(data / "quorvex.db").text("PRAGMA integrity_check"), "ok");

  // A file of the user's own beside them is no store file.
  env_.root().write("data/quorvex.db.bak", "an old copy");
  run_check_text(env_, "$ export --out ../data/quorvex.db.bak\n> Wrote export bundle to ../data/quorvex.db.bak.\n");
  EXPECT_EQ(nlohmann::json::parse(read_text(data / "quorvex.db.bak")).size(), 4u);
}

// A target that is no file in a folder (a pipe behind /dev/fd, a character
// device) gets the bundle like a file does. One that is the tool's own
// standard output or error, by any name, gets it through that stream as the
// shell left it (piped, redirected, appended), ended by a line end, and the
// line goes to the other stream, or to neither when both are the target. A
// target that refuses connections makes every check warn, and the stream
// that carries the bundle holds nothing else: no log line, no colour code.
TEST_F(CliScan, ExportWritesIntoPipesAndDevices) {
  const RefusingPort offline;
  run_ok(env_, {"latency", "add", offline.url(), "--label", "offline"});
  enum class Stream { out, err, file, none };
  const fs::path file = env_.root().path() / "shell.log";
  const std::string earlier = "an earlier line\n";
  const struct {
    std::string out;
    std::string redirection;  // of the shell, into `file` as $1
    Stream bundle;
    Stream line;
    std::string file_keeps;  // what is left of `file` before the bundles
    int exports = 1;         // runs one after the other
  } targets[] = {
      {"/dev/stdout", "", Stream::out, Stream::err, ""},
      {"/dev/fd/1", "", Stream::out, Stream::err, ""},
      {"/proc/self/fd/1", "", Stream::out, Stream::err, ""},
      {"/dev/stderr", "", Stream::err, Stream::out, ""},
      {"/dev/null", "", Stream::none, Stream::out, ""},
      {"/dev/stdout", R"(> "$1")", Stream::file, Stream::err, ""},
      {"/dev/stdout", R"(>> "$1")", Stream::file, Stream::err, earlier},
      {"/dev/stdout", R"(>> "$1")", Stream::file, Stream::err, earlier, 2},
      {"/dev/stdout", "2>&1", Stream::out, Stream::none, ""},
      {"/dev/stdout", R"(> "$1" 2>&1)", Stream::file, Stream::none, ""},
      {"/dev/stderr", R"(2> "$1")", Stream::file, Stream::out, ""},
      // No --out: the bundle goes to standard output as it is.
      {"", "2>&1", Stream::out, Stream::none, ""},
      {"", R"(> "$1" 2>&1)", Stream::file, Stream::none, ""},
  };
  // Nothing but bundles, each alone on its lines: the pretty form closes the
  // top object with a "}" of its own line.
  const auto bundles_in = [](const std::string& text) {
    std::vector<std::string> bundles;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find("\n}\n", start);
      if (end == std::string::npos) return std::vector<std::string>{};
      bundles.push_back(text.substr(start, end + 3 - start));
      start = end + 3;
    }
    for (const std::string& bundle : bundles) {
      if (!bundle.starts_with("{\n") || !nlohmann::json::accept(bundle) || nlohmann::json::parse(bundle).size() != 4u)
        return std::vector<std::string>{};
    }
    return bundles;
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.out + " " + target.redirection + " x" + std::to_string(target.exports));
    env_.root().write(file.filename().string(), earlier);
    const std::string once =
        R"("$0" export )" + (target.out.empty() ? "" : "--out " + target.out) + " " + target.redirection;
    std::string script = once;
    for (int again = 1; again < target.exports; ++again) script += " && " + once;
    const ToolRun run = run_process("/bin/bash", {"-c", script, built_tool().string(), file.string()}, env_.env());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string lines;
    for (int again = 0; again < target.exports; ++again) lines += "Wrote export bundle to " + target.out + ".\n";
    const std::map<Stream, std::string> streams{{Stream::out, run.out}, {Stream::err, run.err}};
    for (const auto& [stream, text] : streams) {
      if (stream == target.bundle) {
        EXPECT_EQ(bundles_in(text).size(), 1u) << text;
      } else {
        // The other stream carries the warnings besides the line.
        EXPECT_EQ(without_log_lines(text), stream == target.line ? lines : "");
      }
    }
    const std::string kept = read_text(file);
    if (target.bundle != Stream::file) {
      EXPECT_EQ(kept, earlier);
      continue;
    }
    ASSERT_TRUE(kept.starts_with(target.file_keeps)) << kept;
    EXPECT_EQ(bundles_in(kept.substr(target.file_keeps.size())).size(), static_cast<std::size_t>(target.exports))
        << kept;
  }

  // A process substitution: the shell hands the tool /dev/fd/N, the write end
  // of a pipe into gzip.
  const fs::path packed = env_.root().path() / "bundle.json.gz";
  const ToolRun substituted = run_process(
      "/bin/bash", {"-c", R"("$0" export --out >(gzip > "$1"); wait $!)", built_tool().string(), packed.string()},
      env_.env());
  ASSERT_EQ(substituted.status, 0) << substituted.err;
  EXPECT_TRUE(matches_golden(substituted.out, "Wrote export bundle to /dev/fd/{{\\d+}}.\n")) << substituted.out;
  const ToolRun unpacked = run_process("/bin/gzip", {"-dc", packed.string()}, env_.env());
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(nlohmann::json::parse(unpacked.out).size(), 4u);
  EXPECT_FALSE(unpacked.out.ends_with('\n')) << "written as a file is, byte for byte";
  EXPECT_EQ(SqlProbe(env_.data_dir() / "quorvex.db").text("PRAGMA integrity_check"), "ok");
}

TEST_F(CliScan, WatchPrintsOneLinePerScan) {
  const auto two_lines = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n') >= 3; };
  const ToolRun text = env_.run({"watch", "--interval", "0"}, "", {two_lines});
  EXPECT_TRUE(matches_golden(text.out,
                             "Watching device health every 2s (Ctrl-C to stop)\xE2\x80\xA6\n"
                             "{{(\\S+  score \\d+ \\((Poor|Fair|Good)\\)  \\d+c/\\d+w/\\d+i\\n)+}}"))
      << text.out;

  const ToolRun json = env_.run({"watch", "--json", "--interval=1"}, "", {two_lines});
  std::istringstream lines(json.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Watching device health every 2s (Ctrl-C to stop)\xE2\x80\xA6");
  for (int index = 0; index < 2; ++index) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.find("\": "), std::string::npos) << line;
    EXPECT_EQ(line.find(", \""), std::string::npos) << line;
    const auto summary = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(summary.begin().key(), "score");
  }
}

TEST_F(CliScan, WatchUsesThePollIntervalAndStopsWhenNobodyReads) {
  run_ok(env_, {"config", "poll", "30"});
  const auto header = [](const std::string& out) { return out.find('\n') != std::string::npos; };
  const ToolRun polled = env_.run({"watch"}, "", {header});
  EXPECT_EQ(polled.out.substr(0, polled.out.find('\n')),
            "Watching device health every 30s (Ctrl-C to stop)\xE2\x80\xA6");

  run_ok(env_, {"config", "poll", "0"});
  const auto first_scan = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n') >= 2; };
  const ToolRun closed = env_.run({"watch", "--interval", "2"}, "", {first_scan, true});
  EXPECT_EQ(closed.status, 1);
  EXPECT_TRUE(matches_golden(without_log_lines(closed.err), "error: write standard output: Broken pipe\n"))
      << closed.err;
}

constexpr const char* kWatchBanner = "Watching device health every 2s (Ctrl-C to stop)\xE2\x80\xA6\n";

ChildOptions watch_options(ToolEnv& env) {
  ChildOptions options;
  options.args = {"watch", "--interval", "2"};
  options.env = env.env();
  return options;
}

// Ctrl-C while the scan's probe waits on a server that never answers: the
// probe lets go of the server, nothing of the scan is shown, the store is
// closed with an empty write-ahead log and the watch ends by the signal.
TEST(CliWatch, AnInterruptionStopsTheScanUnderWay) {
  using namespace std::chrono_literals;
  ToolEnv env;
  const HoldingServer held;
  prepare_for_scans(env, held.url(), env.root().path() / "logs");
  Child watch(built_cli(), watch_options(env));
  ASSERT_TRUE(held.wait_for_requests(1, 60s)) << watch.err();
  ASSERT_EQ(watch.out(), kWatchBanner);

  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(60s), 128 + SIGINT) << watch.err();
  EXPECT_TRUE(held.wait_for_closes(1, 60s));
  EXPECT_EQ(watch.out(), kWatchBanner);
  EXPECT_EQ(without_log_lines(watch.err()), "");
  EXPECT_EQ(fs::file_size(env.data_dir() / "quorvex.db-wal"), 0u);
}

// Whether the main thread of `pid` has SIGINT blocked: the watch blocks its
// stop signals before its agent starts and takes them on a thread of its own.
bool blocks_interrupts(pid_t pid) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigBlk:")) continue;
    return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
  }
  return false;
}

// Ctrl-C while the watch is still starting, its store held by another
// writer so that the start cannot be over before the signal comes: the watch
// ends by the signal having printed nothing, not even its first line.
TEST(CliWatch, AnInterruptionBeforeTheFirstLineEndsTheWatchSilently) {
  using namespace std::chrono_literals;
  ToolEnv env;
  const LoopbackServer site;
  prepare_for_scans(env, site, env.root().path() / "logs");
  const struct {
    const char* when;
    std::chrono::milliseconds after_exec;
    bool once_taking_signals;
  } cases[] = {
      {"5 ms after it starts", 5ms, false},
      {"30 ms after it starts", 30ms, false},
      {"once it takes its stop signals itself", 0ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    SqlProbe writer(env.data_dir() / "quorvex.db");
    writer.exec("BEGIN IMMEDIATE");
    Child watch(built_cli(), watch_options(env));
    ASSERT_TRUE(watch.wait_for_exec());
    std::this_thread::sleep_for(c.after_exec);
    if (c.once_taking_signals) {
      // A bound for a loaded machine, not a speed.
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!blocks_interrupts(watch.pid()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      ASSERT_TRUE(blocks_interrupts(watch.pid())) << watch.err();
    }
    watch.signal(SIGINT);
    writer.exec("COMMIT");
    EXPECT_EQ(watch.wait(60s), 128 + SIGINT) << watch.err();
    EXPECT_EQ(watch.out(), "");
    EXPECT_EQ(without_log_lines(watch.err()), "");
  }
}

// The watch's first line goes to an output that is full and never read, so
// its write never ends; the first Ctrl-C cannot stop that, the next one ends
// the watch there and then.
TEST(CliWatch, ASecondInterruptionEndsTheWatchWhateverIsUnderWay) {
  using namespace std::chrono_literals;
  ToolEnv env;
  const LoopbackServer site;
  prepare_for_scans(env, site, env.root().path() / "logs");
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
  ::fcntl(output[1], F_SETPIPE_SZ, 4096);
  const std::string filler(512, 'x');
  while (::write(output[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(output[1], F_SETFL, 0);  // the watch's writes wait
  ChildOptions options = watch_options(env);
  options.output_fd = output[1];
  Child watch(built_cli(), options);
  ::close(output[1]);

  const auto writing = [&] {
    return read_text("/proc/" + std::to_string(watch.pid()) + "/wchan").find("pipe_write") != std::string::npos;
  };
  const auto ended = [&] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(watch.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == watch.pid();
  };
  for (int tries = 0; tries < 600 && !writing(); ++tries) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(writing()) << watch.err();
  // Interrupted again and again, since two that come at once count as one.
  for (int tries = 0; tries < 600 && !ended(); ++tries) {
    watch.signal(SIGINT);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(watch.wait(1s), 128 + SIGINT) << watch.err();
  ::close(output[0]);
}

}  // namespace
}  // namespace quorvex_test::cli
