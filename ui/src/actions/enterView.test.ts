import { afterEach, describe, expect, it, vi } from 'vitest';
import { idleActivity, sampleLogEntries, sampleSettings, sampleTimeline } from '../demo';
import type { ViewKey } from '../types';
import { enterView } from './enterView';
import { bench, settle, type Answer } from './testing';

afterEach(() => vi.restoreAllMocks());

const answers: Record<string, Answer> = {
  get_timeline: { ok: sampleTimeline() },
  get_settings: { ok: sampleSettings() },
  get_logs: { ok: sampleLogEntries() },
  gemini_activity: { ok: idleActivity() },
  gemini_queue: { ok: { pending: [], recent: [] } },
};
const [point] = sampleTimeline();
const hover = { point: point!, index: 0 };
const logsOn = { ...sampleSettings(), show_logs_nav: true };

describe('the view-entry step', () => {
  it.each([
    ['home', [], 'home'],
    ['issues', [], 'issues'],
    ['detail', [], 'detail'],
    ['timeline', ['get_timeline'], 'timeline'],
    ['settings', ['get_settings'], 'settings'],
    ['gemini', ['gemini_activity', 'gemini_queue'], 'gemini'],
  ] as const)('%s loads %j', async (view: ViewKey, commands, shown) => {
    const { ctx, state, commands: invoked } = bench(answers, { view, settings: logsOn, timelineHover: hover });
    enterView(ctx);
    await settle();
    expect(invoked()).toEqual(commands);
    expect(state().view).toBe(shown);
    // The bar under the pointer belongs to the timeline only.
    expect(state().timelineHover).toBe(view === 'timeline' ? hover : null);
  });

  it.each([
    ['with the setting on', logsOn, ['get_logs'], 'logs'],
    ['with the setting off', sampleSettings(), [], 'home'],
    ['before any settings', null, [], 'home'],
  ])('logs %s', async (_case, settings, commands, shown) => {
    const { ctx, state, commands: invoked } = bench(answers, { view: 'logs', settings });
    enterView(ctx);
    await settle();
    expect(invoked()).toEqual(commands);
    expect(state().view).toBe(shown);
  });
});
