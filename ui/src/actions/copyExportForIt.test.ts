import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleBundle } from '../demo';
import { copyExportForIt } from './copyExportForIt';
import { bench } from './testing';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function stubClipboard(writeText: (text: string) => Promise<void>) {
  vi.stubGlobal('navigator', { clipboard: { writeText } });
}

describe('copyExportForIt', () => {
  it('puts the export on the clipboard as JSON indented by two spaces', async () => {
    const bundle = sampleBundle();
    const written: string[] = [];
    stubClipboard(async (text) => {
      written.push(text);
    });
    const { ctx, state, commands } = bench({ export_for_it: { ok: bundle } });
    await copyExportForIt(ctx);
    expect(commands()).toEqual(['export_for_it']);
    expect(written).toEqual([JSON.stringify(bundle, null, 2)]);
    expect(state().toastText).toBe('Copied details for IT');
  });

  it.each([
    ['the export fails', { fail: 'store unavailable' }, async () => {}],
    ['the clipboard refuses', { ok: sampleBundle() }, () => Promise.reject(new Error('denied'))],
  ])('"Could not copy export" when %s', async (_case, answer, writeText) => {
    stubClipboard(writeText);
    const { ctx, state, errors } = bench({ export_for_it: answer });
    await copyExportForIt(ctx);
    expect(state().toastText).toBe('Could not copy export');
    expect(errors()).toEqual(['Could not copy export']);
  });
});
