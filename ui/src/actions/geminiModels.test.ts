import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleModels, sampleSettings } from '../demo';
import { loadModels, refreshModels } from './geminiModels';
import { bench, settle } from './testing';

afterEach(() => vi.restoreAllMocks());

const verified = { ...sampleSettings(), gemini_key_verified: true };
const models = sampleModels();

describe('the model list', () => {
  it.each([
    ['on settings with a verified key and no models', { view: 'settings', settings: verified }, true, models],
    ['on another view', { view: 'home', settings: verified }, false, []],
    ['without a verified key', { view: 'settings', settings: sampleSettings() }, false, []],
    ['with models loaded', { view: 'settings', settings: verified, models }, false, models],
  ] as const)('loads %s: %s', async (_case, start, loads, shown) => {
    const { ctx, state, commands } = bench({ list_gemini_models: { ok: models } }, start);
    loadModels(ctx);
    expect(state().modelsLoading).toBe(loads);
    await settle();
    expect(commands()).toEqual(loads ? ['list_gemini_models'] : []);
    expect(state()).toMatchObject({ modelsLoading: false, models: shown });
  });

  it('a failed load reaches the console only', async () => {
    const { ctx, state, errors } = bench(
      { list_gemini_models: { fail: 'quota' } },
      { view: 'settings', settings: verified },
    );
    loadModels(ctx);
    await settle();
    expect(state()).toMatchObject({ modelsLoading: false, models: [], toastText: null });
    expect(errors()).toEqual(['Could not load Gemini models']);
  });

  it.each([
    [{ ok: models }, models, null],
    [{ fail: 'quota' }, [], 'Could not load models'],
  ])('Refresh models answering %j', async (answer, shown, toast) => {
    const { ctx, state } = bench({ list_gemini_models: answer });
    const refreshing = refreshModels(ctx);
    expect(state().modelsLoading).toBe(true);
    await refreshing;
    expect(state()).toMatchObject({ modelsLoading: false, models: shown, toastText: toast });
  });
});
