// The settings row is read at the start of every scan and of most user
// actions, and written by every settings change; these measure one read and
// one write of a record with realistic list sizes.
#include "models/settings.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace models = quorvex_lib::models;

models::AppSettings busy_record() {
  models::AppSettings settings = models::AppSettings::defaults();
  for (int i = 0; i < 40; ++i) {
    settings.file_log_paths.push_back("/var/log/app" + std::to_string(i) + "/service.log");
    settings.ignored_group_keys.push_back("log:/var/log/app" + std::to_string(i));
  }
  for (int i = 0; i < 9; ++i) {
    settings.latency_targets.push_back(models::LatencyTarget::make("https://site" + std::to_string(i) + ".test/", ""));
  }
  return settings;
}

void BM_ReadSettingsText(benchmark::State& state) {
  const std::string text = models::to_json_text(busy_record());
  for (auto _ : state) benchmark::DoNotOptimize(models::settings_from_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettingsText);

void BM_WriteSettingsText(benchmark::State& state) {
  const models::AppSettings settings = busy_record();
  for (auto _ : state) benchmark::DoNotOptimize(models::to_json_text(settings));
}
BENCHMARK(BM_WriteSettingsText);

void BM_SuppressionCheck(benchmark::State& state) {
  models::AppSettings settings = busy_record();
  settings.excluded_log_paths = {"/var/log/asl", "~/Library/Logs/Noisy"};
  for (auto _ : state) benchmark::DoNotOptimize(models::issue_is_suppressed("filelog:/var/log/app39/x.log", settings));
}
BENCHMARK(BM_SuppressionCheck);

}  // namespace
