import { afterEach, describe, expect, it, vi } from 'vitest';
import { pickPaths } from './pickPaths';
import { bench } from './testing';

afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

describe('pickPaths', () => {
  it.each([
    [null, []],
    ['/var/log/app.log', ['/var/log/app.log']],
    [
      ['/a', '/b'],
      ['/a', '/b'],
    ],
  ])('the dialog answering %j gives %j', async (answer, paths) => {
    bench({ 'plugin:dialog|open': { ok: answer } });
    expect(await pickPaths(false, 'Choose a log file to watch')).toEqual(paths);
  });

  it.each([
    [true, { directory: true, multiple: true, title: 'Pick' }],
    [
      false,
      {
        directory: false,
        multiple: true,
        title: 'Pick',
        filters: [{ name: 'Log files', extensions: ['log', 'txt', 'out'] }],
      },
    ],
  ])('directory %s asks the dialog with %j', async (directory, options) => {
    const { calls } = bench({ 'plugin:dialog|open': { ok: null } });
    await pickPaths(directory, 'Pick');
    expect(calls).toEqual([['plugin:dialog|open', { options }]]);
  });

  it.each([
    [true, '  /srv/logs  ', 'Enter a folder path', ['/srv/logs']],
    [false, '   ', 'Enter a log file path', []],
    [false, null, 'Enter a log file path', []],
  ])(
    'in demo mode (folder %s) a prompt answering %j gives the trimmed path',
    async (directory, answer, question, paths) => {
      const asked: string[] = [];
      (globalThis as { window?: unknown }).window = {
        prompt: (text: string) => {
          asked.push(text);
          return answer;
        },
      };
      expect(await pickPaths(directory, 'Pick')).toEqual(paths);
      expect(asked).toEqual([question]);
    },
  );
});
