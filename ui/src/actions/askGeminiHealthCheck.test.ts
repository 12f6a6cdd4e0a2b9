import { afterEach, describe, expect, it, vi } from 'vitest';
import { askGeminiHealthCheck } from './askGeminiHealthCheck';
import { bench, deferred, geminiReply } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('askGeminiHealthCheck', () => {
  it('is busy while it runs and stores the reply', async () => {
    const reply = geminiReply('All calm.');
    const answer = deferred<unknown>();
    const { ctx, state, commands } = bench({ gemini_system_eval: () => answer.promise });
    const asking = askGeminiHealthCheck(ctx);
    expect(state().systemEvalBusy).toBe(true);
    answer.resolve(reply);
    await asking;
    expect(commands()).toEqual(['gemini_system_eval']);
    expect(state()).toMatchObject({
      systemEvalBusy: false,
      systemEvalReply: reply,
      toastText: 'Gemini evaluation ready',
    });
  });

  it.each([
    [
      'a shell failure shows the fixed text',
      { gemini_system_eval: { fail: 'key rejected' } },
      'Gemini evaluation failed',
    ],
    ['a demo refusal shows its own words', null, 'Gemini requires the Quorvex app'],
  ])('%s', async (_case, answers, toast) => {
    const kept = geminiReply('Earlier reply.');
    const { ctx, state, errors } = bench(answers, { systemEvalReply: kept });
    await askGeminiHealthCheck(ctx);
    expect(state()).toMatchObject({ systemEvalBusy: false, systemEvalReply: kept, toastText: toast });
    expect(errors()).toEqual(['Gemini evaluation failed']);
  });
});
