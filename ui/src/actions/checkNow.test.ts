import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSummary } from '../demo';
import { makeIssue } from '../test-data';
import { checkNow } from './checkNow';
import { bench, deferred, type Answer } from './testing';

afterEach(() => vi.restoreAllMocks());

const summary = { ...sampleSummary(), score: 60 };
const issues = [makeIssue({ id: 'scanned' })];
const answers: Record<string, Answer> = { run_scan_now: { ok: summary }, list_issues: { ok: issues } };

describe('checkNow', () => {
  it('scans, then lists the open issues; busy only while it runs', async () => {
    const scan = deferred<unknown>();
    const { ctx, state, calls } = bench({ ...answers, run_scan_now: () => scan.promise });
    const running = checkNow(ctx);
    expect(state().scanning).toBe(true);
    scan.resolve(summary);
    await running;
    expect(calls).toEqual([
      ['run_scan_now', {}],
      ['list_issues', { includeAcknowledged: false }],
    ]);
    expect(state()).toMatchObject({
      summary,
      issues,
      issuesListed: true,
      scanning: false,
      toastText: 'Check complete',
    });
  });

  it.each([
    ['the scan', 'run_scan_now', null],
    ['the issue list', 'list_issues', summary],
  ])('when %s fails: "Check failed", and no longer busy', async (_what, failing, storedSummary) => {
    const { ctx, state, errors } = bench({ ...answers, [failing]: { fail: 'scan already running' } });
    await checkNow(ctx);
    // The summary may stand, but no list came: the page must not call it empty.
    expect(state()).toMatchObject({
      summary: storedSummary,
      issues: [],
      issuesListed: false,
      scanning: false,
      toastText: 'Check failed',
    });
    expect(errors()).toEqual(['Check failed']);
  });
});
