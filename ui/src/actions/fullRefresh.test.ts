import { afterEach, describe, expect, it, vi } from 'vitest';
import { idleActivity, sampleSettings, sampleSummary } from '../demo';
import { makeIssue } from '../test-data';
import type { GroupSummary } from '../types';
import { fullRefresh, reloadGroupSummaries, startUp } from './fullRefresh';
import { bench, settle, type Answer } from './testing';

afterEach(() => vi.restoreAllMocks());

const summary = { ...sampleSummary(), score: 70 };
const issues = [makeIssue({ id: 'a' }), makeIssue({ id: 'b' })];
const settings = { ...sampleSettings(), show_logs_nav: true };
const activity = { ...idleActivity(), processed_today: 4 };

function groupSummary(key: string, text: string): GroupSummary {
  return { group_key: key, label: key, summary: text, generated_at: '2026-03-10T12:00:00+00:00', cost_usd: null };
}

const answers: Record<string, Answer> = {
  get_health_summary: { ok: summary },
  list_issues: { ok: issues },
  get_settings: { ok: settings },
  gemini_activity: { ok: activity },
  group_summaries: { ok: [groupSummary('Log:/Var/App', 'first'), groupSummary('log:/var/app', 'second')] },
  get_platform: { ok: 'macos' },
};

describe('fullRefresh', () => {
  it('stores summary, issues and settings together, then the activity and the group summaries', async () => {
    const { ctx, state, calls } = bench(answers);
    await fullRefresh(ctx);
    await settle();
    expect(calls.slice(0, 3)).toEqual([
      ['get_health_summary', {}],
      ['list_issues', { includeAcknowledged: false }],
      ['get_settings', {}],
    ]);
    expect(state()).toMatchObject({ summary, issues, issuesListed: true, settings, geminiActivity: activity });
    // Keyed by the lowercased group key; a later duplicate wins.
    expect([...state().groupSummaries.entries()].map(([key, entry]) => [key, entry.summary])).toEqual([
      ['log:/var/app', 'second'],
    ]);
  });

  it.each(['get_health_summary', 'list_issues', 'get_settings'])(
    'stores none of the three when %s fails, and says so',
    async (failing) => {
      const { ctx, state, errors } = bench({ ...answers, [failing]: { fail: 'store unavailable' } });
      await fullRefresh(ctx);
      expect(state()).toMatchObject({
        summary: null,
        issues: [],
        issuesListed: false,
        settings: null,
        geminiActivity: activity,
      });
      expect(state().toastText).toBe('Could not refresh health data');
      expect(errors()).toEqual(['Failed to refresh Quorvex data']);
    },
  );

  it('keeps the last activity and group summaries when those calls fail', async () => {
    const kept = new Map([['x', groupSummary('x', 'kept')]]);
    const { ctx, state, errors } = bench(
      { ...answers, gemini_activity: { fail: 'busy' }, group_summaries: { fail: 'busy' } },
      { geminiActivity: activity, groupSummaries: kept },
    );
    await reloadGroupSummaries(ctx);
    await fullRefresh(ctx);
    await settle();
    expect(state().geminiActivity).toBe(activity);
    expect(state().groupSummaries).toBe(kept);
    expect(state().toastText).toBeNull();
    expect(errors()).toEqual([]);
  });
});

describe('startUp', () => {
  it('refreshes and stores the platform; a failed platform call leaves "other"', async () => {
    const { ctx, state, commands } = bench(answers);
    startUp(ctx);
    await settle();
    expect(commands().slice(0, 4)).toEqual(['get_health_summary', 'list_issues', 'get_settings', 'get_platform']);
    expect(state().platform).toBe('macos');

    const failing = bench({ ...answers, get_platform: { fail: 'no' } });
    startUp(failing.ctx);
    await settle();
    expect(failing.state().platform).toBe('other');
  });
});
