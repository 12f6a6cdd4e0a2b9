/*
 * Carries one scan from the settings row to the summary. The machine is sampled and the targets
 * probed before any issue is written. Threshold issues and then file-log issues are stored, and
 * each stored row passes through the notification gate, whose answers collect in the result. Open
 * issues are counted only after these writes, so the score and the timeline sample include what
 * this scan found. The alert state and the gate persist between scans, so successive scans must
 * use the same engine.
 */
#include "rules/engine.hpp"

#include "collectors/filelog/filelog.hpp"
#include "collectors/latency/latency.hpp"
#include "collectors/perf/status_line.hpp"
#include "logbook/bus.hpp"
#include "logbook/log.hpp"
#include "models/settings.hpp"
#include "rules/score.hpp"
#include "store/store.hpp"

namespace quorvex_lib::rules {
namespace {

NotifyPreferences preferences_of(const models::AppSettings& settings) {
  return {settings.notify_critical, settings.notify_warning};
}

store::IssueUpsert upsert_of(const ThresholdIssue& issue) {
  store::IssueUpsert upsert;
  upsert.fingerprint = issue.fingerprint;
  upsert.title = issue.title;
  upsert.summary = issue.summary;
  upsert.severity = issue.severity;
  upsert.category = issue.category;
  upsert.recommendations = issue.steps;
  upsert.evidence = issue.detail;
  upsert.source = issue.source;
  return upsert;
}

// Unlike a threshold issue, a finding brings its own observation time; its offset is passed on
// only when there is one.
store::IssueUpsert upsert_of(const collectors::filelog::FileLogIssue& finding) {
  store::IssueUpsert upsert;
  upsert.fingerprint = finding.fingerprint;
  upsert.title = finding.title;
  upsert.summary = finding.summary;
  upsert.severity = finding.severity;
  upsert.category = finding.category;
  upsert.recommendations = finding.recommendations;
  upsert.evidence = finding.evidence;
  upsert.source = finding.source;
  upsert.observed_at = finding.observed_at;
  if (finding.ingest_offset) upsert.ingest_offset = static_cast<std::uint64_t>(*finding.ingest_offset);
  return upsert;
}

Result<void> unless_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) return fail(std::string(kScanStopped));
  return {};
}

std::size_t count_findings(const std::vector<collectors::filelog::LogWindow>& windows) {
  std::size_t count = 0;
  for (const auto& window : windows) count += window.findings.size();
  return count;
}

}  // namespace

EngineSeams EngineSeams::system() {
  return {platform::make_system_sampler(), platform::make_wifi_reader(), std::make_shared<time::SteadyClock>(),
          std::make_shared<time::ThreadSleeper>()};
}

// Members are initialised in declaration order, so clock_ copies the shared clock before perf_
// takes it by move. Both then read the same clock.
RuleEngine::RuleEngine(EngineSeams seams)
    : wifi_(std::move(seams.wifi)),
      clock_(seams.clock),
      perf_(std::move(seams.sampler), std::move(seams.clock), std::move(seams.sleeper)) {}

Result<ScanResult> RuleEngine::run_scan(store::Store& store, std::stop_token stop) {
  const models::AppSettings settings = TRY(store.get_settings_row());
  LOG_DEBUG(kLogTarget, "scan: sampling performance metrics");

  collectors::perf::SystemSample sample = perf_.sample();
  collectors::perf::apply_wifi(sample.metrics, collectors::perf::read_wifi(*wifi_));
  models::HealthMetrics& metrics = sample.metrics;
  LOG_DEBUG(kLogTarget, "scan: perf sample collected", {"cpu", metrics.cpu_percent}, {"memory", metrics.memory_percent},
            {"disk_free", metrics.disk_free_percent});

  TRY(unless_stopped(stop));
  LOG_DEBUG(kLogTarget, "scan: probing latency", {"targets", settings.latency_targets.size()});
  metrics.latency = TRY(collectors::latency::probe_targets(settings.latency_targets, stop));
  // Stopped probes measured nothing: none of it may become an issue or a
  // sample.
  TRY(unless_stopped(stop));

  ScanResult result;
  const NotifyPreferences preferences = preferences_of(settings);
  // Takes the row as the store returned it, because the gate decides by the stored occurrence
  // count and not by this scan's finding.
  auto notify = [&](const store::UpsertResult& stored) {
    if (auto shown = gate_.consider(stored.issue, stored.is_new, preferences)) {
      result.notifications.emplace_back(std::move(shown->title), std::move(shown->body));
    }
  };

  // Copied before the rules run, because they set their latches as they raise.
  const AlertState before = alerts_;
  // The time comes from a monotonic clock, since the alert state holds breach start times from
  // earlier scans that are subtracted from it.
  const std::vector<ThresholdIssue> raised = evaluate_thresholds(alerts_, {metrics, sample.disk_known}, clock_->now());
  if (!raised.empty()) LOG_INFO(kLogTarget, "scan: threshold issues raised", {"count", raised.size()});
  for (std::size_t i = 0; i < raised.size(); ++i) {
    auto stored = store.upsert_issue(upsert_of(raised[i]));
    // With three issues raised and the second one failing, the first stays latched, while the
    // latches of the second and third go back to their earlier values.
    if (!stored) {
      // An issue that was not stored must be raised again by the next scan.
      for (std::size_t j = i; j < raised.size(); ++j) restore_latch(alerts_, before, raised[j].fingerprint);
      return fail(std::move(stored.error()));
    }
    notify(*stored);
  }

  LOG_DEBUG(kLogTarget, "scan: event log collected", {"channels", settings.event_channels.size()}, {"events", 0});

  const auto windows =
      collectors::filelog::collect_file_logs(store, settings.file_log_paths, settings.excluded_log_paths);
  LOG_DEBUG(kLogTarget, "scan: file logs collected", {"watched", settings.file_log_paths.size()},
            {"issues", count_findings(windows)});
  for (const auto& window : windows) {
    // `kept` and `upserts` grow together and `stored` is read with the same index, so entry i of
    // all three must belong to one finding. A suppressed finding is skipped before either list
    // grows.
    std::vector<const collectors::filelog::FileLogIssue*> kept;
    std::vector<store::IssueUpsert> upserts;
    for (const auto& finding : window.findings) {
      if (models::issue_is_suppressed(finding.source, settings)) continue;
      kept.push_back(&finding);
      upserts.push_back(upsert_of(finding));
    }
    // A window that was not stored keeps its cursor, so the next scan reads
    // it again; the windows after it were not stored either.
    const auto stored = TRY(store.store_log_window(window.path_text, window.cursor, window.end_offset, upserts));
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const auto& issue = stored[i];
      if (issue.is_new) {
        LOG_INFO(kLogTarget, "new file-log issue detected", {"severity", models::as_str(issue.issue.severity)},
                 {"source", issue.issue.source}, {"title", issue.issue.title});
      }
      notify(issue);
      // A generic finding is queued while it is new or below its third occurrence: a stored count
      // of 2 queues it again, 3 does not. A failed mark does not end the scan, and the id is
      // queued either way.
      if (kept[i]->generic && (issue.is_new || issue.issue.occurrence_count < 3)) {
        (void)store.mark_issue_pending_triage(issue.issue.id);
        result.triage_candidates.push_back(issue.issue.id);
      }
    }
  }

  // Comes before the count, so that the score is worked out from the issues as they stand after
  // the clearing.
  if (!metrics.wifi_available) {
    const std::size_t cleared = TRY(store.acknowledge_wifi_threshold_issues());
    if (cleared > 0) {
      LOG_INFO(kLogTarget, "scan: cleared Wi-Fi threshold issues because Wi-Fi is unavailable", {"count", cleared});
    }
  }

  const store::OpenCounts counts = TRY(store.count_open_by_severity());
  const std::uint8_t score = health_score({metrics, counts.critical, counts.warning, sample.disk_known});
  TRY(store.insert_sample(score, metrics, counts.critical, counts.warning));
  TRY(store.prune(settings.retention_days));
  logbook::bus().prune(settings.retention_days);

  result.summary.score = score;
  result.summary.status_line = collectors::perf::status_line(score, counts.critical, counts.warning);
  // `metrics` refers into `sample`, and the move may empty its containers, so the score and the
  // timeline sample must have read it by now.
  result.summary.metrics = std::move(metrics);
  result.summary.open_critical = counts.critical;
  result.summary.open_warning = counts.warning;
  result.summary.open_info = counts.info;
  result.summary.last_scan = time::format_timestamp(time::system_clock().now());
  return result;
}

}  // namespace quorvex_lib::rules
