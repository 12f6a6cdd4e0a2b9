// How issues are grouped, bucketed and ordered in the issues view. Pure
// functions of the issues, the settings and the clock: nothing here calls
// the shell.
import { asciiLower, equalsIgnoringAsciiCase } from './text';
import { formatDateTime, readLineStart, readRfc3339 } from './time';
import type {
  BucketIconName,
  BucketTone,
  GroupByMode,
  Issue,
  IssueBucket,
  ServiceGroup,
  SortWithinMode,
} from './types';

export const groupByOptions: ReadonlyArray<{ value: GroupByMode; label: string }> = [
  { value: 'service', label: 'Service' },
  { value: 'latest', label: 'Latest' },
  { value: 'severity', label: 'Severity' },
  { value: 'gemini', label: 'Gemini' },
];

export const sortWithinOptions: ReadonlyArray<{ value: SortWithinMode; label: string }> = [
  { value: 'newest', label: 'Newest first' },
  { value: 'oldest', label: 'Oldest first' },
  { value: 'frequent', label: 'Most frequent' },
  { value: 'severity', label: 'Highest severity' },
];

// ---- log path, file name, home shortening ---------------------------------------

const FILELOG = 'filelog:';

function firstLineValue(evidence: string | null | undefined, prefix: string): string | null {
  if (evidence === null || evidence === undefined) return null;
  // Line by line in place: an evidence text ends in a log line that may be long.
  for (let start = 0; ;) {
    const end = evidence.indexOf('\n', start);
    if (evidence.startsWith(prefix, start))
      return evidence.slice(start + prefix.length, end < 0 ? undefined : end).trim();
    if (end < 0) return null;
    start = end + 1;
  }
}

export function issueLogPath(issue: Pick<Issue, 'source' | 'evidence'>): string | null {
  if (issue.source.startsWith(FILELOG)) {
    const rest = issue.source.slice(FILELOG.length);
    if (rest !== '') return rest;
  }
  const fromEvidence = firstLineValue(issue.evidence, 'Path:');
  return fromEvidence === null || fromEvidence === '' ? null : fromEvidence;
}

export function issueLogFileName(issue: Pick<Issue, 'source' | 'evidence'>): string | null {
  const path = issueLogPath(issue);
  if (path === null) return null;
  const name = path.split(/[/\\]/).pop() ?? '';
  return name === '' ? null : name;
}

/** "/Users/<name>", "/home/<name>" and "C:\Users\<name>" at the start become "~". */
export function shortenHomePath(path: string): string {
  return path.replace(/^\/(?:Users|home)\/[^/]+/, '~').replace(/^C:\\Users\\[^\\]+/i, '~');
}

// ---- time of an issue ------------------------------------------------------------------

interface EvidenceTime {
  instant: number;
  /** The text the evidence gives, or the instant in UTC when read from a line. */
  timestamp: string;
}

const skippedLinePrefixes = /^(path:|location:|logtime:)/i;

// Sorting asks for an issue's time at every comparison and each arrangement
// sorts, so each evidence text is read once. The times are kept beside the
// records that a refresh keeps (see keepEqual.ts), and go with them; a bare
// evidence text is read again each time it is asked about.
const issueTimes = new WeakMap<object, EvidenceTime | null>();

function searchEvidenceTime(evidence: string | null | undefined): EvidenceTime | null {
  return evidence === null || evidence === undefined ? null : readEvidenceTime(evidence);
}

function issueEvidenceTime(issue: Pick<Issue, 'evidence'>): EvidenceTime | null {
  const known = issueTimes.get(issue);
  if (known !== undefined) return known;
  const found = searchEvidenceTime(issue.evidence);
  issueTimes.set(issue, found);
  return found;
}

function readEvidenceTime(evidence: string): EvidenceTime | null {
  const logTime = firstLineValue(evidence, 'LogTime:');
  if (logTime !== null && logTime !== 'none') {
    const instant = readRfc3339(logTime);
    if (instant !== null) return { instant, timestamp: logTime };
  }
  for (const rawLine of evidence.split('\n')) {
    const line = rawLine.replace(/\r$/, '').trim();
    if (line === '' || skippedLinePrefixes.test(line)) continue;
    const instant = readLineStart(line);
    if (instant !== null) return { instant, timestamp: new Date(instant).toISOString() };
  }
  return null;
}

export function evidenceTime(evidence: string | null | undefined): number | null {
  return searchEvidenceTime(evidence)?.instant ?? null;
}

export function evidenceTimestamp(evidence: string | null | undefined): string | null {
  return searchEvidenceTime(evidence)?.timestamp ?? null;
}

export function issueTime(issue: Pick<Issue, 'evidence' | 'last_seen'>): number {
  return issueEvidenceTime(issue)?.instant ?? readRfc3339(issue.last_seen) ?? 0;
}

export function issueTimeLabel(issue: Pick<Issue, 'source' | 'evidence' | 'last_seen'>): string {
  const timestamp = issueEvidenceTime(issue)?.timestamp ?? null;
  if (timestamp !== null) return formatDateTime(timestamp);
  if (issue.source.startsWith(FILELOG) || issueLogPath(issue) !== null) return 'No time in log';
  return formatDateTime(issue.last_seen);
}

// ---- tone and rank ---------------------------------------------------------------------

export function severityRank(severity: string): 0 | 1 | 2 {
  if (severity === 'critical') return 0;
  if (severity === 'warning') return 1;
  return 2;
}

export type IssueTone = 'ok' | 'critical' | 'warning' | 'info';

export function issueTone(issue: Pick<Issue, 'severity' | 'triage_status'>): IssueTone {
  if (issue.triage_status === 'dismiss') return 'ok';
  if (issue.severity === 'critical') return 'critical';
  if (issue.severity === 'warning' || issue.triage_status === 'keep') return 'warning';
  return 'info';
}

// ---- ordering ----------------------------------------------------------------------------

type IssueOrder = (a: Issue, b: Issue) => number;

const byRankThenCount: IssueOrder = (a, b) =>
  severityRank(a.severity) - severityRank(b.severity) || b.occurrence_count - a.occurrence_count;

const byCount: IssueOrder = (a, b) => b.occurrence_count - a.occurrence_count;

/**
 * The issues in the order of `mode`, equal ones as given (Array.prototype.sort
 * is stable). Each issue's time is read once, not at each of the comparisons
 * a long list makes.
 */
export function sortedBy(issues: Issue[], mode: SortWithinMode): Issue[] {
  if (mode === 'frequent') return issues.sort(byCount);
  if (mode === 'severity') return issues.sort(byRankThenCount);
  const sign = mode === 'oldest' ? 1 : -1;
  return issues
    .map((issue) => ({ issue, time: issueTime(issue) }))
    .sort((a, b) => sign * (a.time - b.time))
    .map((entry) => entry.issue);
}

// ---- service groups ------------------------------------------------------------------------

/** The library's group key of a source, byte for byte. */
export function groupKeyOfSource(source: string): string {
  if (source.startsWith(FILELOG)) {
    const file = source.slice(FILELOG.length);
    const cut = Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\'));
    return `log:${asciiLower(cut >= 0 ? file.slice(0, cut) : file)}`;
  }
  if (source.startsWith('eventlog:')) return `event:${source}`;
  if (source === 'threshold') return 'live';
  return `other:${source}`;
}

function stripLogExtension(name: string): string {
  return name.replace(/\.(log|txt|out)$/i, '');
}

function labelOfPath(parts: string[]): string {
  const logsIndex = parts.findIndex((part) => /^logs?$/i.test(part));
  if (logsIndex >= 0 && logsIndex + 1 < parts.length) {
    const next = parts[logsIndex + 1]!;
    return logsIndex + 1 === parts.length - 1 ? stripLogExtension(next) : next;
  }
  if (parts[0] === 'var' && parts[1] === 'log') return 'System (/var/log)';
  if (parts.length >= 2) return parts[parts.length - 2]!;
  return parts[0] ?? 'Logs';
}

/** The folder of a log path: without its last separator and name; one ending in a separator stays whole. */
function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0 || cut === path.length - 1) return path;
  return path.slice(0, cut);
}

export function serviceGroupOf(issue: Pick<Issue, 'source' | 'evidence'>): Omit<ServiceGroup, 'issues'> {
  // The key always follows the library, so the group commands match it;
  // label and hint follow the log path, wherever it came from.
  const key = groupKeyOfSource(issue.source);
  const path = issueLogPath(issue);
  if (path === null) {
    if (issue.source.startsWith('eventlog:')) {
      return { key, label: `Windows Event Viewer · ${issue.source.slice('eventlog:'.length)}`, pathHint: null };
    }
    if (issue.source === 'threshold') return { key, label: 'Live device checks', pathHint: null };
    return { key, label: 'Other', pathHint: null };
  }
  const parts = path.split(/[/\\]/).filter((part) => part !== '');
  const folder = folderOf(path);
  return { key, label: labelOfPath(parts), pathHint: folder === '' ? null : shortenHomePath(folder) };
}

const collator = new Intl.Collator();

export function buildServiceGroups(
  issues: readonly Issue[],
  favoriteKeys: readonly string[],
  mode: SortWithinMode,
): ServiceGroup[] {
  const groups = new Map<string, { head: Omit<ServiceGroup, 'issues'>; issues: Issue[] }>();
  // The issues of one log file share its source: each is read once.
  const keys = new Map<string, string>();
  for (const issue of issues) {
    let key = keys.get(issue.source);
    if (key === undefined) keys.set(issue.source, (key = groupKeyOfSource(issue.source)));
    // A group is named after its first issue: the rest need only its key.
    const group = groups.get(key);
    if (group === undefined) groups.set(key, { head: serviceGroupOf(issue), issues: [issue] });
    else group.issues.push(issue);
  }
  const ranked = [...groups.values()].map((group) => ({
    group,
    favorite: Number(favoriteKeys.some((key) => equalsIgnoringAsciiCase(key, group.head.key))),
    critical: Number(group.issues.some((issue) => issue.severity === 'critical')),
  }));
  ranked.sort(
    (a, b) =>
      b.favorite - a.favorite || b.critical - a.critical || collator.compare(a.group.head.label, b.group.head.label),
  );
  return ranked.map(({ group }) => groupInOrder(group.head, group.issues, mode));
}

/**
 * A group whose issues are put in order when first read. Ordering by time
 * reads every issue's time, and at 100,000 issues that is most of the cost
 * of the list's first frame, which draws the first group or two: the others
 * are ordered when the slices come to them.
 */
function groupInOrder(head: Omit<ServiceGroup, 'issues'>, issues: Issue[], mode: SortWithinMode): ServiceGroup {
  let ordered: Issue[] | null = null;
  return Object.defineProperty({ ...head }, 'issues', {
    enumerable: true,
    get: () => (ordered ??= sortedBy(issues.sort(byRankThenCount), mode)),
  }) as ServiceGroup;
}

export function groupFolderPath(group: Pick<ServiceGroup, 'issues'>): string | null {
  for (const issue of group.issues) {
    const path = issueLogPath(issue);
    if (path === null) continue;
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    const folder = cut >= 0 ? path.slice(0, cut) : '';
    return folder === '' ? path : folder;
  }
  return null;
}

// ---- buckets -----------------------------------------------------------------------------

export interface BucketDefinition {
  key: string;
  label: string;
  caption: string | null;
  tone: BucketTone;
  icon: BucketIconName;
  match: (issue: Issue) => boolean;
}

const HOUR_MS = 3_600_000;

function startOfLocalDay(now: number): number {
  const date = new Date(now);
  date.setHours(0, 0, 0, 0);
  return date.getTime();
}

export function latestBuckets(now: number): BucketDefinition[] {
  const hourAgo = now - HOUR_MS;
  const midnight = startOfLocalDay(now);
  const weekAgo = now - 168 * HOUR_MS;
  const bucket = (key: string, label: string, tone: BucketTone, match: (t: number) => boolean): BucketDefinition => ({
    key,
    label,
    caption: null,
    tone,
    icon: 'clock',
    match: (issue) => match(issueTime(issue)),
  });
  return [
    bucket('latest:hour', 'Last hour', 'critical', (t) => t >= hourAgo),
    bucket('latest:today', 'Today', 'warning', (t) => midnight <= t && t < hourAgo),
    bucket('latest:week', 'This week', 'review', (t) => weekAgo <= t && t < midnight),
    bucket('latest:earlier', 'Earlier', 'nonissue', (t) => t < weekAgo),
  ];
}

export const severityBuckets: readonly BucketDefinition[] = [
  {
    key: 'severity:critical',
    label: 'Critical',
    caption: null,
    tone: 'critical',
    icon: 'dot',
    match: (i) => issueTone(i) === 'critical',
  },
  {
    key: 'severity:warning',
    label: 'Warning',
    caption: null,
    tone: 'warning',
    icon: 'dot',
    match: (i) => issueTone(i) === 'warning',
  },
  {
    key: 'severity:review',
    label: 'Needs review',
    caption: null,
    tone: 'review',
    icon: 'dot',
    match: (i) => issueTone(i) === 'info',
  },
  {
    key: 'severity:nonissue',
    label: 'Non-issue',
    caption: null,
    tone: 'nonissue',
    icon: 'check',
    match: (i) => issueTone(i) === 'ok',
  },
];

export const geminiBuckets: readonly BucketDefinition[] = [
  {
    key: 'gemini:action',
    label: 'Action required',
    caption: 'Gemini flagged these as needing a human',
    tone: 'critical',
    icon: 'flag',
    match: (i) => i.triage_status === 'keep',
  },
  {
    key: 'gemini:review',
    label: 'Needs review',
    caption: 'Not yet cleared by Gemini',
    tone: 'review',
    icon: 'clock',
    match: (i) => i.triage_status !== 'keep' && i.triage_status !== 'dismiss',
  },
  {
    key: 'gemini:nonissue',
    label: 'Non-issue',
    caption: 'Gemini cleared — quietly collapsed by default',
    tone: 'nonissue',
    icon: 'check',
    match: (i) => i.triage_status === 'dismiss',
  },
];

export function buildBuckets(
  issues: readonly Issue[],
  groupBy: GroupByMode,
  mode: SortWithinMode,
  now: number = Date.now(),
): IssueBucket[] {
  const table = groupBy === 'latest' ? latestBuckets(now) : groupBy === 'severity' ? severityBuckets : geminiBuckets;
  const placed = new Set<Issue>();
  const buckets: IssueBucket[] = [];
  for (const { match, ...row } of table) {
    const members = issues.filter((issue) => !placed.has(issue) && match(issue));
    if (members.length === 0) continue;
    for (const issue of members) placed.add(issue);
    buckets.push({ ...row, issues: sortedBy(members, mode) });
  }
  return buckets;
}

// ---- collapse state and stored choices -------------------------------------------------------

export type CollapsedSections = Readonly<Record<string, boolean>>;

export function isCollapsed(sections: CollapsedSections, key: string): boolean {
  const stored = sections[key];
  return typeof stored === 'boolean' ? stored : key.endsWith(':nonissue');
}

export function toggleCollapsed(sections: CollapsedSections, key: string): CollapsedSections {
  return { ...sections, [key]: !isCollapsed(sections, key) };
}

export const storageKeys = {
  groupBy: 'quorvex.issues.groupBy',
  sortWithin: 'quorvex.issues.sortWithin',
  collapsed: 'quorvex.issues.collapsed',
} as const;

export interface IssuePreferences {
  groupBy: GroupByMode;
  sortWithin: SortWithinMode;
  collapsedSections: CollapsedSections;
}

/** Reads the three stored choices; anything unreadable gives the defaults. */
export function readIssuePreferences(storage: Pick<Storage, 'getItem'> | undefined): IssuePreferences {
  const read = (key: string): string | null => {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  const groupBy = groupByOptions.find((option) => option.value === read(storageKeys.groupBy))?.value ?? 'service';
  const sortWithin =
    sortWithinOptions.find((option) => option.value === read(storageKeys.sortWithin))?.value ?? 'newest';
  return { groupBy, sortWithin, collapsedSections: parseCollapsed(read(storageKeys.collapsed)) };
}

function parseCollapsed(text: string | null): CollapsedSections {
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter(([, flag]) => typeof flag === 'boolean'));
  } catch {
    return {};
  }
}

/** Writes one stored choice; a storage that refuses is skipped without a message. */
export function writeIssuePreference(storage: Pick<Storage, 'setItem'> | undefined, key: string, value: string) {
  try {
    storage?.setItem(key, value);
  } catch {
    // The choice still holds for the running page.
  }
}
