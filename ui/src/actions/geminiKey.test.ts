import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleSettings } from '../demo';
import { editKeyInput, removeGeminiKey, syncKeyField, testGeminiKey } from './geminiKey';
import { bench, deferred, geminiReply, settle } from './testing';

afterEach(() => vi.restoreAllMocks());

const MASKED = '••••••••';
const verified = { ...sampleSettings(), gemini_api_key: MASKED, gemini_key_verified: true };

describe('the key field', () => {
  it('typing sets the text and clears the last error', () => {
    const { ctx, state } = bench({}, { keyError: 'API key not valid' });
    editKeyInput(ctx, 'AIza');
    expect(state()).toMatchObject({ keyInput: 'AIza', keyError: null });
  });

  it.each([
    ['on the settings view', { view: 'settings', settings: verified }, MASKED],
    ['on another view', { view: 'home', settings: verified }, 'typed'],
    ['before any settings', { view: 'settings', settings: null }, 'typed'],
  ] as const)('shows the stored key again %s', (_case, start, shown) => {
    const { ctx, state } = bench({}, { ...start, keyInput: 'typed' });
    syncKeyField(ctx);
    expect(state().keyInput).toBe(shown);
  });
});

describe('the key test', () => {
  it.each([
    ['  AIza-new  ', 'AIza-new'],
    ['', null],
    [MASKED, null],
    [`${MASKED}AIza-typed-after`, 'AIza-typed-after'],
    [`•AIza•-mixed• `, 'AIza-mixed'],
    [`${MASKED}   `, null],
  ])('the field %j sends the key %j, busy while it runs', async (typed, apiKey) => {
    const answer = deferred<unknown>();
    const { ctx, state, calls } = bench(
      { test_gemini_key: () => answer.promise },
      { keyInput: typed, keyError: 'old' },
    );
    const testing = testGeminiKey(ctx);
    expect(state()).toMatchObject({ keyTesting: true, keyError: null });
    answer.resolve(verified);
    await testing;
    expect(calls).toEqual([['test_gemini_key', { apiKey }]]);
    expect(state()).toMatchObject({
      keyTesting: false,
      settings: verified,
      keyInput: MASKED,
      toastText: 'Gemini key verified',
    });
  });

  it.each([
    [
      'the shell text',
      { test_gemini_key: { fail: 'API key not valid' }, get_settings: { ok: sampleSettings() } },
      'API key not valid',
    ],
    ['a demo refusal', null, 'Gemini requires the Quorvex app'],
  ])('a failed test shows %s under the field, toasts and rereads', async (_case, answers, keyError) => {
    const { ctx, state, commands, errors } = bench(answers, { keyInput: 'AIza-bad' });
    await testGeminiKey(ctx);
    await settle();
    expect(state()).toMatchObject({ keyTesting: false, keyError, toastText: 'Gemini key test failed' });
    expect(errors()).toEqual(['Gemini key test failed']);
    if (answers !== null) expect(commands()).toEqual(['test_gemini_key', 'get_settings']);
  });
});

describe('removing the key', () => {
  it('clears the field and every Gemini reply', async () => {
    const cleared = { ...sampleSettings(), gemini_api_key: '' };
    const reply = geminiReply('Earlier.');
    const { ctx, state } = bench(
      { clear_gemini_key: { ok: cleared } },
      { keyInput: MASKED, keyError: 'x', systemEvalReply: reply, issueLookupReply: reply },
    );
    await removeGeminiKey(ctx);
    expect(state()).toMatchObject({
      settings: cleared,
      keyInput: '',
      keyError: null,
      systemEvalReply: null,
      issueLookupReply: null,
      toastText: 'Gemini key removed',
    });
  });

  it('a failure keeps everything and toasts', async () => {
    const reply = geminiReply('Earlier.');
    const { ctx, state } = bench(
      { clear_gemini_key: { fail: 'keyring locked' } },
      { keyInput: MASKED, systemEvalReply: reply },
    );
    await removeGeminiKey(ctx);
    expect(state()).toMatchObject({
      keyInput: MASKED,
      systemEvalReply: reply,
      toastText: 'Could not remove Gemini key',
    });
  });
});
