import { describe, expect, it } from 'vitest';
import { idleActivity, sampleSettings, sampleSummary } from './demo';
import { appReducer, initialState, reviewingIssueId, type AppState } from './state';
import { makeIssue } from './test-data';

const start = initialState({ groupBy: 'latest', sortWithin: 'oldest', collapsedSections: { 'latest:today': true } });

describe('appReducer', () => {
  it('starts from the initial values and the stored issue-view choices', () => {
    expect(start).toMatchObject({
      view: 'home',
      summary: null,
      issues: [],
      settings: null,
      platform: 'other',
      timelineHours: 24,
      logLevelFilter: 'all',
      groupBy: 'latest',
      sortWithin: 'oldest',
      collapsedSections: { 'latest:today': true },
    });
    expect(start.groupSummaries.size).toBe(0);
  });

  it('merges the fields a change names, from a record or from a function of the state', () => {
    const next = appReducer(appReducer(start, { view: 'issues', scanning: true }), (state) => ({
      scanning: !state.scanning,
    }));
    expect(next).toMatchObject({ view: 'issues', scanning: false, groupBy: 'latest' });
  });

  it('a change that alters nothing gives the same state', () => {
    const state: AppState = { ...start, toastText: 'Check complete', settings: sampleSettings() };
    expect(appReducer(state, { toastText: 'Check complete', settings: sampleSettings(), view: 'home' })).toBe(state);
  });

  it('a refresh that brings the same issues keeps the list and every record', () => {
    const issues = [makeIssue({ id: 'a' }), makeIssue({ id: 'b' })];
    const settings = sampleSettings();
    const before = appReducer(start, { summary: sampleSummary(), issues, settings });
    const after = appReducer(before, {
      summary: { ...sampleSummary(), last_scan: '2026-03-10T12:00:15+00:00' },
      issues: structuredClone(issues),
      settings: structuredClone(settings),
    });
    expect(after.issues).toBe(before.issues);
    expect(after.settings).toBe(before.settings);
    expect(after.summary).not.toBe(before.summary);
    expect(after.summary?.metrics).toBe(before.summary?.metrics);
  });

  it('a refresh that changes one issue renews only that record', () => {
    const issues = [makeIssue({ id: 'a' }), makeIssue({ id: 'b' })];
    const before = appReducer(start, { issues });
    const after = appReducer(before, { issues: [structuredClone(issues[0]!), { ...issues[1]!, occurrence_count: 5 }] });
    expect(after.issues).not.toBe(before.issues);
    expect(after.issues[0]).toBe(issues[0]);
    expect(after.issues[1]?.occurrence_count).toBe(5);
  });

  it('other fields take what the change brings, as it is', () => {
    const entries = [{ id: 1, ts: '', level: 'INFO', target: 'quorvex_lib', message: 'x', fields: null }];
    const before = appReducer(start, { logEntries: entries });
    const again = structuredClone(entries);
    expect(appReducer(before, { logEntries: again }).logEntries).toBe(again);
  });
});

describe('reviewingIssueId', () => {
  it.each([
    [null, null],
    [{ ...idleActivity(), running: false, current_issue_id: 'a' }, null],
    [{ ...idleActivity(), running: true, current_issue_id: 'a' }, 'a'],
    [{ ...idleActivity(), running: true, current_issue_id: null }, null],
  ])('activity %j reviews %j', (geminiActivity, id) => {
    expect(reviewingIssueId({ geminiActivity })).toBe(id);
  });
});
