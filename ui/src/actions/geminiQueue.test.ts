import { afterEach, describe, expect, it, vi } from 'vitest';
import { idleActivity } from '../demo';
import { makeIssue } from '../test-data';
import { geminiActivityArrived, loadGeminiQueue, refreshGemini } from './geminiQueue';
import { bench, refreshAnswers, settle, type Answer } from './testing';

afterEach(() => vi.restoreAllMocks());

const queue = { pending: [makeIssue({ id: 'waiting' })], recent: [] };
const activity = { ...idleActivity(), processed_today: 3 };
const answers: Record<string, Answer> = {
  ...refreshAnswers,
  gemini_activity: { ok: activity },
  gemini_queue: { ok: queue },
};

describe('the Gemini view data', () => {
  it.each([
    ['entering the view', loadGeminiQueue, ['gemini_activity', 'gemini_queue']],
    ['its Refresh', refreshGemini, ['gemini_activity', 'gemini_queue', 'group_summaries']],
  ])('%s loads %j', async (_case, action, commands) => {
    const loaded = bench(answers);
    action(loaded.ctx);
    await settle();
    expect(loaded.commands()).toEqual(commands);
    expect(loaded.state()).toMatchObject({ geminiActivity: activity, geminiQueue: queue });
  });

  it.each([
    [true, ['gemini_queue', 'group_summaries']],
    [
      false,
      [
        'gemini_queue',
        'group_summaries',
        'get_health_summary',
        'list_issues',
        'get_settings',
        'gemini_activity',
        'group_summaries',
      ],
    ],
  ])('"gemini://activity" with running %s stores the payload and loads %j', async (running, commands) => {
    const payload = { ...idleActivity(), running, current_issue_id: 'waiting' };
    const { ctx, state, commands: invoked } = bench(answers);
    geminiActivityArrived(ctx, payload);
    expect(state().geminiActivity).toEqual(payload);
    await settle();
    expect(invoked()).toEqual(commands);
  });
});
