import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import type { AppSettings } from '../types';
import { applySettingsResult, settingsCommand } from './applySettingsResult';
import { bench, refreshAnswers, type Answer } from './testing';

afterEach(() => vi.restoreAllMocks());

const refreshed = { ...sampleSettings(), retention_days: 60 };
const answers: Record<string, Answer> = { ...refreshAnswers, get_settings: { ok: refreshed } };

describe('applySettingsResult', () => {
  it('shows the record and the toast at once, then waits for a full refresh', async () => {
    const { ctx, state, commands } = bench(answers);
    const record = { ...sampleSettings(), favorite_group_keys: ['log:/var/app'] };
    const applying = applySettingsResult(ctx, ctx.ledger.begin(), record, 'Favorites updated');
    expect(state().settings).toBe(record);
    expect(state().toastText).toBe('Favorites updated');
    await applying;
    expect(commands().slice(0, 4)).toEqual(['get_health_summary', 'list_issues', 'get_settings', 'gemini_activity']);
    expect(state().settings?.retention_days).toBe(60);
  });
});

describe('settingsCommand', () => {
  const record: AppSettings = { ...sampleSettings(), ignored_group_keys: ['app'] };

  it('on success runs the step before applying, then applies the record', async () => {
    const { ctx, state } = bench(answers, { focusedGroupKey: 'app' });
    const steps: string[] = [];
    const done = await settingsCommand(
      ctx,
      async () => {
        steps.push('call');
        return record;
      },
      { success: 'Section ignored', failure: 'Could not ignore section' },
      () => steps.push(`before apply, toast ${String(state().toastText)}`),
    );
    expect(done).toBe(true);
    expect(steps).toEqual(['call', 'before apply, toast null']);
    expect(state().toastText).toBe('Section ignored');
  });

  it.each([
    ['a failure text', 'Could not ignore section', 'Could not ignore section', 'Could not ignore section'],
    ['no failure text', null, null, 'Settings command failed'],
  ])('on failure with %s: the console, its toast, and nothing else', async (_case, failure, toast, logged) => {
    const { ctx, state, commands, errors } = bench(answers);
    let applied = false;
    const done = await settingsCommand(
      ctx,
      () => Promise.reject('refused'),
      { success: 'Section ignored', failure },
      () => (applied = true),
    );
    expect(done).toBe(false);
    expect(applied).toBe(false);
    expect(state().toastText).toBe(toast);
    expect(errors()).toEqual([logged]);
    expect(commands()).toEqual([]);
  });
});
