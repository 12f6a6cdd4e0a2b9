import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { removeExcludedLocation, unignoreGroup, unignoreLogPath } from './settingsLists';
import { acceptSettings } from './settingsRecord';
import { bench, refreshAnswers } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('removing entries of the settings lists', () => {
  it.each([
    ['unignoreGroup', unignoreGroup, 'unignore_group', { key: 'app' }, 'Section un-ignored'],
    ['unignoreLogPath', unignoreLogPath, 'unignore_log_path', { path: 'app' }, 'Log un-ignored'],
    [
      'removeExcludedLocation',
      removeExcludedLocation,
      'unexclude_log_path',
      { path: 'app' },
      'Path removed from excludes',
    ],
  ])('%s sends %s and applies the answer', async (_name, action, cmd, args, toast) => {
    const { ctx, state, calls } = bench({ ...refreshAnswers, [cmd]: { ok: sampleSettings() } });
    await action(ctx, 'app');
    expect(calls[0]).toEqual([cmd, args]);
    expect(state().toastText).toBe(toast);
  });

  it.each([
    ['unignoreGroup', unignoreGroup, 'unignore_group'],
    ['unignoreLogPath', unignoreLogPath, 'unignore_log_path'],
  ])('%s: a failure reaches the console only', async (_name, action, cmd) => {
    const { ctx, state, errors } = bench({ [cmd]: { fail: 'refused' } });
    await action(ctx, 'app');
    expect(state().toastText).toBeNull();
    expect(errors()).toEqual(['Settings command failed']);
  });

  it('an unexclude that fails falls back to removing the path locally and saving', async () => {
    const { ctx, state, calls } = bench({ unexclude_log_path: { fail: 'refused' }, update_settings: { ok: null } });
    acceptSettings(ctx, ctx.ledger.begin(), { ...sampleSettings(), excluded_log_paths: ['/Var/Log/App', '/tmp'] });
    await removeExcludedLocation(ctx, '/var/log/app');
    expect(calls[1]).toEqual([
      'update_settings',
      { settings: expect.objectContaining({ excluded_log_paths: ['/tmp'] }) },
    ]);
    expect(state().toastText).toBe('Settings saved');
  });
});
