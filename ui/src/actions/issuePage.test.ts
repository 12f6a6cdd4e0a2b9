import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { makeIssue } from '../test-data';
import {
  askGeminiAboutIssue,
  dismissIssue,
  excludeLogAndLeave,
  ignoreLogAndLeave,
  loadSelectedIssue,
  openSystemMonitor,
} from './issuePage';
import { bench, deferred, geminiReply, refreshAnswers, settle } from './testing';

afterEach(() => vi.restoreAllMocks());

const reply = geminiReply('Worth a look.');

describe('the issue page load', () => {
  it('clears the last lookup and loads the selected issue', async () => {
    const issue = makeIssue({ id: 'a' });
    const { ctx, state, calls } = bench(
      { get_issue: { ok: issue } },
      { view: 'detail', selectedIssueId: 'a', issueLookupReply: reply },
    );
    loadSelectedIssue(ctx);
    expect(state().issueLookupReply).toBeNull();
    await settle();
    expect(calls).toEqual([['get_issue', { id: 'a' }]]);
    expect(state().selectedIssue).toBe(issue);
  });

  it('drops the answer for an issue that is no longer selected', async () => {
    const answer = deferred<unknown>();
    const { ctx, state } = bench({ get_issue: () => answer.promise }, { view: 'detail', selectedIssueId: 'a' });
    loadSelectedIssue(ctx);
    ctx.dispatch({ selectedIssueId: 'b' });
    answer.resolve(makeIssue({ id: 'a' }));
    await settle();
    expect(state().selectedIssue).toBeNull();
  });

  it.each([
    ['another view', { view: 'issues', selectedIssueId: 'a' }],
    ['no issue selected', { view: 'detail', selectedIssueId: null }],
  ] as const)('loads nothing on %s', (_case, start) => {
    const { ctx, commands } = bench({}, start);
    loadSelectedIssue(ctx);
    expect(commands()).toEqual([]);
  });
});

describe('the issue page actions', () => {
  it('Dismiss acknowledges, toasts, shows the issues and refreshes; a failure stays', async () => {
    const { ctx, state, calls } = bench({ ...refreshAnswers, acknowledge_issue: { ok: true } }, { view: 'detail' });
    await dismissIssue(ctx, 'a');
    expect(calls[0]).toEqual(['acknowledge_issue', { id: 'a' }]);
    expect(calls.map(([cmd]) => cmd)).toContain('list_issues');
    expect(state()).toMatchObject({ view: 'issues', toastText: 'Issue dismissed' });

    const failing = bench({ acknowledge_issue: { fail: 'gone' } }, { view: 'detail' });
    await dismissIssue(failing.ctx, 'a');
    expect(failing.state()).toMatchObject({ view: 'detail', toastText: 'Could not dismiss issue' });
  });

  it('the Gemini lookup is busy while it runs and stores its reply', async () => {
    const answer = deferred<unknown>();
    const { ctx, state, calls } = bench({ gemini_issue_lookup: () => answer.promise });
    const asking = askGeminiAboutIssue(ctx, 'a');
    expect(state().issueLookupBusy).toBe(true);
    answer.resolve(reply);
    await asking;
    expect(calls).toEqual([['gemini_issue_lookup', { id: 'a' }]]);
    expect(state()).toMatchObject({
      issueLookupBusy: false,
      issueLookupReply: reply,
      toastText: 'Gemini lookup ready',
    });
  });

  it.each([
    [
      'a shell failure shows the fixed text',
      { gemini_issue_lookup: { fail: 'quota exceeded' } },
      'Gemini lookup failed',
    ],
    ['a demo refusal shows its own words', null, 'Gemini requires the Quorvex app'],
  ])('lookup: %s', async (_case, answers, toast) => {
    const { ctx, state, errors } = bench(answers);
    await askGeminiAboutIssue(ctx, 'a');
    expect(state()).toMatchObject({ issueLookupBusy: false, issueLookupReply: null, toastText: toast });
    expect(errors()).toEqual(['Gemini lookup failed']);
  });

  it.each([
    [{ ok: null }, null],
    [{ fail: 'no monitor' }, 'Could not open the system monitor'],
  ])('the system monitor (%j) toasts %j', async (answer, toast) => {
    const { ctx, state, commands } = bench({ open_system_monitor: answer });
    await openSystemMonitor(ctx);
    expect(commands()).toEqual(['open_system_monitor']);
    expect(state().toastText).toBe(toast);
  });

  it.each([
    ['Ignore this log', ignoreLogAndLeave, 'ignore_log_path', 'Log file ignored'],
    ['Exclude this log', excludeLogAndLeave, 'exclude_log_path', 'Log file excluded from scans'],
  ])(
    '%s runs the issues view action, then shows the issues, also after a failure',
    async (_name, action, cmd, toast) => {
      const { ctx, state } = bench({ ...refreshAnswers, [cmd]: { ok: sampleSettings() } }, { view: 'detail' });
      await action(ctx, '/var/log/app.log');
      expect(state()).toMatchObject({ view: 'issues', toastText: toast });

      const failing = bench({ [cmd]: { fail: 'refused' } }, { view: 'detail' });
      await action(failing.ctx, '/var/log/app.log');
      expect(failing.state().view).toBe('issues');
    },
  );
});
