import { afterEach, describe, expect, it, vi } from 'vitest';
import { followNavigation, navigate, openIssue, showIssues, showSettings } from './navigation';
import { bench } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('navigation', () => {
  it('the sidebar button of the view shown changes nothing', () => {
    const { ctx, state } = bench({}, { view: 'timeline' });
    const before = state();
    navigate(ctx, 'timeline');
    expect(state()).toBe(before);
    navigate(ctx, 'gemini');
    expect(state().view).toBe('gemini');
  });

  it.each([
    ['showIssues', showIssues, 'issues'],
    ['showSettings', showSettings, 'settings'],
  ] as const)('%s', (_name, action, view) => {
    const { ctx, state } = bench({});
    action(ctx);
    expect(state().view).toBe(view);
  });

  it('openIssue selects the issue and shows its page', () => {
    const { ctx, state } = bench({});
    openIssue(ctx, 'issue-7');
    expect(state()).toMatchObject({ selectedIssueId: 'issue-7', view: 'detail' });
  });

  it.each([
    ['home', 'home'],
    ['issues', 'issues'],
    ['timeline', 'timeline'],
    ['logs', 'logs'],
    ['gemini', 'gemini'],
    ['settings', 'settings'],
    ['detail', 'gemini'],
    ['Settings', 'gemini'],
    ['', 'gemini'],
    [null, 'gemini'],
    [3, 'gemini'],
  ])('"app://navigate" with %j shows %s', (payload, view) => {
    const { ctx, state } = bench({}, { view: 'gemini' });
    followNavigation(ctx, payload);
    expect(state().view).toBe(view);
  });
});
