// Sample answers of demo mode, built afresh at every call so that their
// times follow the clock.
import type {
  AppSettings,
  DiscoveredLocation,
  ExportBundle,
  GeminiActivity,
  GeminiModelInfo,
  HealthSummary,
  Issue,
  LogEntry,
  TimelinePoint,
} from './types';
import { defaultEventChannels, defaultGeminiDailyCap, defaultLatencyTargets } from './defaults';

const HOUR_MS = 3_600_000;

const sampleRttMs = [28, 41, 55];

function isoAgo(ms: number): string {
  return new Date(Date.now() - ms).toISOString();
}

function browserPlatform(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.platform ?? '');
}

function onMac(): boolean {
  return /Mac|iPhone|iPad/.test(browserPlatform());
}

export function demoPlatform(): string {
  if (onMac()) return 'macos';
  if (browserPlatform().includes('Win')) return 'windows';
  return 'other';
}

export function sampleSummary(): HealthSummary {
  return {
    score: 86,
    status_line: 'Mostly fine — a few things to watch',
    metrics: {
      cpu_percent: 34,
      memory_percent: 62,
      disk_free_percent: 28,
      disk_total_gb: 512,
      disk_free_gb: 143,
      wifi_signal_percent: 74,
      wifi_connected: true,
      wifi_available: true,
      top_cpu_process: 'browser (12%)',
      top_memory_process: 'browser (1.2 GB)',
      latency: defaultLatencyTargets.map((target, index) => ({
        url: target.url,
        label: target.label,
        ok: true,
        rtt_ms: sampleRttMs[index] ?? null,
        error: null,
      })),
    },
    open_critical: 0,
    open_warning: 2,
    open_info: 1,
    last_scan: isoAgo(0),
  };
}

export function sampleIssues(): Issue[] {
  const now = isoAgo(0);
  return [
    {
      id: 'demo-1',
      fingerprint: 'threshold:memory',
      title: 'Memory is under pressure',
      summary: 'RAM usage is high. When the system runs out of memory, everything feels sluggish.',
      severity: 'warning',
      category: 'performance',
      occurrence_count: 3,
      first_seen: isoAgo(24 * HOUR_MS),
      last_seen: now,
      acknowledged: false,
      recommendations: [
        'Close browser tabs and apps you are not using.',
        'Quit apps that use large amounts of memory.',
        'Restart if memory stays high after closing apps.',
      ],
      evidence: 'browser (1.2 GB)',
      source: 'threshold',
    },
    {
      id: 'demo-2',
      fingerprint: 'event:disk:153',
      title: 'Disk operation timed out',
      summary: 'A storage request took too long. This often shows up as freezes or apps that stop responding.',
      severity: 'warning',
      category: 'storage',
      occurrence_count: 2,
      first_seen: isoAgo(HOUR_MS),
      last_seen: now,
      acknowledged: false,
      recommendations: [
        'Close apps that do heavy disk work.',
        'Check free space — very full drives get slower.',
        'Update storage drivers from your PC maker.',
      ],
      evidence: 'Channel: System\nEvent ID: 153',
      source: 'eventlog:System',
    },
  ];
}

export function sampleSettings(): AppSettings {
  const mac = onMac();
  return {
    start_with_windows: true,
    notify_critical: true,
    notify_warning: false,
    retention_days: 30,
    event_channels: mac ? [] : [...defaultEventChannels],
    file_log_paths: mac
      ? ['~/Library/Logs', '/Library/Logs', '/var/log/install.log']
      : ['C:\\Windows\\Logs\\CBS\\CBS.log', 'C:\\Windows\\Logs'],
    poll_seconds: 15,
    latency_targets: defaultLatencyTargets.map((target) => ({ ...target })),
    excluded_log_paths: [],
    ignored_group_keys: [],
    ignored_log_paths: [],
    favorite_group_keys: [],
    gemini_api_key: '',
    gemini_key_verified: false,
    gemini_model: 'gemini-3.5-flash',
    gemini_auto_triage: false,
    gemini_auto_triage_day: '',
    gemini_auto_triage_count: 0,
    gemini_auto_triage_cost_usd: 0,
    show_logs_nav: false,
    self_log_watched_seeded: true,
  };
}

export function sampleLocations(): DiscoveredLocation[] {
  if (onMac()) {
    return [
      {
        path: '/Users/demo/Library/Logs',
        display_path: '~/Library/Logs',
        label: 'Logs',
        kind: 'folder',
        log_file_count: 12,
        already_watched: true,
        excluded: false,
      },
      {
        path: '/Users/demo/Library/Application Support/Notes Helper/Logs',
        display_path: '~/Library/Application Support/Notes Helper/Logs',
        label: 'Notes Helper',
        kind: 'folder',
        log_file_count: 5,
        already_watched: false,
        excluded: false,
      },
      {
        path: '/var/log/install.log',
        display_path: '/var/log/install.log',
        label: 'install',
        kind: 'file',
        log_file_count: 1,
        already_watched: false,
        excluded: false,
      },
    ];
  }
  return [
    {
      path: 'C:\\Windows\\Logs\\CBS\\CBS.log',
      display_path: 'C:\\Windows\\Logs\\CBS\\CBS.log',
      label: 'CBS',
      kind: 'file',
      log_file_count: 1,
      already_watched: true,
      excluded: false,
    },
    {
      path: 'C:\\Windows\\Logs',
      display_path: 'C:\\Windows\\Logs',
      label: 'Windows Logs',
      kind: 'folder',
      log_file_count: 24,
      already_watched: true,
      excluded: false,
    },
    {
      path: 'C:\\Users\\demo\\AppData\\Local\\MyApp\\logs',
      display_path: '%LOCALAPPDATA%\\MyApp\\logs',
      label: 'MyApp',
      kind: 'folder',
      log_file_count: 3,
      already_watched: false,
      excluded: false,
    },
  ];
}

export function sampleTimeline(): TimelinePoint[] {
  const now = Date.now();
  return Array.from({ length: 24 }, (_, i) => ({
    timestamp: new Date(now - (23 - i) * HOUR_MS).toISOString(),
    score: 78 + Math.round(10 * Math.sin(i / 3)),
    critical_count: i === 18 ? 1 : 0,
    warning_count: i % 5 === 0 ? 1 : 0,
  }));
}

export function sampleModels(): GeminiModelInfo[] {
  return [
    { id: 'gemini-3.5-flash', display_name: 'Gemini 3.5 Flash', description: '' },
    { id: 'gemini-3.1-pro', display_name: 'Gemini 3.1 Pro', description: '' },
    { id: 'gemini-2.5-flash', display_name: 'Gemini 2.5 Flash', description: '' },
  ];
}

export function idleActivity(): GeminiActivity {
  return {
    running: false,
    current_issue_id: null,
    current_issue_title: null,
    started_at: null,
    last_finished_at: null,
    last_title: null,
    last_decision: null,
    last_cost_usd: null,
    processed_today: 0,
    daily_cap: defaultGeminiDailyCap,
    cost_today_usd: 0,
    auto_triage_enabled: false,
    key_verified: false,
  };
}

export function sampleBundle(): ExportBundle {
  return {
    exported_at: isoAgo(0),
    health: sampleSummary(),
    issues: sampleIssues(),
    note: 'Local export only — no data was sent to a server.',
  };
}

const sampleLogLines: ReadonlyArray<[string, string, string]> = [
  ['INFO', 'quorvex_lib', 'Quorvex starting up'],
  ['INFO', 'quorvex_lib', 'Quorvex UI window ready'],
  ['DEBUG', 'quorvex_lib::rules', 'scan: perf sample collected'],
  ['DEBUG', 'quorvex_lib::collectors::latency', 'latency probes complete'],
  ['INFO', 'quorvex_lib::agent', 'scan complete'],
  ['WARN', 'quorvex_lib::collectors::latency', 'latency probes had failures'],
];

export function sampleLogEntries(): LogEntry[] {
  const count = sampleLogLines.length;
  return sampleLogLines.map(([level, target, message], index) => ({
    id: index + 1,
    ts: isoAgo((count - index) * 4000),
    level,
    target,
    message,
    fields: null,
  }));
}
