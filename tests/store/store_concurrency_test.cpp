// Several writers on one database file, bounded by operation count: nothing
// may be counted twice, lost, refused or corrupted.
#include "core/time.hpp"
#include "models/settings.hpp"
#include "store/store.hpp"
#include "support/sql_probe.hpp"
#include "support/store_workload.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

// Passed to posix_spawn below, so the workers inherit this process's environment. The declaration
// stays outside the namespaces to name the C library's variable.
extern char** environ;

namespace quorvex_lib::store {
namespace {

using quorvex_test::SqlProbe;
using quorvex_test::TempDir;
using quorvex_test::Workload;

// Counts for one writer, not for the whole test: expect_nothing_lost multiplies them by the number
// of tags.
constexpr Workload kWork{2000, 200, 200};

class StoreConcurrency : public testing::Test {
 protected:
  void SetUp() override {
    auto store = Store::open(path_);
    ASSERT_TRUE(store) << store.error().chain();
    // Room for every take, counted on today's budget.
    ASSERT_TRUE((*store)->modify_settings([](models::AppSettings& settings) -> Result<bool> {
      settings.gemini_daily_cap = 1'000'000;
      settings.gemini_auto_triage_day = time::day_key(time::system_clock().now());
      settings.gemini_auto_triage_count = 0;
      return true;
    }));
  }

  // Checks the file after all writers have ended. A lost update lowers a total and a doubled one
  // raises it, so the totals are compared exactly.
  void expect_nothing_lost(const std::vector<std::string>& tags) {
    SqlProbe probe(path_);
    EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
    // Writers share one set of fingerprints, so the row count does not grow with the number of
    // tags, while the occurrence sum does.
    EXPECT_EQ(probe.integer("SELECT COUNT(*) FROM issues"),
              static_cast<std::int64_t>(quorvex_test::kSharedFingerprints));
    EXPECT_EQ(probe.integer("SELECT SUM(occurrence_count) FROM issues"),
              static_cast<std::int64_t>(kWork.upserts * tags.size()));

    auto store = Store::open(path_);
    ASSERT_TRUE(store);
    const auto settings = (*store)->get_settings().value();
    EXPECT_EQ(settings.gemini_auto_triage_count, kWork.slots * tags.size());
    EXPECT_EQ(settings.favorite_group_keys.size(), kWork.list_edits * tags.size());
    // Together with the size check above, finding each distinct key rules out duplicates and stray
    // entries.
    for (const auto& tag : tags) {
      for (std::size_t i = 0; i < kWork.list_edits; ++i) {
        const std::string key = tag + "-" + std::to_string(i);
        EXPECT_NE(std::find(settings.favorite_group_keys.begin(), settings.favorite_group_keys.end(), key),
                  settings.favorite_group_keys.end())
            << key;
      }
    }
  }

  // Must be declared before path_, whose initialiser uses it.
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "quorvex.db";
};

TEST_F(StoreConcurrency, TwoStoresOfOneProcessLoseNothing) {
  const std::vector<std::string> tags{"first", "second"};
  // Sized before the threads start and never resized, so each thread writes its own slot without a
  // lock.
  std::vector<std::string> errors(tags.size());
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < tags.size(); ++w) {
    // The index is captured by value because the loop changes it; the rest may be references since
    // the threads are joined before those objects end.
    writers.emplace_back([&, w] {
      auto store = Store::open(path_);
      if (!store) {
        errors[w] = store.error().chain();
        return;
      }
      errors[w] = quorvex_test::run_workload(**store, tags[w], kWork);
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  expect_nothing_lost(tags);
}

TEST_F(StoreConcurrency, TwoProgramsOnOneFileLoseNothing) {
  const char* binary_dir = std::getenv("QUORVEX_BINARY_DIR");
  // Checked first, because building a std::string from a null pointer is undefined.
  ASSERT_NE(binary_dir, nullptr);
  const std::string worker = std::string(binary_dir) + "/bin/store_worker";
  const std::vector<std::string> tags{"desktop", "tool"};
  std::vector<pid_t> children;
  for (const auto& tag : tags) {
    // argv only points into these strings, so they have to live until posix_spawn has returned.
    std::vector<std::string> args{worker,
                                  path_.string(),
                                  tag,
                                  std::to_string(kWork.upserts),
                                  std::to_string(kWork.list_edits),
                                  std::to_string(kWork.slots)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn reports failure through its return value, not errno, so zero is the only
    // success.
    ASSERT_EQ(::posix_spawn(&child, worker.c_str(), nullptr, nullptr, argv.data(), environ), 0) << worker;
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A worker killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  expect_nothing_lost(tags);
}

}  // namespace
}  // namespace quorvex_lib::store
