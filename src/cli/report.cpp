// timeline, export and platform.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "ipc/ipc.hpp"
#include "logbook/bus.hpp"
#include "platform/profile.hpp"
#include "playbooks/catalog.hpp"
#include "store/data_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace quorvex_lib::cli {
namespace {

struct TimelineArgs {
  std::int64_t hours = 24;
  bool json = false;
};

struct ExportArgs {
  std::optional<std::string> out;
};

constexpr std::string_view kWroteBundle = "Wrote export bundle to {}.\n";

Result<void> print_timeline(const TimelineArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto points = TRY(agent->store().timeline(args.hours));
  if (args.json) {
    return print_json_array(points, [](const models::TimelinePoint& point) { return models::to_json(point); });
  }
  if (points.empty()) {
    say("No samples in the last {} hour(s).\n", args.hours);
    return {};
  }
  for (const auto& point : points) {
    const unsigned score = point.score;
    say("{}  score {} ({})  {}c/{}w\n", point.timestamp, score, score_label(score), point.critical_count,
        point.warning_count);
  }
  say("\n{} sample(s).\n", points.size());
  return {};
}

// The files the programs keep in the data directory. A bundle written over
// one of them would destroy the store (and every program that has it open),
// its lock, the desktop program's pid or control file, the catalogue or a log.
std::array<std::string, 9> own_file_names() {
  const std::string database(store::kDatabaseFileName);
  return {database,
          database + std::string(store::kWalSuffix),
          database + std::string(store::kShmSuffix),
          std::string(ipc::kPidFileName),
          std::string(ipc::kLockFileName),
          std::string(ipc::kControlFileName),
          std::string(playbooks::kCatalogFileName),
          std::string(logbook::kTextLogFileName),
          std::string(logbook::kOldTextLogFileName)};
}

bool is_same_file(const struct stat& file, const std::filesystem::path& other) {
  struct stat info {};
  return ::stat(other.c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

// Refuses a path that leads to one of those files, known by device and inode
// rather than by spelling: a hard link or a bind mount names the same file
// under other text, while a pipe or a terminal (/dev/stdout, a process
// substitution) has no name to resolve at all and is simply written. A file
// not there yet is one of ours when a write would create it in the data
// directory under one of our names, in any case, since a volume that ignores
// case would open our file. Nothing is opened: this process must not open or
// close the store's files outside SQLite.
Result<void> refuse_own_file(const std::string& path) {
  const std::filesystem::path data_dir = store::data_dir();
  const auto refuse = [&](const std::string& name) -> Result<void> {
    return fail(Error(fmt::format("refusing to overwrite the data directory's {}", name)).context("writing " + path));
  };
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    for (const std::string& name : own_file_names()) {
      if (is_same_file(target, data_dir / name)) return refuse(name);
    }
    return {};
  }
  if (errno != ENOENT) return fail(Error(std::strerror(errno)).context("writing " + path));
  const auto created = TRY_CONTEXT(files::resolved_path(path), "writing " + path);
  struct stat folder {};
  if (::stat(created.parent_path().c_str(), &folder) != 0 || !is_same_file(folder, data_dir)) return {};
  for (const std::string& name : own_file_names()) {
    if (text::equals_ignore_ascii_case(created.filename().string(), name)) return refuse(name);
  }
  return {};
}

// Which of the tool's own standard output and error `path` names, known by
// device and inode as the data directory's files are: /dev/stdout,
// /dev/fd/1 or any other name of the file, pipe or terminal the shell gave
// it. A second open of that would start at offset 0, truncate an appended
// log or glue the confirmation onto a piped bundle.
struct StandardStreams {
  bool out = false;
  bool err = false;
};

bool names_stream(int fd, const std::string& path) {
  struct stat stream {};
  return ::fstat(fd, &stream) == 0 && is_same_file(stream, path);
}

StandardStreams streams_named(const std::string& path) {
  return {names_stream(STDOUT_FILENO, path), names_stream(STDERR_FILENO, path)};
}

bool streams_are_one() {
  struct stat out {};
  struct stat err {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

// The console log writes to standard error, so a bundle sent there (by
// /dev/stderr, or through standard output when 2>&1 made the two streams
// one) would carry the run's warnings. Those come from the check that builds
// the bundle, long before it is written: the log stays off that stream for
// the whole run, and the warnings are still in quorvex.log.
logbook::Console console_for_export(const ExportArgs& args) {
  const bool bundle_on_error_stream = args.out ? streams_named(*args.out).err : streams_are_one();
  return bundle_on_error_stream ? logbook::Console::off : logbook::Console::standard_error;
}

// Writes the text and a line end through the stream as the shell left it,
// append mode and offset included, as a plain export prints it: appended
// bundles stay on lines of their own and a prompt starts on a fresh line.
// The stream is flushed, so a failed write is known before any line says it
// succeeded.
Result<void> write_through(std::FILE* stream, const std::string& path, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fputc('\n', stream) == EOF ||
      std::fflush(stream) != 0) {
    return fail(Error(std::strerror(errno)).context("writing " + path));
  }
  return {};
}

// Truncates or creates the file and writes the text without a final line end.
Result<void> write_bundle(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(Error(std::strerror(errno)).context("writing " + path));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return fail(Error(std::strerror(write_errno)).context("writing " + path));
  if (!closed) return fail(Error(std::strerror(errno)).context("writing " + path));
  return {};
}

Result<void> export_bundle(const ExportArgs& args) {
  if (args.out) TRY(refuse_own_file(*args.out));
  auto agent = TRY(agent::AgentState::init());
  const auto bundle = TRY(agent->export_bundle());
  std::string text;
  try {
    text = json::dump_pretty(models::to_json(bundle));
  } catch (const std::exception& error) {
    return fail(fmt::format("serialize JSON: {}", error.what()));
  }
  if (!args.out) {
    write_out(text + "\n");
    return {};
  }
  // Again now that the agent has started: it may have made the data
  // directory and the store that the first look did not find.
  TRY(refuse_own_file(*args.out));
  const StandardStreams named = streams_named(*args.out);
  if (!named.out && !named.err) {
    TRY(write_bundle(*args.out, text));
    say(kWroteBundle, *args.out);
    return {};
  }
  // The line goes to whichever stream does not carry the bundle; with both
  // on it (2>&1), to neither, so the bundle still reads as JSON.
  TRY(write_through(named.out ? stdout : stderr, *args.out, text));
  if (!named.out) say(kWroteBundle, *args.out);
  if (!named.err) std::fputs(fmt::format(kWroteBundle, shown_text(*args.out)).c_str(), stderr);
  return {};
}

}  // namespace

void add_timeline_command(Grammar& grammar) {
  auto args = std::make_shared<TimelineArgs>();
  CLI::App& command = grammar.command(grammar.root(), "timeline", "Print the health-score timeline");
  grammar.signed_option(command, "--hours", "HOURS", args->hours, "Hours of history to include")->default_str("24");
  grammar.json_flag(command, args->json);
  grammar.on_run(command, [args] { return print_timeline(*args); });
}

void add_export_command(Grammar& grammar) {
  auto args = std::make_shared<ExportArgs>();
  CLI::App& command = grammar.command(grammar.root(), "export", "Export a local JSON bundle for IT");
  grammar.text_option(command, "--out", "FILE", args->out, "Write the bundle to a file instead of stdout");
  grammar.on_run(command, [args] { return export_bundle(*args); });
  grammar.console_for(command, [args] { return console_for_export(*args); });
}

void add_platform_command(Grammar& grammar) {
  CLI::App& command = grammar.command(grammar.root(), "platform", "Print the detected platform");
  grammar.on_run(
      command,
      []() -> Result<void> {
        say("{}\n", platform::current_profile().platform_name);
        return {};
      },
      DataDirUse::unused);
}

}  // namespace quorvex_lib::cli
