// Answers of a healthy shell for the fake bridge: what a Linux machine with
// one open log-file issue would send.
import { idleActivity } from '../src/demo';
import type { FakeAnswer, FakeBridgeConfig } from './fake-bridge';

export const settingsRecord = {
  start_with_windows: true,
  notify_critical: true,
  notify_warning: false,
  retention_days: 30,
  event_channels: [],
  file_log_paths: ['/var/log/dpkg.log'],
  poll_seconds: 15,
  latency_targets: [{ url: 'http://127.0.0.1:9/', label: 'Loopback' }],
  excluded_log_paths: [],
  ignored_group_keys: [],
  ignored_log_paths: [],
  favorite_group_keys: [],
  gemini_api_key: '',
  gemini_key_verified: false,
  gemini_model: 'gemini-3.5-flash',
  gemini_auto_triage: false,
  gemini_daily_cap: 200,
  gemini_scan_limit: 8,
  gemini_retriage_cooldown_hours: 24,
  gemini_auto_triage_day: '',
  gemini_auto_triage_count: 0,
  gemini_auto_triage_cost_usd: 0,
  show_logs_nav: false,
  self_log_watched_seeded: true,
};

export const summaryRecord = {
  score: 72,
  status_line: 'Shell summary: one log file is noisy',
  metrics: {
    cpu_percent: 12.5,
    memory_percent: 40,
    disk_free_percent: 55,
    disk_total_gb: 100,
    disk_free_gb: 55,
    wifi_signal_percent: null,
    wifi_connected: false,
    wifi_available: false,
    top_cpu_process: null,
    top_memory_process: null,
    latency: [{ url: 'http://127.0.0.1:9/', label: 'Loopback', ok: false, rtt_ms: null, error: 'refused' }],
  },
  open_critical: 0,
  open_warning: 1,
  open_info: 0,
  last_scan: '2026-03-10T15:29:50+00:00',
};

export const issueRecord = {
  id: 'shell-issue-1',
  fingerprint: 'filelog:/var/log/dpkg.log:abc',
  title: 'Package install failed',
  summary: 'dpkg reported an error.',
  severity: 'warning',
  category: 'updates',
  occurrence_count: 2,
  first_seen: '2026-03-10T10:00:00+00:00',
  last_seen: '2026-03-10T15:00:00+00:00',
  acknowledged: false,
  recommendations: ['Run the package manager again.'],
  evidence: 'Path: /var/log/dpkg.log\nLogTime: 2026-03-10T14:59:00+00:00\nerror: broken',
  source: 'filelog:/var/log/dpkg.log',
  triage_status: 'none',
  triage_summary: null,
  triage_detail: null,
  triaged_at: null,
  triage_cost_usd: null,
};

export const activityRecord = idleActivity();

export const logEntryRecord = {
  id: 7,
  ts: '2026-03-10T15:29:00+00:00',
  level: 'INFO',
  target: 'quorvex_lib::agent',
  message: 'scan complete',
  fields: null,
};

const ok = (value: unknown): FakeAnswer => ({ ok: value });

/** Every command the page uses, answered as a healthy shell would. */
export function healthyShell(overrides: FakeBridgeConfig['answers'] = {}): FakeBridgeConfig {
  return {
    answers: {
      get_health_summary: ok(summaryRecord),
      list_issues: ok([issueRecord]),
      get_issue: ok(issueRecord),
      get_settings: ok(settingsRecord),
      update_settings: ok(null),
      get_platform: ok('linux'),
      gemini_activity: ok(activityRecord),
      gemini_queue: ok({ pending: [], recent: [] }),
      group_summaries: ok([]),
      get_timeline: ok([]),
      get_logs: ok([logEntryRecord]),
      list_gemini_models: ok([]),
      run_scan_now: ok(summaryRecord),
      ...overrides,
    },
  };
}
