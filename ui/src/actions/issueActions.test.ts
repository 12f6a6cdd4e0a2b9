import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { buildServiceGroups } from '../grouping';
import { makeIssue } from '../test-data';
import {
  excludeFolder,
  excludeLog,
  ignoreLog,
  ignoreSection,
  markGroupSeen,
  markLogSeen,
  markedSeenText,
  toggleFavoriteGroup,
} from './issueActions';
import type { ActionContext } from './context';
import { bench, refreshAnswers } from './testing';

afterEach(() => vi.restoreAllMocks());

const logIssue = makeIssue({ source: 'filelog:/var/log/app/service.log' });
const [logGroup] = buildServiceGroups([logIssue], [], 'newest');
const path = '/var/log/app/service.log';

type Run = (ctx: ActionContext) => Promise<void>;

// action, command and arguments, toast on success, toast on failure, whether the focus is left
const settingsActions: Array<[string, Run, string, Record<string, unknown>, string, string, boolean]> = [
  [
    'toggleFavoriteGroup',
    (ctx) => toggleFavoriteGroup(ctx, 'app'),
    'toggle_favorite_group',
    { key: 'app' },
    'Favorites updated',
    'Could not update favorite',
    false,
  ],
  [
    'ignoreSection',
    (ctx) => ignoreSection(ctx, 'app'),
    'ignore_group',
    { key: 'app' },
    'Section ignored',
    'Could not ignore section',
    true,
  ],
  [
    'excludeFolder',
    (ctx) => excludeFolder(ctx, logGroup!),
    'exclude_log_path',
    { path: '/var/log/app' },
    'Folder excluded from scans',
    'Could not exclude folder',
    true,
  ],
  [
    'ignoreLog',
    (ctx) => ignoreLog(ctx, path),
    'ignore_log_path',
    { path },
    'Log file ignored',
    'Could not ignore log',
    false,
  ],
  [
    'excludeLog',
    (ctx) => excludeLog(ctx, path),
    'exclude_log_path',
    { path },
    'Log file excluded from scans',
    'Could not exclude log',
    false,
  ],
];

describe('the list actions that answer the settings record', () => {
  it.each(settingsActions)(
    '%s: sends %s, shows the record, toasts and refreshes',
    async (_name, run, cmd, args, success, _failure, leavesFocus) => {
      const record = { ...sampleSettings(), ignored_group_keys: ['app'] };
      const { ctx, state, calls } = bench({ ...refreshAnswers, [cmd]: { ok: record } }, { focusedGroupKey: 'app' });
      await run(ctx);
      expect(calls[0]).toEqual([cmd, args]);
      expect(calls.map(([name]) => name)).toContain('list_issues');
      expect(state().toastText).toBe(success);
      expect(state().focusedGroupKey).toBe(leavesFocus ? null : 'app');
    },
  );

  it.each(settingsActions)(
    '%s: a failure toasts and changes nothing else',
    async (_name, run, cmd, _args, _success, failure) => {
      const { ctx, state, commands, errors } = bench(
        { ...refreshAnswers, [cmd]: { fail: 'store unavailable' } },
        { focusedGroupKey: 'app' },
      );
      await run(ctx);
      expect(commands()).toEqual([cmd]);
      expect(state()).toMatchObject({ toastText: failure, focusedGroupKey: 'app', settings: null });
      expect(errors()).toEqual([failure]);
    },
  );

  it('in demo mode the refusal reaches the console, the toast keeps its own text', async () => {
    const { ctx, state } = bench(null);
    const logged = vi.mocked(console.error);
    await toggleFavoriteGroup(ctx, 'app');
    expect(state().toastText).toBe('Could not update favorite');
    expect((logged.mock.calls[0]?.[1] as Error).message).toBe('Favorites require the Quorvex app');
  });

  it('excludeFolder does nothing for a group without a folder', async () => {
    const [liveGroup] = buildServiceGroups([makeIssue({ source: 'threshold' })], [], 'newest');
    const { ctx, state, commands } = bench(refreshAnswers);
    await excludeFolder(ctx, liveGroup!);
    expect(commands()).toEqual([]);
    expect(state().toastText).toBeNull();
  });
});

describe('mark seen', () => {
  it.each([
    [0, 'Nothing to mark'],
    [1, 'Marked 1 issue seen'],
    [3, 'Marked 3 issues seen'],
  ])('markedSeenText(%d)', (count, text) => {
    expect(markedSeenText(count)).toBe(text);
  });

  it.each([
    ['markGroupSeen', (ctx: ActionContext) => markGroupSeen(ctx, 'app'), 'mark_group_seen', { key: 'app' }],
    ['markLogSeen', (ctx: ActionContext) => markLogSeen(ctx, path), 'mark_log_seen', { path }],
  ])('%s toasts the count first, then refreshes; a failure toasts only', async (_name, run, cmd, args) => {
    const { ctx, state, calls } = bench({ ...refreshAnswers, [cmd]: { ok: 2 } });
    await run(ctx);
    expect(calls[0]).toEqual([cmd, args]);
    expect(calls.map(([name]) => name)).toContain('get_health_summary');
    expect(state().toastText).toBe('Marked 2 issues seen');

    const failing = bench({ ...refreshAnswers, [cmd]: { fail: 'busy' } });
    await run(failing.ctx);
    expect(failing.commands()).toEqual([cmd]);
    expect(failing.state().toastText).toBe('Could not mark seen');
  });
});
