// The command-line tool as a process under faults: killed with SIGKILL in
// the middle of its scans, watched log files that are rotated, truncated,
// replaced, deleted or turned into something unreadable, a damaged or
// read-only data directory, a full disk, and several programs on one store
// at once. Every scan probes a loopback server only; every child is reaped,
// whatever the outcome.
#include "collectors/filelog/classify.hpp"
#include "models/paths.hpp"
#include "store/store.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/planted_file.hpp"
#include "support/sql_probe.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace filelog = quorvex_lib::collectors::filelog;
namespace models = quorvex_lib::models;
using namespace std::chrono_literals;
using quorvex_test::Child;
using quorvex_test::ChildOptions;

constexpr auto kScanLimit = 60s;

// A word made of letters only, so that texts built from different numbers
// keep different fingerprints (digits are normalised away).
std::string word(std::uint64_t number) {
  std::string out = "q";
  do {
    out += static_cast<char>('a' + number % 26);
    number /= 26;
  } while (number != 0);
  return out;
}

// A concerning message written twice in one append: one finding, counted
// once per window.
std::string concerning_pair(std::uint64_t number) {
  const std::string line = "ERROR backup job " + word(number) + " could not reach its peer\n";
  return line + line;
}

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class FaultProcess : public testing::Test {
 protected:
  fs::path data_dir() const { return root_ / "data"; }
  fs::path logs_dir() const { return root_ / "logs"; }
  fs::path db_path() const { return data_dir() / "quorvex.db"; }

  // Creates the store with loopback targets and the given watched paths,
  // and closes it again before any child runs.
  void configure(const std::vector<fs::path>& watched) {
    fs::create_directories(logs_dir());
    auto store = quorvex_lib::store::Store::open(db_path());
    ASSERT_TRUE(store) << store.error().chain();
    auto saved = (*store)->modify_settings([&](models::AppSettings& settings) -> quorvex_lib::Result<bool> {
      settings.latency_targets = {models::LatencyTarget::make(server_.url(), "Loopback")};
      settings.file_log_paths.clear();
      for (const auto& path : watched) settings.file_log_paths.push_back(models::path_text(path));
      settings.excluded_log_paths.clear();
      return true;
    });
    ASSERT_TRUE(saved) << saved.error().chain();
  }

  ChildOptions cli(std::vector<std::string> args) const {
    ChildOptions options;
    options.args = std::move(args);
    options.env = {{"QUORVEX_DATA_DIR", data_dir().string()}, {"NO_COLOR", "1"}};
    return options;
  }

  // Runs one `scan`; gives its exit status (absent after a time-out).
  std::optional<int> scan(ChildOptions options, std::string* err = nullptr) {
    options.args = {"scan", "--json"};
    Child child(quorvex_test::built_cli(), options);
    const auto status = child.wait(kScanLimit);
    if (err != nullptr) *err = child.err();
    EXPECT_TRUE(status) << "scan did not end within " << kScanLimit.count() << " s";
    return status;
  }
  std::optional<int> scan() { return scan(cli({})); }

  bool has_finding(std::uint64_t number, const fs::path& file) {
    const std::string line = "ERROR backup job " + word(number) + " could not reach its peer";
    quorvex_test::SqlProbe probe(db_path());
    return probe.integer("SELECT count(*) FROM issues WHERE fingerprint = '" +
                         filelog::line_fingerprint(line, models::path_text(file)) + "'") > 0;
  }

  quorvex_test::TempDir root_;
  quorvex_test::LoopbackServer server_;
};

// Every round appends new concerning text, starts a `watch` and a `scan` on
// the same data directory and kills the watch at a moment drawn from a
// seeded generator. A window may be lost with the killed process, but none
// may count twice, and the database must stay whole.
TEST_F(FaultProcess, KillNineDuringScansLeavesTheStoreSound) {
  const char* rounds_text = std::getenv("QUORVEX_KILL_ROUNDS");
  const char* seed_text = std::getenv("QUORVEX_KILL_SEED");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 20;
  const std::uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : std::random_device{}();
  SCOPED_TRACE("QUORVEX_KILL_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);

  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(logs_dir() / ("app" + std::to_string(i) + ".log"));
    fs::create_directories(logs_dir());
    append(files.back(), "service started\n");
  }
  configure({logs_dir()});
  // The first scan places the cursors; its length sets the range of the
  // kill moments.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(scan(), 0);
  const auto scan_time =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::uniform_int_distribution<std::int64_t> moment(0, scan_time.count() * 3 / 2);

  std::uint64_t next_text = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& file : files) {
      for (int k = 0; k < 3; ++k) append(file, concerning_pair(next_text++));
    }
    Child watch(quorvex_test::built_cli(), cli({"watch", "--interval", "2", "--json"}));
    Child other(quorvex_test::built_cli(), cli({"scan", "--json"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    watch.signal(SIGKILL);
    EXPECT_EQ(watch.wait(10s), 128 + SIGKILL);
    const auto other_status = other.wait(kScanLimit);
    ASSERT_EQ(other_status, 0) << other.err();

    quorvex_test::SqlProbe probe(db_path());
    ASSERT_EQ(probe.text("PRAGMA integrity_check"), "ok");
    EXPECT_LE(probe.integer("SELECT coalesce(max(occurrence_count), 0) FROM issues WHERE source LIKE 'filelog:%'"), 1);
    for (const auto& file : files) {
      const auto cursor =
          probe.integer("SELECT offset FROM file_log_cursors WHERE path = '" + models::path_text(file) + "'");
      EXPECT_LE(cursor, static_cast<std::int64_t>(fs::file_size(file))) << file;
    }
    if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) break;
  }
  // The rounds did store findings: the checks above were not about an empty table.
  EXPECT_GT(quorvex_test::SqlProbe(db_path()).integer("SELECT count(*) FROM issues WHERE source LIKE 'filelog:%'"), 0);
}

// What happens to a watched file between two scans, and whether the text
// written with the change and the text appended after the next scan are
// counted. A healthy file beside it shows that the scan goes on.
struct FileChange {
  const char* name;
  std::function<void(const fs::path& file, std::string_view new_text)> change;
  bool change_text_counted;
  // Makes the path an ordinary appendable file again; absent when it stays
  // gone.
  std::function<void(const fs::path& file)> restore;
  bool as_nobody = false;
};

void write_file(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

const std::string kOldText = std::string(40, '-') + " service started\n";

std::vector<FileChange> file_changes() {
  return {
      {"rotated by rename",
       [](const fs::path& file, std::string_view text) {
         fs::rename(file, file.string() + ".1");
         write_file(file, text);
       },
       false, [](const fs::path&) {}},
      {"truncated by copy-truncate",
       [](const fs::path& file, std::string_view text) {
         fs::copy_file(file, file.string() + ".1");
         fs::resize_file(file, 0);
         append(file, text);
       },
       false, [](const fs::path&) {}},
      {"replaced by a larger file",
       [](const fs::path& file, std::string_view text) {
         fs::remove(file);
         std::string bigger;
         while (bigger.size() < 4 * kOldText.size() * 8) bigger += "restarted, all well\n";
         write_file(file, bigger + std::string(text));
       },
       true, [](const fs::path&) {}},
      {"deleted while watched", [](const fs::path& file, std::string_view) { fs::remove(file); }, false, {}},
      {"turned into a FIFO",
       [](const fs::path& file, std::string_view) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       false,
       {}},
      {"made unreadable",
       [](const fs::path& file, std::string_view text) {
         append(file, text);
         fs::permissions(file, fs::perms::none);
       },
       false, [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write); },
       true},
      {"made a symlink loop",
       [](const fs::path& file, std::string_view) {
         fs::remove(file);
         fs::create_symlink(file.filename().string() + ".other", file);
         fs::create_symlink(file.filename(), file.string() + ".other");
       },
       false,
       {}},
  };
}

TEST_F(FaultProcess, WatchedFileChangesLeaveTheScanGoing) {
  for (const auto& change : file_changes()) {
    SCOPED_TRACE(change.name);
    const fs::path folder = root_ / change.name;
    fs::create_directories(folder);
    const fs::path watched = folder / "watched.log";
    const fs::path healthy = folder / "healthy.log";
    write_file(watched, std::string(kOldText) + kOldText + kOldText + kOldText);
    write_file(healthy, kOldText);
    configure({watched, healthy});
    ChildOptions options = cli({});
    if (change.as_nobody) {
      if (!quorvex_test::give_to_nobody(root_.path())) GTEST_SKIP() << "cannot hand the fixture to uid 65534";
      options.as_nobody = true;
    }
    ASSERT_EQ(scan(options), 0);  // first sight: cursors at the ends

    change.change(watched, concerning_pair(1));
    append(healthy, concerning_pair(2));
    std::string err;
    const auto status = scan(options, &err);
    if (status == quorvex_test::kCannotDropStatus) GTEST_SKIP() << "cannot drop to uid 65534";
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(has_finding(1, watched), change.change_text_counted);
    EXPECT_TRUE(has_finding(2, healthy));

    if (change.restore) {
      change.restore(watched);
      append(watched, concerning_pair(3));
      ASSERT_EQ(scan(options), 0);
      EXPECT_TRUE(has_finding(3, watched));
    }
    quorvex_test::SqlProbe probe(db_path());
    EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
    fs::remove_all(data_dir());
  }
}

// The data directory's files and their bytes, to show nothing was deleted,
// recreated or repaired.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = quorvex_test::read_text(entry.path());
  }
  return files;
}

struct Damage {
  const char* name;
  std::function<void(const fs::path& data_dir, const fs::path& db)> damage;
  const char* error_text;
  bool as_nobody = false;
};

std::vector<Damage> damages() {
  return {
      {"header overwritten",
       [](const fs::path&, const fs::path& db) {
         std::fstream file(db, std::ios::binary | std::ios::in | std::ios::out);
         file.write("this is not one!", 16);
       },
       "file is not a database"},
      {"settings row damaged",
       [](const fs::path&, const fs::path& db) {
         quorvex_test::SqlProbe(db).exec("UPDATE settings SET json = '{\"poll_seconds\": 15,' WHERE id = 1");
       },
       "while parsing"},
      {"data directory read-only",
       [](const fs::path& data_dir, const fs::path&) {
         ASSERT_TRUE(quorvex_test::give_to_nobody(data_dir));
         fs::permissions(data_dir, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "attempt to write a readonly database", true},
  };
}

TEST_F(FaultProcess, DamagedDataDirectoryIsAClearErrorAndStaysAsItIs) {
  for (const auto& damage : damages()) {
    SCOPED_TRACE(damage.name);
    configure({});
    damage.damage(data_dir(), db_path());
    const auto before = snapshot(data_dir());
    ChildOptions options = cli({});
    options.as_nobody = damage.as_nobody;
    if (damage.as_nobody && !quorvex_test::give_to_nobody(root_.path())) GTEST_SKIP() << "cannot hand the fixture over";
    std::string err;
    const auto status = scan(options, &err);
    if (status == quorvex_test::kCannotDropStatus) GTEST_SKIP() << "cannot drop to uid 65534";
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("error: "), std::string::npos) << err;
    EXPECT_NE(err.find(damage.error_text), std::string::npos) << err;
    EXPECT_EQ(snapshot(data_dir()), before);
    fs::permissions(data_dir(), fs::perms::owner_all);
    fs::remove_all(data_dir());
  }
}

// A full disk, made with RLIMIT_FSIZE just above the database's size: the
// scan's writes fail with EFBIG. The scan reports it and fails; the rows
// stored before stay, and the database stays whole.
TEST_F(FaultProcess, FullDiskFailsTheScanAndKeepsEarlierRows) {
  std::vector<fs::path> files;
  for (int i = 0; i < 8; ++i) {
    fs::create_directories(logs_dir());
    files.push_back(logs_dir() / ("app" + std::to_string(i) + ".log"));
    append(files.back(), kOldText);
  }
  configure({logs_dir()});
  ASSERT_EQ(scan(), 0);  // cursors placed
  for (std::size_t i = 0; i < files.size(); ++i) append(files[i], concerning_pair(i));
  ASSERT_EQ(scan(), 0);
  // A threshold issue that holds again (a busy machine raises one) may be
  // stored before the disk fills, since the room left grows with the
  // database's size; a file-log row's count must stay as it was.
  const std::string rows_query =
      "SELECT id, fingerprint, title, CASE WHEN source LIKE 'filelog:%' THEN occurrence_count END "
      "FROM issues ORDER BY id";
  const auto rows_before = quorvex_test::SqlProbe(db_path()).rows(rows_query);
  ASSERT_FALSE(rows_before.empty());
  std::uint64_t next_text = 100;
  for (const auto& file : files) {
    for (int k = 0; k < 4; ++k) append(file, concerning_pair(next_text++));
  }

  ChildOptions options = cli({});
  options.file_size_limit = fs::file_size(db_path()) + 4096;
  std::string err;
  const auto status = scan(options, &err);
  if (status == quorvex_test::kCannotDropStatus) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
  EXPECT_EQ(status, 1) << err;
  // EFBIG is SQLite's write error; a short write would be its "full" error.
  const bool reported = err.find("error: disk I/O error") != std::string::npos ||
                        err.find("error: database or disk is full") != std::string::npos;
  EXPECT_TRUE(reported) << err;

  quorvex_test::SqlProbe probe(db_path());
  EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
  const auto rows_after = probe.rows(rows_query);
  for (const auto& row : rows_before) {
    EXPECT_NE(std::find(rows_after.begin(), rows_after.end(), row), rows_after.end()) << row[2];
  }
  EXPECT_EQ(probe.integer("SELECT count(*) FROM settings"), 1);
}

// A full disk at several depths: wherever the scan's writes stop, the window
// it was storing keeps its cursor, so once space returns every finding is
// stored and none counts twice.
TEST_F(FaultProcess, FullDiskLosesNoFindingOnceSpaceReturns) {
  for (const std::uint64_t room_kib : {4, 8, 16, 32, 64}) {
    SCOPED_TRACE(std::to_string(room_kib) + " KiB left");
    const fs::path file = logs_dir() / "app.log";
    fs::create_directories(logs_dir());
    write_file(file, kOldText);
    configure({file});
    ASSERT_EQ(scan(), 0);  // cursor placed
    append(file, concerning_pair(room_kib) + concerning_pair(room_kib + 1));

    ChildOptions options = cli({});
    options.file_size_limit = fs::file_size(db_path()) + room_kib * 1024;
    std::string err;
    const auto status = scan(options, &err);
    if (status == quorvex_test::kCannotDropStatus) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
    EXPECT_EQ(status, 1) << err;
    ASSERT_EQ(scan(), 0);
    ASSERT_EQ(scan(), 0);
    EXPECT_TRUE(has_finding(room_kib, file));
    EXPECT_TRUE(has_finding(room_kib + 1, file));
    quorvex_test::SqlProbe probe(db_path());
    EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(probe.integer("SELECT max(occurrence_count) FROM issues WHERE source LIKE 'filelog:%'"), 1);
    fs::remove_all(data_dir());
    fs::remove_all(logs_dir());
  }
}

// What a process has open under the data directory, as /proc shows it: a
// file that another program deleted ends in " (deleted)".
std::vector<std::string> open_data_files(pid_t pid, const fs::path& data_dir) {
  std::vector<std::string> open;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
    const auto target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(data_dir.string())) open.push_back(target.string());
  }
  return open;
}

void run_ok(const ChildOptions& options) {
  Child child(quorvex_test::built_cli(), options);
  EXPECT_EQ(child.wait(kScanLimit), 0) << options.args.front() << ": " << child.err();
}

// Every command that ends leaves the store to the programs still running:
// a `watch` keeps its journal and every scan it reports keeps its sample.
TEST_F(FaultProcess, WatchKeepsItsJournalBesideOtherCommands) {
  configure({logs_dir()});
  Child watch(quorvex_test::built_cli(), cli({"watch", "--interval", "2", "--json"}));
  ASSERT_TRUE(watch.wait_for_lines(2)) << watch.err();  // the banner and a first scan
  for (int round = 0; round < 3; ++round) {
    run_ok(cli({"config", "get"}));
    run_ok(cli({"issues", "list"}));
    run_ok(cli({"status"}));
  }
  ASSERT_TRUE(watch.wait_for_lines(watch.out_lines() + 2)) << watch.err();

  const auto open = open_data_files(watch.pid(), data_dir());
  EXPECT_THAT(open, testing::Contains(db_path().string() + "-wal"));
  EXPECT_THAT(open, testing::Contains(db_path().string() + "-shm"));
  EXPECT_THAT(open, testing::Not(testing::Contains(testing::EndsWith(" (deleted)"))));
  watch.signal(SIGKILL);
  EXPECT_EQ(watch.wait(10s), 128 + SIGKILL);

  const std::size_t scans = watch.out_lines() - 1;
  const auto samples =
      static_cast<std::size_t>(quorvex_test::SqlProbe(db_path()).integer("SELECT count(*) FROM samples"));
  // The watch may have been killed between a sample and its line.
  EXPECT_GE(samples, scans);
  EXPECT_LE(samples, scans + 1);
}

// Two watches and a stream of commands on one busy store: it stays whole.
TEST_F(FaultProcess, TwoWatchesAndThirtyCommandsKeepTheStoreWhole) {
  fs::create_directories(logs_dir());
  const fs::path busy = logs_dir() / "busy.log";
  append(busy, "service started\n");
  configure({logs_dir()});
  Child first(quorvex_test::built_cli(), cli({"watch", "--interval", "2", "--json"}));
  Child second(quorvex_test::built_cli(), cli({"watch", "--interval", "2", "--json"}));
  for (std::uint64_t round = 0; round < 15; ++round) {
    append(busy, concerning_pair(round));
    run_ok(cli({"issues", "list", "--json"}));
    run_ok(cli({"scan", "--json"}));
  }
  // Both watched all along: the banner and a scan each, at least.
  EXPECT_TRUE(first.wait_for_lines(2)) << first.err();
  EXPECT_TRUE(second.wait_for_lines(2)) << second.err();
  first.signal(SIGKILL);
  second.signal(SIGKILL);
  first.wait(10s);
  second.wait(10s);
  quorvex_test::SqlProbe probe(db_path());
  EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(probe.integer("SELECT count(*) FROM settings"), 1);
  EXPECT_GT(probe.integer("SELECT count(*) FROM issues WHERE source LIKE 'filelog:%'"), 0);
}

// Lines up the programs of one round so that they start at the same moment:
// each runs under flock(1), which waits for a lock the test holds until the
// kernel lists every one of them as waiting.
class StartingLine {
 public:
  explicit StartingLine(fs::path file) : file_(std::move(file)) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~StartingLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  StartingLine(const StartingLine&) = delete;
  StartingLine& operator=(const StartingLine&) = delete;

  static constexpr const char* kProgram = "/usr/bin/flock";
  std::vector<std::string> args(const std::vector<std::string>& command) const {
    std::vector<std::string> out{"--shared", file_.string(), quorvex_test::built_cli().string()};
    out.insert(out.end(), command.begin(), command.end());
    return out;
  }

  // Lets them go once all of `waiting` wait, or after ten seconds; false
  // when they were let go without all of them waiting at the line.
  bool release(std::size_t waiting) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool all_waited = false;
    while (!(all_waited = waiters() >= waiting) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ::close(fd_);
    fd_ = -1;
    return all_waited;
  }

 private:
  // Blocked requests for the file's lock: "N: -> FLOCK ADVISORY READ pid dev:inode ...".
  std::size_t waiters() const {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return 0;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::size_t count = 0;
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++count;
    }
    return count;
  }

  fs::path file_;
  int fd_ = -1;
};

// A new data directory opened by six programs at the same moment: each
// makes or finds the schema, the columns and the settings row, and none
// fails on the lock another holds while it switches the new file to WAL.
TEST_F(FaultProcess, SixFirstOpensAtOnceAllSucceed) {
  const std::vector<std::vector<std::string>> commands{{"config", "get"}, {"issues", "list"}};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartingLine line(root_ / "start");
    std::vector<std::unique_ptr<Child>> children;
    for (std::size_t i = 0; i < 6; ++i) {
      ChildOptions options = cli(line.args(commands[i % commands.size()]));
      children.push_back(std::make_unique<Child>(StartingLine::kProgram, options));
    }
    EXPECT_TRUE(line.release(children.size())) << "the six did not all wait at the starting line";
    for (auto& child : children) EXPECT_EQ(child->wait(kScanLimit), 0) << child->err();
    quorvex_test::SqlProbe probe(db_path());
    EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(probe.integer("SELECT count(*) FROM settings"), 1);
    fs::remove_all(data_dir());
  }
}

// Left in a data directory before the tool first runs: refused with an
// error that names the file, and nothing is written through it.
TEST_F(FaultProcess, PlantedDatabaseIsAClearErrorAndNothingIsFollowed) {
  for (const auto& planted : quorvex_test::kPlantedCases) {
    SCOPED_TRACE(planted.name);
    const quorvex_test::TempDir elsewhere;
    fs::create_directories(data_dir());
    ASSERT_TRUE(quorvex_test::plant(planted.planted, db_path(), elsewhere.path()));
    const std::string before = quorvex_test::planted_state(db_path());

    Child child(quorvex_test::built_cli(), cli({"issues", "list"}));
    EXPECT_EQ(child.wait(kScanLimit), 1);
    EXPECT_THAT(child.err(), testing::EndsWith("error: open " + (fs::canonical(data_dir()) / "quorvex.db").string() +
                                               ": " + planted.error_text + "\n"));
    EXPECT_EQ(child.out(), "");
    EXPECT_EQ(quorvex_test::planted_state(db_path()), before);
    fs::remove_all(data_dir());
  }
}

}  // namespace
