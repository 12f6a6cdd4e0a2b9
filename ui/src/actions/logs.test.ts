import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleLogEntries } from '../demo';
import { appendLiveEntry, clearLogs, refreshLogs, setLogLevelFilter, setLogsPaused } from './logs';
import { bench } from './testing';

afterEach(() => vi.restoreAllMocks());

const entries = sampleLogEntries();
const live = { ...entries[0]!, id: 99, message: 'scan complete' };

describe('the activity log', () => {
  it('Refresh replaces the list with the newest 2,000; a failure keeps it', async () => {
    const { ctx, state, calls } = bench({ get_logs: { ok: entries } });
    await refreshLogs(ctx);
    expect(calls).toEqual([['get_logs', { limit: 2000, sinceId: null, level: null }]]);
    expect(state()).toMatchObject({ logEntries: entries, logsListed: true });

    const failing = bench({ get_logs: { fail: 'busy' } }, { logEntries: entries });
    await refreshLogs(failing.ctx);
    expect(failing.state()).toMatchObject({ logEntries: entries, logsListed: false });
    expect(failing.state().toastText).toBeNull();
  });

  it('keeps only the newest 2,000 of a longer answer', async () => {
    const many = Array.from({ length: 2300 }, (_, i) => ({ ...entries[0]!, id: i + 1 }));
    const { ctx, state } = bench({ get_logs: { ok: many } });
    await refreshLogs(ctx);
    expect(state().logEntries.map((entry) => entry.id)).toEqual(many.slice(300).map((entry) => entry.id));
  });

  it.each([
    [{ ok: null }, [], true, 'Logs cleared'],
    [{ fail: 'locked' }, entries, false, 'Could not clear logs'],
  ])('Clear (%j) leaves %j, known to be the log: %j, and toasts', async (answer, left, listed, toast) => {
    const { ctx, state } = bench({ clear_logs: answer }, { logEntries: entries });
    await clearLogs(ctx);
    expect(state()).toMatchObject({ logEntries: left, logsListed: listed });
    expect(state().toastText).toBe(toast);
  });

  it('a live entry is appended, and dropped while paused', () => {
    const { ctx, state } = bench({}, { logEntries: entries });
    appendLiveEntry(ctx, live);
    expect(state().logEntries.map((entry) => entry.id)).toEqual([1, 2, 3, 4, 5, 6, 99]);
    setLogsPaused(ctx, true);
    appendLiveEntry(ctx, { ...live, id: 100 });
    expect(state().logEntries).toHaveLength(7);
    setLogsPaused(ctx, false);
    setLogLevelFilter(ctx, 'warn');
    expect(state()).toMatchObject({ logsPaused: false, logLevelFilter: 'warn' });
  });
});
