import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { acceptSettings, rereadSettings } from './settingsRecord';
import { bench, deferred, settle } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('the settings record shown', () => {
  it('an answer older than the record shown is not shown', () => {
    const { ctx, state } = bench({});
    const older = ctx.ledger.begin();
    const newer = ctx.ledger.begin();
    const newRecord = { ...sampleSettings(), poll_seconds: 30 };
    acceptSettings(ctx, newer, newRecord);
    acceptSettings(ctx, older, { ...sampleSettings(), poll_seconds: 5 });
    expect(state().settings?.poll_seconds).toBe(30);
  });

  it('a reread shows the answer, and a failed one changes nothing', async () => {
    const answer = deferred<unknown>();
    const { ctx, state, commands } = bench({ get_settings: () => answer.promise });
    rereadSettings(ctx);
    expect(commands()).toEqual(['get_settings']);
    answer.resolve({ ...sampleSettings(), retention_days: 90 });
    await settle();
    expect(state().settings?.retention_days).toBe(90);

    const failing = bench({ get_settings: { fail: 'database is locked' } });
    rereadSettings(failing.ctx);
    await settle();
    expect(failing.state().settings).toBeNull();
    expect(failing.errors()).toEqual([]);
  });
});
