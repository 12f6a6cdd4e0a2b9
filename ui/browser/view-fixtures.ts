// Records for the view flows, in the shell's JSON form, with every field the
// shell writes. Each builder takes overrides so a flow states only what it is about.
import type {
  AppSettings,
  DiscoveredLocation,
  GeminiActivity,
  GeminiReply,
  HealthSummary,
  Issue,
  LogEntry,
  TimelinePoint,
} from '../src/types';
import * as demo from '../src/demo';
import { makeIssue } from '../src/test-data';
import type { FakeAnswer, FakeBridgeConfig } from './fake-bridge';
import { fixedNow } from './harness';

const now = fixedNow.getTime();
export const MASKED_KEY = '•'.repeat(16);

export function stamp(msAgo: number): string {
  return new Date(now - msAgo).toISOString().replace('.000Z', '+00:00');
}

export function settingsRecord(overrides: Partial<AppSettings> = {}): AppSettings {
  return {
    ...demo.sampleSettings(),
    event_channels: [],
    file_log_paths: ['/home/dana/.local/state', '/var/log'],
    latency_targets: [
      { url: 'https://cloudflare.com/cdn-cgi/trace', label: 'Cloudflare' },
      { url: 'https://www.google.com/generate_204', label: 'Google' },
    ],
    gemini_daily_cap: 200,
    gemini_scan_limit: 8,
    gemini_retriage_cooldown_hours: 24,
    show_logs_nav: true,
    ...overrides,
  };
}

export function summaryRecord(overrides: Partial<HealthSummary> = {}): HealthSummary {
  return {
    score: 72,
    status_line: 'A few things need a look',
    metrics: {
      cpu_percent: 89.6,
      memory_percent: 41,
      disk_free_percent: 4,
      disk_total_gb: 256,
      disk_free_gb: 10,
      wifi_signal_percent: null,
      wifi_connected: false,
      wifi_available: true,
      top_cpu_process: 'build (80%)',
      top_memory_process: 'browser (1.1 GB)',
      latency: [
        { url: 'https://cloudflare.com/cdn-cgi/trace', label: 'Cloudflare', ok: true, rtt_ms: 249, error: null },
        { url: 'https://www.google.com/generate_204', label: 'Google', ok: false, rtt_ms: null, error: 'timed out' },
      ],
    },
    open_critical: 1,
    open_warning: 1,
    open_info: 1,
    last_scan: stamp(120_000),
    ...overrides,
  };
}

/** A path of exactly `length` characters: `head`, folders named `folder`, then `tail`. */
export function pathOfLength(head: string, folder: string, tail: string, length: number): string {
  const separator = head.includes('\\') ? '\\' : '/';
  let body = head;
  while (body.length < length) body += `${separator}${folder}`;
  return `${body.slice(0, length - separator.length - tail.length)}${separator}${tail}`;
}

/** 200-character paths and a long channel in every list the settings view shows with a Remove button. */
export function longPathSettings(): AppSettings {
  const hex = '0123456789abcdef'.repeat(4);
  return settingsRecord({
    file_log_paths: [pathOfLength('/var/lib/docker/containers', hex, 'logs', 200), '/var/log'],
    excluded_log_paths: [
      pathOfLength('C:\\Users\\dana\\AppData\\Local', 'Extraordinarily Long Vendor Folder', 'Logs', 200),
    ],
    ignored_log_paths: [pathOfLength('/home/dana/.local/state', 'service-with-a-long-name', 'worker.log', 200)],
    ignored_group_keys: [`log:${pathOfLength('/home/dana/.cache', 'nested-cache-folder', 'logs', 200)}`],
    event_channels: ['System', `Microsoft-Windows-${'DiagnosticsInfrastructure'.repeat(7)}/Operational`],
    latency_targets: [{ url: `https://${'sub.'.repeat(40)}example.org/health`, label: 'Health endpoint' }],
  });
}

/** A Hebrew reachability label too long for its tile on Home. */
export const HEBREW_LABEL = 'בדיקת זמינות לשרת הגיבוי הראשי של המשרד בתל אביב, בירושלים ובחיפה';

/** A summary whose first reachability probe carries `label`. */
export function summaryWithLatencyLabel(label: string): HealthSummary {
  const summary = summaryRecord();
  return {
    ...summary,
    metrics: {
      ...summary.metrics,
      latency: [{ ...summary.metrics.latency[0]!, label }, ...summary.metrics.latency.slice(1)],
    },
  };
}

/** A summary whose first reachability probe carries the Hebrew label. */
export function rightToLeftSummary(): HealthSummary {
  return summaryWithLatencyLabel(HEBREW_LABEL);
}

/** A log location that discovery suggests: a folder of one log, not watched yet, its path shown as is. */
export function discoveredLocation(overrides: Partial<DiscoveredLocation> & { path: string }): DiscoveredLocation {
  return {
    display_path: overrides.path,
    label: overrides.path.split('/').filter(Boolean).at(-1) ?? overrides.path,
    kind: 'folder',
    log_file_count: 1,
    already_watched: false,
    excluded: false,
    ...overrides,
  };
}

export function issueRecord(overrides: Partial<Issue> & { id: string }): Issue {
  return makeIssue({ first_seen: stamp(3_600_000), last_seen: stamp(60_000), ...overrides });
}

export function idleActivity(overrides: Partial<GeminiActivity> = {}): GeminiActivity {
  return { ...demo.idleActivity(), ...overrides };
}

export function geminiReply(text: string, model: string): GeminiReply {
  return {
    text,
    usage: {
      prompt_tokens: 1234,
      output_tokens: 567,
      total_tokens: 1801,
      input_rate_per_m: null,
      output_rate_per_m: null,
      estimated_cost_usd: 0.0123,
      model,
    },
  };
}

export const appLogIssues: Issue[] = [
  issueRecord({
    id: 'app-1',
    title: 'App crashed while saving',
    severity: 'critical',
    occurrence_count: 3,
    source: 'filelog:/home/dana/.local/state/MyApp/logs/app.log',
    evidence: 'Path: /home/dana/.local/state/MyApp/logs/app.log\nLogTime: 2026-03-10T15:20:00+00:00\nERROR save failed',
    recommendations: ['Open System Monitor and look for MyApp.', 'Restart MyApp.'],
  }),
  issueRecord({
    id: 'app-2',
    title: 'App lost its connection',
    severity: 'warning',
    source: 'filelog:/home/dana/.local/state/MyApp/logs/net.log',
    evidence: 'Path: /home/dana/.local/state/MyApp/logs/net.log\nLogTime: none\nconnection reset',
  }),
  issueRecord({ id: 'cpu-1', title: 'Processor is busy', severity: 'info', source: 'threshold' }),
];

export function timelineSeries(count: number, stepMs: number): TimelinePoint[] {
  return Array.from({ length: count }, (_, i) => ({
    timestamp: stamp((count - 1 - i) * stepMs),
    score: i % 3 === 0 ? 60 : 90,
    critical_count: i === 1 ? 2 : 0,
    warning_count: i === 1 ? 1 : 0,
  }));
}

const LOG_LEVELS = ['INFO', 'DEBUG', 'WARN', 'INFO', 'ERROR', 'TRACE'];
const LOG_TARGETS = ['quorvex_lib::collectors::latency', 'quorvex_lib::agent', 'quorvex_lib::scan'];

/** The activity-log entry `id`, of one of every level and target in turn, `msAgo` old. */
export function logEntry(id: number, msAgo = 0): LogEntry {
  return {
    id,
    ts: stamp(msAgo),
    level: LOG_LEVELS[id % LOG_LEVELS.length]!,
    target: LOG_TARGETS[id % LOG_TARGETS.length]!,
    message: `scan pass ${id} finished: 14 collectors, 3 new issues, 212 ms`,
    fields: id % 4 === 0 ? `{"pass":${id},"issues":3}` : null,
  };
}

/** `count` activity-log entries, oldest first, 1.5 s apart, the newest now. */
export function logEntries(count: number): LogEntry[] {
  return Array.from({ length: count }, (_, i) => logEntry(i + 1, (count - 1 - i) * 1500));
}

/** Answers for everything the page asks at start and on entering a view. */
export function viewBridge(
  overrides: Record<string, FakeAnswer | FakeAnswer[]> = {},
  emitAfter?: FakeBridgeConfig['emitAfter'],
): FakeBridgeConfig {
  const settings = settingsRecord();
  return {
    answers: {
      get_health_summary: { ok: summaryRecord() },
      list_issues: { ok: appLogIssues },
      get_settings: { ok: settings },
      get_platform: { ok: 'linux' },
      gemini_activity: { ok: idleActivity() },
      gemini_queue: { ok: { pending: [], recent: [] } },
      group_summaries: { ok: [] },
      get_timeline: { ok: timelineSeries(24, 3_600_000) },
      get_logs: { ok: [] },
      list_gemini_models: { ok: [] },
      update_settings: { ok: null },
      ...overrides,
    },
    ...(emitAfter !== undefined ? { emitAfter } : {}),
  };
}

/**
 * `count` open issues spread evenly over `groups` log folders, with every
 * severity, triage state and age the arrangements tell apart, in the order
 * the shell lists them (critical first, then by count).
 */
export function manyIssues(count: number, groups: number): Issue[] {
  const severities = ['critical', 'warning', 'info'] as const;
  const triage = ['none', 'pending', 'keep', 'dismiss', 'uncertain'];
  const issues = Array.from({ length: count }, (_, i) => {
    const group = i % groups;
    const folder = `/home/dana/.local/state/service-${group}/logs`;
    const path = `${folder}/worker-${Math.floor(i / groups) % 3}.log`;
    return issueRecord({
      id: `bulk-${i}`,
      title: `Service ${group} worker failed, case ${i}`,
      summary: `Seen in ${path}: the worker stopped answering and was restarted by its supervisor.`,
      severity: severities[i % 3],
      occurrence_count: 1 + ((i * 7) % 40),
      source: `filelog:${path}`,
      evidence: `Path: ${path}\nLogTime: ${stamp((i % 240) * 1_800_000)}\nERROR worker ${i} stopped`,
      triage_status: triage[i % 5],
    });
  });
  const rank = { critical: 0, warning: 1, info: 2 } as const;
  return issues.sort(
    (a, b) =>
      rank[a.severity as keyof typeof rank] - rank[b.severity as keyof typeof rank] ||
      b.occurrence_count - a.occurrence_count,
  );
}

// Log lines as services write them: syslog and ISO prefixes, key=value and
// JSON bodies, a Java stack trace folded onto one line.
const LOG_LINES = [
  (n: number) =>
    `Mar 10 14:${String(n % 60).padStart(2, '0')}:07 host postgres[${4100 + n}]: ERROR: could not extend file "base/16384/2619": No space left on device HINT: Check free disk space. CONTEXT: COPY items, line ${n}`,
  (n: number) =>
    `2026-03-10T14:02:${String(n % 60).padStart(2, '0')}.481Z host api: level=error msg="request failed" method=POST path=/api/v1/items/${n} status=502 upstream=10.0.3.7:8080 duration_ms=30012 error="context deadline exceeded" trace_id=4bf92f3577b34da6a3ce929d0e0e${n}`,
  (n: number) =>
    `{"ts":"2026-03-10T14:03:11.902Z","level":"error","logger":"queue.consumer","msg":"message handling failed","queue":"orders","attempt":${n % 5},"payload":{"order_id":${80000 + n},"items":[{"sku":"A-1","qty":2},{"sku":"B-7","qty":1}],"customer":"c-${n}"},"error":"java.lang.IllegalStateException: Connection pool shut down"}`,
  (n: number) =>
    `2026-03-10 14:04:55,117 ERROR [http-nio-8080-exec-${n % 200}] o.a.c.c.C.[.[.[/].[dispatcherServlet] Servlet.service() threw exception java.lang.NullPointerException: Cannot invoke "com.example.orders.Order.getLines()" because "order" is null at com.example.orders.OrderService.total(OrderService.java:${100 + (n % 300)}) at com.example.orders.OrderController.checkout(OrderController.java:57) at jdk.internal.reflect.GeneratedMethodAccessor${n}.invoke(Unknown Source) at org.springframework.web.servlet.FrameworkServlet.service(FrameworkServlet.java:897)`,
];

/**
 * `count` open issues in `groups` log folders of equal share, each from one
 * real-looking log line of several hundred characters, with the evidence,
 * title and summary the file-log collector writes, in the order the shell
 * lists them: a store of a few services with many issues each.
 */
export function logLineIssues(count: number, groups: number): Issue[] {
  const severities = ['warning', 'critical', 'info'] as const;
  const issues = Array.from({ length: count }, (_, i) => {
    const group = i % groups;
    const service = `service-${group}`;
    const folder = `/var/log/${service}`;
    const file = `${['app', 'worker', 'access', 'gc'][Math.floor(i / groups) % 4]}.log`;
    const path = `${folder}/${file}`;
    // The frames of the call that logged it, as a stack trace folded onto the line carries them.
    const frames = Array.from(
      { length: 10 + (i % 8) },
      (_, k) => ` at com.example.pipeline.Stage${k}.run(Stage.java:${40 + k})`,
    );
    const line = `${LOG_LINES[i % LOG_LINES.length]!(i)}${frames.join('')}`;
    return issueRecord({
      id: `line-${i}`,
      title: `${service} · ${['Disk full', 'Upstream timeout', 'Consumer failure', 'Unhandled exception'][i % 4]}`,
      summary: `A concerning log line appeared in ${service}/${file}. Needs a quick review.`,
      severity: severities[i % 3],
      occurrence_count: 1 + ((i * 13) % 60),
      source: `filelog:${path}`,
      evidence: `Path: ${path}\nLocation: ${service}\nLogTime: ${stamp((i % 300) * 600_000)}\n\n${line}`,
      triage_status: ['none', 'pending', 'keep', 'dismiss'][i % 4],
    });
  });
  const rank = { critical: 0, warning: 1, info: 2 } as const;
  return issues.sort(
    (a, b) =>
      rank[a.severity as keyof typeof rank] - rank[b.severity as keyof typeof rank] ||
      b.occurrence_count - a.occurrence_count,
  );
}

/**
 * A Gemini reply of at least `bytes` characters, made of the sections the
 * prompts ask for (headings, bold labels, bullets, numbered steps and
 * wrapped paragraphs), numbered so that no two lines are alike.
 */
export function longReply(bytes: number): string {
  const sections: string[] = [];
  let length = 0;
  for (let n = 1; length < bytes; n += 1) {
    const section = [
      `## Finding ${n}`,
      '',
      `**Verdict:** worth a look. **Why:** worker ${n} restarted after \`ECONNRESET\` twice within an hour.`,
      `- **Impact:** requests to service ${n} fail while it restarts`,
      `- The supervisor log shows the same exit code each time (case ${n})`,
      `1. Open the log of service ${n} and find the first failure`,
      `2. Check whether the database was reachable at that moment`,
      `3. Restart the worker once the cause is fixed`,
      `The restarts line up with the nightly backup of ${n}, which holds the`,
      'disk for several minutes; moving the backup would likely end them.',
      '',
    ].join('\n');
    sections.push(section);
    length += section.length + 1;
  }
  return sections.join('\n');
}
