// Writes issues and settings straight into a tool environment's database,
// the way a scan of either program would leave them.
#pragma once

#include "cli/tool.hpp"
#include "store/store.hpp"
#include "support/store_fixture.hpp"

#include <memory>
#include <string>

namespace quorvex_test::cli {

class Seed {
 public:
  explicit Seed(const ToolEnv& env, std::string_view now = "2026-12-01T10:00:00+00:00") : clock_(now) {
    store_ = quorvex_lib::store::Store::open(env.data_dir() / "quorvex.db", clock_).value();
  }

  quorvex_lib::store::Store& store() { return *store_; }
  ManualClock& clock() { return clock_; }

  // Stores one finding and returns the id of its issue.
  std::string issue(quorvex_lib::store::IssueUpsert upsert) { return store_->upsert_issue(upsert).value().issue.id; }

  void edit_settings(const std::function<void(quorvex_lib::models::AppSettings&)>& change) {
    store_
        ->modify_settings([&](quorvex_lib::models::AppSettings& settings) -> quorvex_lib::Result<bool> {
          change(settings);
          return true;
        })
        .value();
  }

 private:
  ManualClock clock_;
  std::unique_ptr<quorvex_lib::store::Store> store_;
};

}  // namespace quorvex_test::cli
