import { describe, expect, it } from 'vitest';
import { makeIssue } from './test-data';
import { assessmentIsStale, costText, decisionLabel, relativeTime, triageChip } from './triage';

describe('triageChip', () => {
  it.each([
    ['critical', 'dismiss', [], null, 'Gemini: non-issue', 'chip triage-ok'],
    ['info', 'pending', [], 'target', 'Reviewing…', 'chip triage'],
    ['info', 'pending', [], 'other', 'Pending', 'chip triage pending'],
    ['info', 'pending', [], null, 'Pending', 'chip triage pending'],
    ['info', 'none', [], null, 'Needs review', 'chip triage'],
    ['info', 'uncertain', ['Gemini: looks odd'], null, 'Needs review', 'chip triage'],
    ['info', 'keep', [], null, 'Gemini: confirmed', 'chip triage-done'],
    ['warning', 'uncertain', [], null, 'Gemini reviewed', 'chip triage-done'],
    ['critical', 'pending', ['Gemini: worth a look', 'Restart'], 'target', 'Gemini reviewed', 'chip triage-done'],
    ['critical', 'none', ['Restart', 'Gemini: late step'], null, 'Gemini reviewed', 'chip triage-done'],
  ])('%s %s %j reviewing %s: %s', (severity, triage_status, recommendations, reviewing, label, className) => {
    const issue = makeIssue({ id: 'target', severity, triage_status, recommendations });
    expect(triageChip(issue, reviewing)).toEqual({ label, className });
  });

  it.each([
    ['critical', 'pending', ['Restart']],
    ['warning', 'none', []],
    ['warning', undefined, ['gemini: lower case']],
  ])('gives no chip to %s %s', (severity, triage_status, recommendations) => {
    expect(triageChip(makeIssue({ severity, triage_status, recommendations }), null)).toBeNull();
  });
});

describe('assessmentIsStale', () => {
  it.each([
    ['keep', '2026-03-10T10:00:00+00:00', '2026-03-10T11:00:00+00:00', true],
    ['dismiss', '2026-03-10T10:00:00+00:00', '2026-03-10T11:00:00+00:00', true],
    ['uncertain', '2026-03-10T10:00:00+00:00', '2026-03-10T10:00:00+00:00', false],
    ['keep', '2026-03-10T12:00:00+00:00', '2026-03-10T11:00:00+00:00', false],
    ['none', '2026-03-10T10:00:00+00:00', '2026-03-10T11:00:00+00:00', false],
    ['pending', '2026-03-10T10:00:00+00:00', '2026-03-10T11:00:00+00:00', false],
    ['keep', null, '2026-03-10T11:00:00+00:00', false],
    ['keep', '', '2026-03-10T11:00:00+00:00', false],
    ['keep', '2026-03-10T10:00:00+00:00', '', false],
  ])('%s triaged %j, last seen %j: %s', (triage_status, triaged_at, last_seen, stale) => {
    expect(assessmentIsStale({ triage_status, triaged_at, last_seen })).toBe(stale);
  });
});

describe('decisionLabel and costText', () => {
  it.each([
    ['keep', 'Kept'],
    ['dismiss', 'Dismissed'],
    ['uncertain', 'Uncertain'],
    ['pending', 'Reviewed'],
    [null, 'Reviewed'],
    ['constructor', 'Reviewed'],
  ])('decisionLabel(%j) is %j', (decision, label) => {
    expect(decisionLabel(decision)).toBe(label);
  });

  it.each([
    [null, 'cost n/a'],
    [undefined, 'cost n/a'],
    [0, '$0.00'],
    [0.000375, '~$0.000375'],
    [0.00999, '~$0.009990'],
    [0.01, '$0.0100'],
    [0.0123, '$0.0123'],
    [1.5, '$1.5000'],
  ])('costText(%j) is %j', (amount, text) => {
    expect(costText(amount)).toBe(text);
  });
});

describe('relativeTime', () => {
  const now = new Date('2026-01-15T17:00:00Z').getTime();
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();

  it.each([
    [-300, 'just now'],
    [44, 'just now'],
    [44.4, 'just now'],
    [44.5, '1 min ago'],
    [45, '1 min ago'],
    [89, '1 min ago'],
    [90, '2 min ago'],
    [3599, '60 min ago'],
    [3600, '1h ago'],
    [5399, '1h ago'],
    [5400, '2h ago'],
    [86_399, '24h ago'],
  ])('%d seconds ago reads %j', (seconds, text) => {
    expect(relativeTime(ago(seconds), now)).toBe(text);
  });

  it('gives the date for a day or more, and unreadable text back unchanged', () => {
    expect(relativeTime(ago(86_400), now).replace(/\s/g, ' ')).toBe('Jan 14, 12:00 PM');
    expect(relativeTime('yesterday', now)).toBe('yesterday');
  });
});
