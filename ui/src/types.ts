// The records the desktop shell sends, typed once in their JSON form
// (snake_case keys, absent optional values as null). Fields the shell always
// writes are required; fields that older records or demo data may lack are
// optional, and the page reads them as absent.

export type Severity = 'critical' | 'warning' | 'info';
export type TriageStatus = 'none' | 'pending' | 'keep' | 'dismiss' | 'uncertain';

export interface Issue {
  id: string;
  fingerprint: string;
  title: string;
  summary: string;
  /** "critical", "warning" or "info"; other texts read as info. */
  severity: Severity | string;
  category: string;
  occurrence_count: number;
  first_seen: string;
  last_seen: string;
  acknowledged: boolean;
  recommendations: string[];
  evidence: string | null;
  source: string;
  triage_status?: TriageStatus | string | null;
  triage_summary?: string | null;
  triage_detail?: string | null;
  triaged_at?: string | null;
  triage_cost_usd?: number | null;
}

export interface LatencyTarget {
  url: string;
  label: string;
}

export interface LatencyResult {
  url: string;
  label: string;
  ok: boolean;
  rtt_ms: number | null;
  error: string | null;
}

export interface HealthMetrics {
  cpu_percent: number;
  memory_percent: number;
  disk_free_percent: number;
  disk_total_gb: number;
  disk_free_gb: number;
  wifi_signal_percent: number | null;
  wifi_connected: boolean;
  wifi_available: boolean;
  top_cpu_process: string | null;
  top_memory_process: string | null;
  latency: LatencyResult[];
}

export interface HealthSummary {
  score: number;
  status_line: string;
  metrics: HealthMetrics;
  open_critical: number;
  open_warning: number;
  open_info: number;
  last_scan: string;
}

/** The settings record, 24 keys, sent back whole by every save. */
export interface AppSettings {
  start_with_windows: boolean;
  notify_critical: boolean;
  notify_warning: boolean;
  retention_days: number;
  event_channels: string[];
  file_log_paths: string[];
  poll_seconds: number;
  latency_targets: LatencyTarget[];
  excluded_log_paths: string[];
  ignored_group_keys: string[];
  ignored_log_paths: string[];
  favorite_group_keys: string[];
  /** Always masked: 16 "•" when a key is stored, empty when none is. */
  gemini_api_key: string;
  gemini_key_verified: boolean;
  gemini_model: string;
  gemini_auto_triage: boolean;
  gemini_daily_cap?: number | null;
  gemini_scan_limit?: number | null;
  gemini_retriage_cooldown_hours?: number | null;
  gemini_auto_triage_day?: string | null;
  gemini_auto_triage_count?: number | null;
  gemini_auto_triage_cost_usd?: number | null;
  show_logs_nav: boolean;
  self_log_watched_seeded: boolean;
}

export interface TimelinePoint {
  timestamp: string;
  score: number;
  critical_count: number;
  warning_count: number;
}

export interface GroupSummary {
  group_key: string;
  label: string;
  summary: string;
  /** Read as optional: a summary without a time sorts last and shows none. */
  generated_at?: string | null;
  cost_usd: number | null;
}

export type LogLevel = 'TRACE' | 'DEBUG' | 'INFO' | 'WARN' | 'ERROR';

export interface LogEntry {
  id: number;
  ts: string;
  level: LogLevel | string;
  target: string;
  message: string;
  /** Compact JSON object text, or null. */
  fields: string | null;
}

export interface ExportBundle {
  exported_at: string;
  health: HealthSummary;
  issues: Issue[];
  note: string;
}

export interface GeminiActivity {
  running: boolean;
  current_issue_id: string | null;
  current_issue_title: string | null;
  started_at: string | null;
  last_finished_at: string | null;
  last_title: string | null;
  last_decision: string | null;
  last_cost_usd: number | null;
  processed_today: number;
  daily_cap: number;
  cost_today_usd: number;
  auto_triage_enabled: boolean;
  key_verified: boolean;
}

export interface GeminiQueue {
  pending: Issue[];
  recent: Issue[];
}

export interface GeminiUsage {
  prompt_tokens: number;
  output_tokens: number;
  total_tokens: number;
  input_rate_per_m: number | null;
  output_rate_per_m: number | null;
  estimated_cost_usd: number | null;
  model: string;
}

export interface GeminiReply {
  text: string;
  usage: GeminiUsage;
}

export interface GeminiModelInfo {
  id: string;
  display_name: string;
  description: string;
}

export interface DiscoveredLocation {
  path: string;
  display_path: string;
  label: string;
  kind: 'folder' | 'file' | string;
  log_file_count: number;
  already_watched: boolean;
  excluded: boolean;
}

/** View keys of the page; "detail" is the issue page, never a navigation target. */
export type ViewKey = 'home' | 'issues' | 'detail' | 'timeline' | 'logs' | 'gemini' | 'settings';

export type GroupByMode = 'service' | 'latest' | 'severity' | 'gemini';
export type SortWithinMode = 'newest' | 'oldest' | 'frequent' | 'severity';
export type LogLevelFilter = 'all' | 'error' | 'warn' | 'info' | 'debug';
export type TimelineHours = 24 | 168;

export interface TimelineHover {
  point: TimelinePoint;
  index: number;
}

export type BucketTone = 'critical' | 'warning' | 'review' | 'nonissue';
export type BucketIconName = 'clock' | 'dot' | 'check' | 'flag';

export interface ServiceGroup {
  key: string;
  label: string;
  pathHint: string | null;
  issues: Issue[];
}

export interface IssueBucket {
  key: string;
  label: string;
  caption: string | null;
  tone: BucketTone;
  icon: BucketIconName;
  issues: Issue[];
}

/** A change of the settings, applied to the newest record the page knows. */
export type SettingsChange = (base: AppSettings) => AppSettings;
