// A store on a fresh temporary database with a hand-driven clock.
#pragma once

#include "core/time.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace quorvex_test {

// Wall time that moves only when a test says so.
class ManualClock final : public quorvex_lib::time::Clock {
 public:
  explicit ManualClock(std::string_view start = "2026-03-01T08:00:00+00:00") { set(start); }
  quorvex_lib::time::Instant now() const override { return {seconds_.load(), 0}; }
  // Keeps only the whole seconds; now() returns 0 for the other part.
  void set(std::string_view timestamp) { seconds_ = quorvex_lib::time::parse_timestamp(timestamp).value().seconds; }
  void advance(std::int64_t seconds) { seconds_ += seconds; }
  std::string text() const { return quorvex_lib::time::format_timestamp(now()); }

 private:
  // Atomic, so a test can move the time while other threads read it.
  std::atomic<std::int64_t> seconds_{0};
};

// A finding with everything but the fingerprint filled in.
inline quorvex_lib::store::IssueUpsert finding(std::string fingerprint, std::string source = "threshold") {
  quorvex_lib::store::IssueUpsert upsert;
  upsert.fingerprint = std::move(fingerprint);
  // Reads the field because the parameter has just been moved from. For "cpu" the title becomes
  // "Title of cpu".
  upsert.title = "Title of " + upsert.fingerprint;
  upsert.summary = "Summary";
  upsert.severity = quorvex_lib::models::Severity::warning;
  upsert.category = quorvex_lib::models::Category::performance;
  upsert.recommendations = {"Step one"};
  upsert.source = std::move(source);
  return upsert;
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Closes the current store before opening the same file again, so a test can check what survives
  // a restart. The folder and the clock's time carry over. If opening fails, store_ stays null and
  // store() must not be used.
  void reopen() {
    store_.reset();
    auto opened = quorvex_lib::store::Store::open(db_path(), clock_);
    ASSERT_TRUE(opened) << opened.error().chain();
    store_ = std::move(*opened);
  }

  // TempDir creates only its root, so the "data" folder does not exist yet at the first open.
  std::filesystem::path db_path() const { return dir_.path() / "data" / "quorvex.db"; }
  quorvex_lib::store::Store& store() { return *store_; }

  // Upserts and fails the test on an error.
  quorvex_lib::store::UpsertResult upsert(const quorvex_lib::store::IssueUpsert& finding) {
    auto result = store_->upsert_issue(finding);
    EXPECT_TRUE(result) << result.error().chain();
    return result ? *result : quorvex_lib::store::UpsertResult{};
  }

  // Members are destroyed in reverse order, so the store must stay last: it goes before the clock
  // it was given and the folder that holds its database.
  TempDir dir_;
  ManualClock clock_;
  std::unique_ptr<quorvex_lib::store::Store> store_;
};

}  // namespace quorvex_test
