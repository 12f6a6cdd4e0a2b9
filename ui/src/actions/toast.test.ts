import { afterEach, describe, expect, it, vi } from 'vitest';
import { bench } from './testing';
import { clearToast, showToast } from './toast';

afterEach(() => vi.restoreAllMocks());

describe('toast', () => {
  it('shows a text and clears it when its time is up', () => {
    const { ctx, state } = bench({});
    showToast(ctx, 'Check complete');
    expect(state().toastText).toBe('Check complete');
    clearToast(ctx);
    expect(state().toastText).toBeNull();
  });

  it('showing the text already shown is no change', () => {
    const { ctx, state } = bench({}, { toastText: 'Settings saved' });
    const before = state();
    showToast(ctx, 'Settings saved');
    expect(state()).toBe(before);
  });
});
