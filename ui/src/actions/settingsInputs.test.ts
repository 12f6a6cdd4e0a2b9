import { afterEach, describe, expect, it, vi } from 'vitest';
import { setChannelInput, setLatencyLabelInput, setLatencyUrlInput } from './settingsInputs';
import { bench } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('the add fields of the settings view', () => {
  it.each([
    ['latencyUrlInput', setLatencyUrlInput],
    ['latencyLabelInput', setLatencyLabelInput],
    ['channelInput', setChannelInput],
  ] as const)('%s holds what was typed', (field, action) => {
    const { ctx, state } = bench({});
    action(ctx, ' typed text ');
    expect(state()[field]).toBe(' typed text ');
  });
});
