// Builds the data directory the whole-process benchmarks run on: a store
// with N issues, reachability targets on a loopback port (two http ones
// unless told otherwise), and a folder of watched log files whose cursors
// sit at their current end, optionally with new text appended after the
// cursor (what one scan will read).
//
//   quorvex_bench_fixture DATA_DIR LOGS_DIR PORT [--issues N] [--files N]
//                         [--new-bytes N] [--corpus typical|worst]
//                         [--targets N] [--scheme http|https]
#include "log_corpus.hpp"
#include "models/paths.hpp"
#include "store/store.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace models = quorvex_lib::models;
using quorvex_lib::Result;

// The defaults describe the smallest fixture: two http targets, no issues and no log files. The
// three positional arguments have no default.
struct Options {
  fs::path data_dir;
  fs::path logs_dir;
  std::string port;
  std::size_t issues = 0;
  std::size_t files = 0;
  std::size_t new_bytes = 0;
  std::size_t targets = 2;
  std::string scheme = "http";
  bool worst = false;
};

// Text already in each file before the cursor: ordinary lines, so the
// first sight (which only places the cursor) costs what it costs in life.
constexpr std::string_view kOldLine = "2026-12-16T09:00:00+00:00 service started, listening on port 8080\n";

// Accepts a decimal count only if the whole text is used. "12x" stops at the x and is refused, as
// are an empty text, a minus sign and a number too large for size_t. On a false return, out may
// already have been written, as 12 is for "12x".
bool parse_count(std::string_view text, std::size_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Reads three positional arguments, then name and value pairs in any order; a repeated option
// keeps its last value. After a false return the options may be partly filled, so main does not
// use them.
bool parse_options(int argc, char** argv, Options& options) {
  if (argc < 4) return false;
  options.data_dir = argv[1];
  options.logs_dir = argv[2];
  options.port = argv[3];
  // The bound i + 1 < argc keeps argv[i + 1] a real argument. A last name with no value is
  // therefore not visited here and is left to the parity test after the loop.
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--corpus") {
      options.worst = value == "worst";
      continue;
    }
    if (name == "--scheme") {
      if (value != "http" && value != "https") return false;
      options.scheme = value;
      continue;
    }
    // Picks the field a count goes to. An unknown name gives a null pointer, which the test below
    // catches before parse_count would dereference it.
    std::size_t* target = name == "--issues"      ? &options.issues
                          : name == "--files"     ? &options.files
                          : name == "--new-bytes" ? &options.new_bytes
                          : name == "--targets"   ? &options.targets
                                                  : nullptr;
    if (target == nullptr || !parse_count(value, *target)) return false;
  }
  // The program name and three positional arguments make 4, and each pair adds 2, so a complete
  // command line has an even argc. With argc = 7 the last option lacks its value and the line is
  // refused.
  return argc % 2 == 0;
}

// Each index gives its own fingerprint, so a new store ends up with count separate issues. The
// first failed upsert ends the loop, and the issues before it stay stored.
Result<void> seed_issues(quorvex_lib::store::Store& store, std::size_t count) {
  constexpr models::Severity kSeverities[] = {models::Severity::info, models::Severity::warning,
                                              models::Severity::critical};
  for (std::size_t i = 0; i < count; ++i) {
    quorvex_lib::store::IssueUpsert upsert;
    upsert.fingerprint = "bench:seed:" + std::to_string(i);
    upsert.title = "Seeded issue " + std::to_string(i);
    upsert.summary = "A stored issue that makes the list as long as a busy machine's.";
    // Indexes 0, 1 and 2 give info, warning and critical, and 3 starts again at info.
    upsert.severity = kSeverities[i % 3];
    upsert.category = models::Category::stability;
    upsert.recommendations = {"Look at the log.", "Restart the service."};
    upsert.evidence = "line " + std::to_string(i);
    upsert.source = "bench";
    TRY(store.upsert_issue(upsert));
  }
  return {};
}

// Writes each file in two steps around its cursor: the old line, the cursor at that line's end,
// then any new text. The next scan thus finds exactly the new text unread.
Result<void> seed_logs(quorvex_lib::store::Store& store, const Options& options) {
  std::error_code error;
  fs::create_directories(options.logs_dir, error);
  if (error) return quorvex_lib::fail("create " + options.logs_dir.string() + ": " + error.message());
  // One generator with a constant seed serves all the files, so this function brings no variation
  // of its own from run to run.
  quorvex_bench::LogCorpus corpus(0x5eed);
  for (std::size_t i = 0; i < options.files; ++i) {
    const fs::path file = options.logs_dir / ("service" + std::to_string(i) + ".log");
    // Truncation drops text left by an earlier run, and binary mode keeps the byte count equal to
    // kOldLine.size(), on which the cursor relies.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << kOldLine;
    // Pushes the line out of the stream's buffer, so the file already has the length that the
    // cursor is about to record.
    out.flush();
    TRY(store.set_file_cursor(models::path_text(file), static_cast<std::int64_t>(kOldLine.size()), std::nullopt));
    if (options.new_bytes == 0) continue;
    const std::string text = options.worst ? corpus.worst(options.new_bytes, 12) : corpus.typical(options.new_bytes);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Stream errors stick, so a file that could not be opened is also reported here.
    if (!out) return quorvex_lib::fail("write " + file.string());
  }
  return {};
}

// The default fixture's two targets come first, then numbered ones.
constexpr std::pair<std::string_view, std::string_view> kFirstTargets[] = {{"/", "Loopback"},
                                                                           {"/health", "Loopback health"}};

// Targets are numbered by their index, not by their place among the extra ones. With 3 targets the
// paths are /, /health and /target/2, the last labelled "Loopback 2"; with 0 the list is empty.
std::vector<models::LatencyTarget> latency_targets(const Options& options) {
  const std::string base = options.scheme + "://127.0.0.1:" + options.port;
  std::vector<models::LatencyTarget> targets;
  for (std::size_t i = 0; i < options.targets; ++i) {
    if (i < std::size(kFirstTargets)) {
      const auto [path, label] = kFirstTargets[i];
      targets.push_back(models::LatencyTarget::make(base + std::string(path), label));
      continue;
    }
    const std::string number = std::to_string(i);
    targets.push_back(models::LatencyTarget::make(base + "/target/" + number, "Loopback " + number));
  }
  return targets;
}

// The store must be open first, since the settings, issues and cursors all go into it. Lists in
// the settings are replaced, not extended, so a second build on the same directory does not double
// them, and the exclusions are emptied so none can cover the log folder.
Result<void> build(const Options& options) {
  auto store = TRY(quorvex_lib::store::Store::open(options.data_dir / "quorvex.db"));
  TRY(store->modify_settings([&](models::AppSettings& settings) -> Result<bool> {
    settings.latency_targets = latency_targets(options);
    settings.file_log_paths = {models::path_text(options.logs_dir)};
    settings.excluded_log_paths.clear();
    return true;
  }));
  TRY(seed_issues(*store, options.issues));
  TRY(seed_logs(*store, options));
  return {};
}

}  // namespace

// The exit code tells a calling script what went wrong: 2 for a bad command line, 1 for a failed
// build, 0 when the fixture is ready.
int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s DATA_DIR LOGS_DIR PORT [--issues N] [--files N] [--new-bytes N] "
                 "[--corpus typical|worst] [--targets N] [--scheme http|https]\n",
                 argv[0]);
    return 2;
  }
  const auto built = build(options);
  if (!built) {
    std::fprintf(stderr, "fixture: %s\n", built.error().chain().c_str());
    return 1;
  }
  return 0;
}
