import { describe, expect, it } from 'vitest';
import fixture from '../../tests/fixtures/group_keys.json';
import {
  buildBuckets,
  buildServiceGroups,
  evidenceTime,
  evidenceTimestamp,
  groupFolderPath,
  isCollapsed,
  issueLogFileName,
  issueLogPath,
  issueTime,
  issueTimeLabel,
  issueTone,
  readIssuePreferences,
  serviceGroupOf,
  shortenHomePath,
  sortedBy,
  toggleCollapsed,
} from './grouping';
import { makeIssue } from './test-data';

const utc = (text: string) => new Date(text).getTime();
const spaces = (text: string) => text.replace(/\s/g, ' ');

describe('service group of an issue (shared key table)', () => {
  it.each(fixture.rows)('$source', ({ source, key, label, path_hint }) => {
    expect(serviceGroupOf({ source, evidence: null })).toEqual({ key, label, pathHint: path_hint });
  });

  it('takes label and hint from an evidence path, the key still from the source', () => {
    const issue = { source: 'test', evidence: 'Path: /Users/me/Library/Logs/Tool/run.log\nLine' };
    expect(serviceGroupOf(issue)).toEqual({ key: 'other:test', label: 'Tool', pathHint: '~/Library/Logs/Tool' });
  });
});

describe('log path and file name', () => {
  it.each([
    [{ source: 'filelog:/var/log/syslog', evidence: null }, '/var/log/syslog', 'syslog'],
    [{ source: 'filelog:', evidence: 'Path:   /tmp/a.log  \nx' }, '/tmp/a.log', 'a.log'],
    [{ source: 'threshold', evidence: 'x\nPath: C:\\Logs\\b.txt' }, 'C:\\Logs\\b.txt', 'b.txt'],
    [{ source: 'threshold', evidence: 'path: /tmp/a.log' }, null, null],
    [{ source: 'filelog:/var/log/', evidence: null }, '/var/log/', null],
    [{ source: 'eventlog:System', evidence: null }, null, null],
  ])('%j', (issue, path, name) => {
    expect(issueLogPath(issue)).toBe(path);
    expect(issueLogFileName(issue)).toBe(name);
  });

  it.each([
    ['/Users/me/Library/Logs', '~/Library/Logs'],
    ['/home/dana/.local/state', '~/.local/state'],
    ['/home/dana', '~'],
    ['c:\\users\\Me\\AppData', '~\\AppData'],
    ['/var/log/Users/me', '/var/log/Users/me'],
    ['/Library/Logs', '/Library/Logs'],
  ])('shortenHomePath(%j) is %j', (path, expected) => {
    expect(shortenHomePath(path)).toBe(expected);
  });
});

describe('evidence times in New York', () => {
  it.each([
    ['LogTime: 2026-03-10T15:30:00+00:00', '2026-03-10T15:30:00.000Z', '2026-03-10T15:30:00+00:00'],
    [
      '2026-01-05 10:00:00 earlier line\nLogTime: 2026-03-10T15:30:00Z\nMar 9, 2026 10:00:00 later',
      '2026-03-10T15:30:00.000Z',
      '2026-03-10T15:30:00Z',
    ],
    ['LogTime: none\nMar 9, 2026 10:00:00 disk full', '2026-03-09T14:00:00.000Z', '2026-03-09T14:00:00.000Z'],
    ['Path: /x.log\nLogTime: none\n2026-01-15 08:00:00 local', '2026-01-15T13:00:00.000Z', '2026-01-15T13:00:00.000Z'],
    ['2026-01-15 08:00:00Z utc', '2026-01-15T08:00:00.000Z', '2026-01-15T08:00:00.000Z'],
    ['  \r\n   2026-01-15T08:00:00+01:00 x\r\n', '2026-01-15T07:00:00.000Z', '2026-01-15T07:00:00.000Z'],
    [
      '2026-03-08 02:30:00 in the skipped hour\n2026-03-08 03:30:00 after it',
      '2026-03-08T07:30:00.000Z',
      '2026-03-08T07:30:00.000Z',
    ],
    ['LOCATION: 2026-01-15 08:00:00\n2026-01-16 08:00:00', '2026-01-16T13:00:00.000Z', '2026-01-16T13:00:00.000Z'],
    [
      'LogTime: garbage\n2026-02-30 10:00:00\nFeb 28, 2026 10:00:00',
      '2026-02-28T15:00:00.000Z',
      '2026-02-28T15:00:00.000Z',
    ],
  ])('%j', (evidence, instant, timestamp) => {
    expect(new Date(evidenceTime(evidence)!).toISOString()).toBe(instant);
    expect(evidenceTimestamp(evidence)).toBe(timestamp);
  });

  it.each([[null], ['LogTime: none'], ['no dates here\nat all'], ['x 2026-01-15 08:00:00']])(
    '%j has no time',
    (evidence) => {
      expect(evidenceTime(evidence)).toBeNull();
      expect(evidenceTimestamp(evidence)).toBeNull();
    },
  );

  it.each([
    [{ evidence: 'LogTime: none', last_seen: '2026-03-10T12:00:00+00:00' }, utc('2026-03-10T12:00:00Z')],
    [{ evidence: null, last_seen: 'bad' }, 0],
  ])('issueTime falls back to last_seen, then 0', (issue, expected) => {
    expect(issueTime(issue)).toBe(expected);
  });

  it.each([
    [{ source: 'filelog:/x/a.log', evidence: 'LogTime: 2026-01-15T13:00:00Z' }, 'Jan 15, 8:00 AM'],
    [{ source: 'filelog:/x/a.log', evidence: 'LogTime: none' }, 'No time in log'],
    [{ source: 'threshold', evidence: 'Path: /x/a.log' }, 'No time in log'],
    [{ source: 'threshold', evidence: null }, 'Jan 10, 7:00 AM'],
  ])('issueTimeLabel %#', (fields, expected) => {
    expect(spaces(issueTimeLabel({ ...fields, last_seen: '2026-01-10T12:00:00Z' }))).toBe(expected);
  });
});

describe('tone', () => {
  it.each([
    ['critical', 'dismiss', 'ok'],
    ['critical', 'keep', 'critical'],
    ['info', 'keep', 'warning'],
    ['warning', 'none', 'warning'],
    ['info', 'pending', 'info'],
    ['bogus', null, 'info'],
  ])('%s / %s is %s', (severity, triage_status, tone) => {
    expect(issueTone({ severity, triage_status })).toBe(tone);
  });
});

describe('ordering', () => {
  const older = makeIssue({ id: 'older', evidence: 'LogTime: 2026-03-09T10:00:00Z', occurrence_count: 9 });
  const criticalRare = makeIssue({ id: 'crit-1', severity: 'critical', occurrence_count: 1 });
  const criticalOften = makeIssue({ id: 'crit-5', severity: 'critical', occurrence_count: 5 });
  const warning = makeIssue({ id: 'warn-7', severity: 'warning', occurrence_count: 7 });
  const dismissedWarning = makeIssue({
    id: 'dismissed',
    severity: 'warning',
    triage_status: 'dismiss',
    occurrence_count: 2,
  });
  const undated = makeIssue({ id: 'undated', last_seen: 'never', occurrence_count: 3 });
  const received = [warning, criticalRare, older, criticalOften, dismissedWarning, undated];
  const ids = (issues: { id: string }[]) => issues.map((issue) => issue.id);

  it.each([
    ['newest', ['crit-5', 'crit-1', 'warn-7', 'dismissed', 'older', 'undated']],
    ['oldest', ['undated', 'older', 'crit-5', 'crit-1', 'warn-7', 'dismissed']],
    ['frequent', ['older', 'warn-7', 'crit-5', 'undated', 'dismissed', 'crit-1']],
    ['severity', ['crit-5', 'crit-1', 'older', 'warn-7', 'undated', 'dismissed']],
  ] as const)('a service group sorted %s keeps the rank-then-count chain for ties', (mode, expected) => {
    const [group] = buildServiceGroups(received, [], mode);
    expect(ids(group!.issues)).toEqual(expected);
  });

  it('sorts a bucket by the chosen order only, keeping the received order for ties', () => {
    const sameTime = received.filter((issue) => issue !== undated && issue !== older);
    expect(ids(sortedBy([...sameTime], 'newest'))).toEqual(ids(sameTime));
    const [bucket] = buildBuckets(sameTime, 'gemini', 'newest');
    expect(ids(bucket!.issues)).toEqual(['warn-7', 'crit-1', 'crit-5']);
  });

  it('puts favourites first (ignoring case), then groups with a critical issue, then by label', () => {
    const issues = [
      makeIssue({ source: 'filelog:/logs/Zeta/a.log', severity: 'info' }),
      makeIssue({ source: 'filelog:/logs/Alpha/a.log', severity: 'info' }),
      makeIssue({ source: 'filelog:/logs/Beta/a.log', severity: 'critical' }),
      makeIssue({ source: 'filelog:/logs/Gamma/a.log', severity: 'info' }),
      makeIssue({ source: 'filelog:/logs/Delta/a.log', severity: 'critical' }),
    ];
    const groups = buildServiceGroups(issues, ['LOG:/LOGS/GAMMA', 'log:/logs/delta'], 'newest');
    expect(groups.map((group) => group.label)).toEqual(['Delta', 'Gamma', 'Beta', 'Alpha', 'Zeta']);
  });

  it('labels a group after its first issue and keeps creation order among equals', () => {
    const issues = [
      makeIssue({ source: 'test-b' }),
      makeIssue({ source: 'filelog:/Users/me/Library/Logs/First.log' }),
      makeIssue({ source: 'test-a' }),
      makeIssue({ source: 'filelog:/Users/me/Library/Logs/Second.log' }),
    ];
    const groups = buildServiceGroups(issues, [], 'newest');
    expect(groups.map((group) => [group.key, group.label, group.issues.length])).toEqual([
      ['log:/users/me/library/logs', 'First', 2],
      ['other:test-b', 'Other', 1],
      ['other:test-a', 'Other', 1],
    ]);
  });

  it.each([
    [['filelog:/var/log/app/x.log'], '/var/log/app'],
    [['threshold', 'filelog:/x.log'], '/x.log'],
    [['threshold'], null],
  ])('groupFolderPath of %j is %j', (sources, expected) => {
    expect(groupFolderPath({ issues: sources.map((source) => makeIssue({ source })) })).toBe(expected);
  });
});

describe('Latest buckets around local midnight (New York)', () => {
  const at = (iso: string) => makeIssue({ id: iso, evidence: `LogTime: ${iso}` });
  const layout = (now: string, issues: ReturnType<typeof at>[]) =>
    buildBuckets(issues, 'latest', 'newest', utc(now)).map((bucket) => [bucket.key, bucket.issues.map((i) => i.id)]);

  it.each([
    [
      'half past midnight: everything since midnight is within the hour, so Today is absent',
      '2026-01-15T05:30:00Z',
      ['2026-01-15T05:10:00Z', '2026-01-15T04:50:00Z', '2026-01-14T05:31:00Z', '2026-01-08T05:29:00Z'],
      [
        ['latest:hour', ['2026-01-15T05:10:00Z', '2026-01-15T04:50:00Z']],
        ['latest:week', ['2026-01-14T05:31:00Z']],
        ['latest:earlier', ['2026-01-08T05:29:00Z']],
      ],
    ],
    [
      'two in the morning: midnight splits Today from This week',
      '2026-01-15T07:00:00Z',
      ['2026-01-15T06:30:00Z', '2026-01-15T05:00:00Z', '2026-01-15T04:59:59Z', '2027-01-01T00:00:00Z'],
      [
        ['latest:hour', ['2027-01-01T00:00:00Z', '2026-01-15T06:30:00Z']],
        ['latest:today', ['2026-01-15T05:00:00Z']],
        ['latest:week', ['2026-01-15T04:59:59Z']],
      ],
    ],
  ])('%s', (_name, now, times, expected) => {
    expect(layout(now, times.map(at))).toEqual(expected);
  });

  it('puts an issue without any readable time last, in Earlier', () => {
    const undated = makeIssue({ id: 'undated', last_seen: 'x' });
    expect(layout('2026-01-15T07:00:00Z', [undated])).toEqual([['latest:earlier', ['undated']]]);
  });
});

describe('Severity and Gemini buckets', () => {
  it('places each issue once, in the first matching row', () => {
    const issues = [
      makeIssue({ id: 'w-dismissed', severity: 'warning', triage_status: 'dismiss' }),
      makeIssue({ id: 'c', severity: 'critical' }),
      makeIssue({ id: 'i-keep', severity: 'info', triage_status: 'keep' }),
      makeIssue({ id: 'i', severity: 'info', triage_status: 'uncertain' }),
    ];
    const rows = (groupBy: 'severity' | 'gemini') =>
      buildBuckets(issues, groupBy, 'newest').map((bucket) => [bucket.key, bucket.issues.map((i) => i.id)]);
    expect(rows('severity')).toEqual([
      ['severity:critical', ['c']],
      ['severity:warning', ['i-keep']],
      ['severity:review', ['i']],
      ['severity:nonissue', ['w-dismissed']],
    ]);
    expect(rows('gemini')).toEqual([
      ['gemini:action', ['i-keep']],
      ['gemini:review', ['c', 'i']],
      ['gemini:nonissue', ['w-dismissed']],
    ]);
  });
});

describe('stored choices', () => {
  const storage = (values: Record<string, string>) => ({ getItem: (key: string) => values[key] ?? null });

  it.each([
    [{}, 'service', 'newest', {}],
    [{ 'quorvex.issues.groupBy': 'gemini', 'quorvex.issues.sortWithin': 'oldest' }, 'gemini', 'oldest', {}],
    [{ 'quorvex.issues.groupBy': 'Gemini', 'quorvex.issues.sortWithin': 'NEWEST' }, 'service', 'newest', {}],
    [
      { 'quorvex.issues.collapsed': '{"gemini:nonissue":false,"x":"yes"}' },
      'service',
      'newest',
      { 'gemini:nonissue': false },
    ],
    [{ 'quorvex.issues.collapsed': '[true]' }, 'service', 'newest', {}],
    [{ 'quorvex.issues.collapsed': 'not json' }, 'service', 'newest', {}],
  ])('%j', (values, groupBy, sortWithin, collapsedSections) => {
    expect(readIssuePreferences(storage(values))).toEqual({ groupBy, sortWithin, collapsedSections });
  });

  it('gives the defaults when storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(readIssuePreferences(broken).groupBy).toBe('service');
  });

  it('starts Non-issue buckets collapsed and toggles one key only', () => {
    expect(isCollapsed({}, 'severity:nonissue')).toBe(true);
    expect(isCollapsed({}, 'gemini:review')).toBe(false);
    const expanded = toggleCollapsed({}, 'gemini:nonissue');
    expect(expanded).toEqual({ 'gemini:nonissue': false });
    expect(isCollapsed(expanded, 'gemini:nonissue')).toBe(false);
    expect(isCollapsed(expanded, 'severity:nonissue')).toBe(true);
  });
});
