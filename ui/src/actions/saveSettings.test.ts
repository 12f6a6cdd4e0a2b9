import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { saveSettings } from './saveSettings';
import { acceptSettings } from './settingsRecord';
import { bench, settle } from './testing';

afterEach(() => vi.restoreAllMocks());

const stored = { ...sampleSettings(), retention_days: 45 };

describe('saveSettings', () => {
  it('saves nothing before any record is known', async () => {
    const { ctx, commands } = bench({ update_settings: { ok: null } });
    expect(await saveSettings(ctx, (base) => base)).toBe(false);
    expect(commands()).toEqual([]);
  });

  it('applies the change to the newest record, sends it whole and shows it', async () => {
    const { ctx, state, calls } = bench({ update_settings: { ok: null } });
    acceptSettings(ctx, ctx.ledger.begin(), stored);
    const saved = await saveSettings(ctx, (base) => ({ ...base, notify_warning: true }));
    expect(saved).toBe(true);
    expect(calls).toEqual([['update_settings', { settings: { ...stored, notify_warning: true } }]]);
    expect(state().settings).toEqual({ ...stored, notify_warning: true });
    expect(state().toastText).toBe('Settings saved');
  });

  it('a failed save toasts, rereads the stored record and is no base any more', async () => {
    const { ctx, state, commands, errors } = bench({
      update_settings: { fail: 'disk full' },
      get_settings: { ok: stored },
    });
    acceptSettings(ctx, ctx.ledger.begin(), stored);
    expect(await saveSettings(ctx, (base) => ({ ...base, retention_days: 7 }))).toBe(false);
    await settle();
    expect(commands()).toEqual(['update_settings', 'get_settings']);
    expect(state().toastText).toBe('Could not save settings');
    expect(errors()).toEqual(['Could not save settings']);
    expect(ctx.ledger.base()?.retention_days).toBe(45);
  });
});
