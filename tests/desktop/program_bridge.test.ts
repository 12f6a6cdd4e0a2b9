// The page bridge of the running program (QUORVEX_CDP_URL, its debugging
// port): the web interface's bridge contract, then what only the program
// itself can show.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { bridgeContract } from '../../ui/browser/bridge-contract';
import { programPage, withPage } from './program_page';

const foreignUrl = process.env.QUORVEX_LOOPBACK_URL ?? '';
const programPid = process.env.QUORVEX_PROGRAM_PID ?? '';
const mebibyte = 1024 * 1024;
// What the allocator and the engine's channel may keep after one large call.
const residentSlackKb = 32 * 1024;

// The program's own resident size (its web engine's pages run in processes
// of their own).
function residentKb(): number {
  const status = fs.readFileSync(`/proc/${programPid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)![1]);
}

// Closes the program's file dialog with this title ('' for any dialog window
// but the main one); false when none appeared.
async function closeDialog(title: string): Promise<boolean> {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    let found = '';
    try {
      const pattern = title === '' ? '.' : `^${title}$`;
      found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', pattern], { encoding: 'utf8' })
        .split('\n')
        .filter((id) => id !== '' && (title !== '' || !isMainWindow(id)))[0] ?? '';
    } catch {
      found = '';
    }
    if (found !== '') {
      execFileSync(path.join(process.env.QUORVEX_BIN_DIR ?? '', 'close_window'), [found]);
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

function isMainWindow(id: string): boolean {
  return execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim() === 'Quorvex';
}

describe('a navigation sent before the page listened', () => {
  it('arrives once the page listens', () =>
    withPage(async (page) => {
      // The tray's "Settings" showed the window and navigated at once.
      const hasInterface = await page.evaluate(() => document.querySelector('nav button') !== null);
      if (hasInterface) {
        await page.waitForFunction(
          () => document.querySelector('[aria-current="page"]')?.textContent?.trim() === 'Settings',
          null,
          { timeout: 15000 },
        );
        return;
      }
      // The placeholder page listens to nothing: the navigation is still kept.
      const payload = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const bridge = window.__QUORVEX_BRIDGE__!;
            const handler = bridge.transformCallback((message) => resolve(message.payload));
            void bridge.invoke('plugin:event|listen', { event: 'app://navigate', target: { kind: 'Any' }, handler });
            setTimeout(() => resolve('nothing arrived'), 5000);
          }),
      );
      expect(payload).toBe('settings');
    }));
});

bridgeContract(async () => {
  const { browser, page } = await programPage();
  return { page, close: () => browser.close() };
});

describe('the program bridge', () => {
  it('refuses the shell commands the page is not granted', () =>
    withPage(async (page) => {
      const refusals = await page.evaluate(async () => {
        const bridge = window.__QUORVEX_BRIDGE__!;
        const commands = ['plugin:window|close', 'plugin:window|set_size', 'plugin:shell|open', 'plugin:event|emit'];
        return Promise.all(
          commands.map((cmd) =>
            bridge.invoke(cmd, {}).then(
              () => 'resolved',
              (error: unknown) => error,
            ),
          ),
        );
      });
      expect(refusals).toEqual([
        'Command plugin:window|close not found',
        'Command plugin:window|set_size not found',
        'Command plugin:shell|open not found',
        'Command plugin:event|emit not found',
      ]);
    }));

  it('answers a listen without its handler with the reason', () =>
    withPage(async (page) => {
      const failure = await page.evaluate(() =>
        window.__QUORVEX_BRIDGE__!.invoke('plugin:event|listen', { event: 'health://changed' }).then(
          () => 'resolved',
          (error: unknown) => error,
        ),
      );
      expect(failure).toBe(
        'invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing required key handler',
      );
    }));

  it('keeps the page on its own origin', () =>
    withPage(async (page) => {
      for (const target of [foreignUrl, 'file:///etc/hostname', 'about:blank']) {
        await page.evaluate((url) => {
          window.location.href = url;
        }, target);
        await page.waitForTimeout(700);
        await page.waitForFunction(() => window.location.href.startsWith('quorvex://app/'), null, { timeout: 10000 });
        await page.waitForFunction(() => window.__QUORVEX_BRIDGE__ !== undefined, null, { timeout: 10000 });
      }
      // A frame of another origin never loads (bridge_test.py also checks
      // that no request of the page reached the server).
      await page.evaluate((url) => {
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.appendChild(frame);
      }, foreignUrl);
      await page.waitForTimeout(700);
      expect(await page.evaluate(() => typeof window.__QUORVEX_BRIDGE__!.invoke)).toBe('function');
    }));

  it('opens the file dialog without holding up other calls and answers null when it is closed', () =>
    withPage(async (page) => {
      const title = 'Choose a log folder';
      const platform = await page.evaluate(async (dialogTitle) => {
        const bridge = window.__QUORVEX_BRIDGE__!;
        const chosen = bridge.invoke('plugin:dialog|open', {
          options: { directory: true, multiple: false, title: dialogTitle },
        });
        (window as unknown as { chosen: Promise<unknown> }).chosen = chosen.then(
          (value) => ({ value }),
          (error: unknown) => ({ error }),
        );
        return bridge.invoke('get_platform', {});
      }, title);
      expect(typeof platform).toBe('string');
      let dialog = '';
      const deadline = Date.now() + 10000;
      while (dialog === '' && Date.now() < deadline) {
        try {
          dialog = execFileSync('xdotool', ['search', '--onlyvisible', '--name', title], { encoding: 'utf8' }).trim();
        } catch {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      }
      expect(dialog).not.toBe('');
      execFileSync(path.join(process.env.QUORVEX_BIN_DIR ?? '', 'close_window'), [dialog.split('\n')[0]!]);
      const answer = await page.evaluate(() => (window as unknown as { chosen: Promise<unknown> }).chosen);
      expect(answer).toEqual({ value: null });
    }));

  it('refuses wrongly typed arguments of its own commands and keeps answering', () =>
    withPage(async (page) => {
      const refusal = (key: string, cmd: string, reason: string) =>
        `invalid args \`${key}\` for command \`${cmd}\`: ${reason}`;
      const listen = 'plugin:event|listen';
      const unlisten = 'plugin:event|unlisten';
      const dialog = 'plugin:dialog|open';
      const cases: Array<[string, unknown, string]> = [
        [listen, { event: 5, handler: 1 }, refusal('event', listen, 'invalid type: integer `5`, expected a string')],
        [listen, { event: ['a'], handler: 1 }, refusal('event', listen, 'invalid type: sequence, expected a string')],
        [listen, { event: {}, handler: 1 }, refusal('event', listen, 'invalid type: map, expected a string')],
        [listen, { event: null, handler: 1 }, refusal('event', listen, 'invalid type: null, expected a string')],
        [listen, { event: 'e', handler: 'one' }, refusal('handler', listen, 'invalid type: string, expected u64')],
        [listen, { event: 'e', handler: 1.5 }, refusal('handler', listen, 'invalid type: floating point `1.5`, expected u64')],
        [unlisten, { event: true, eventId: 1 }, refusal('event', unlisten, 'invalid type: boolean `true`, expected a string')],
        [unlisten, { event: 'e', eventId: [1] }, refusal('eventId', unlisten, 'invalid type: sequence, expected u64')],
        [unlisten, { event: 'e' }, refusal('eventId', unlisten, 'command plugin:event|unlisten missing required key eventId')],
        [dialog, { options: 5 }, refusal('options', dialog, 'invalid type: integer `5`, expected struct DialogOptions')],
        [dialog, { options: { title: 5 } }, refusal('options', dialog, 'invalid type: integer `5`, expected a string')],
        [dialog, { options: { title: ['a'] } }, refusal('options', dialog, 'invalid type: sequence, expected a string')],
        [dialog, { options: { title: { a: 1 } } }, refusal('options', dialog, 'invalid type: map, expected a string')],
        [dialog, { options: { directory: 'yes' } }, refusal('options', dialog, 'invalid type: string, expected a boolean')],
        [dialog, { options: { filters: {} } }, refusal('options', dialog, 'invalid type: map, expected a sequence')],
        [
          dialog,
          { options: { filters: [{ name: 5, extensions: ['log'] }] } },
          refusal('options', dialog, 'invalid type: integer `5`, expected a string'),
        ],
        [
          dialog,
          { options: { filters: [{ name: 'Logs', extensions: [1] }] } },
          refusal('options', dialog, 'invalid type: integer `1`, expected a string'),
        ],
      ];
      for (const [cmd, args, expected] of cases) {
        const outcome = await page.evaluate(
          async ([command, given]) => {
            const bridge = window.__QUORVEX_BRIDGE__!;
            const answer = await bridge.invoke(command as string, given).then(
              () => 'resolved',
              (error: unknown) => error,
            );
            // Still answering after the refusal.
            return { answer, platform: await bridge.invoke('get_platform', {}) };
          },
          [cmd, args] as const,
        );
        expect(outcome, `${cmd} ${JSON.stringify(args)}`).toEqual({ answer: expected, platform: 'linux' });
      }

      // Text that no UTF-8 can hold, made in the page: JSON.stringify sends
      // it as an escape the reader refuses, saying what and where.
      const unpaired = await page.evaluate(async () => {
        const bridge = window.__QUORVEX_BRIDGE__!;
        const refused = (command: string, args: unknown) =>
          bridge.invoke(command, args).then(
            () => 'resolved',
            (error: unknown) => error,
          );
        return [
          await refused('plugin:event|listen', { event: String.fromCharCode(0xd800), handler: 1 }),
          await refused('get_issue', { id: String.fromCharCode(0xdc00) }),
        ];
      });
      expect(unpaired).toEqual([
        refusal('event', listen, 'unexpected end of hex escape at line 1 column 17'),
        refusal('id', 'get_issue', 'lone leading surrogate in hex escape at line 1 column 13'),
      ]);

      // Null for an optional key and a huge text of the right type are read.
      const huge = 'x'.repeat(1 << 20);
      const accepted = await page.evaluate(async (text) => {
        const bridge = window.__QUORVEX_BRIDGE__!;
        const eventId = await bridge.invoke('plugin:event|listen', { event: text, target: null, handler: 1 });
        const unlistened = await bridge.invoke('plugin:event|unlisten', { event: text, eventId });
        return { eventId: typeof eventId, unlistened };
      }, huge);
      expect(accepted).toEqual({ eventId: 'number', unlistened: null });
      const dialogs: Array<[string, unknown]> = [
        ['null options', null],
        ['null keys', { title: 'null keys', directory: null, multiple: null, filters: null }],
        ['huge filter name', { title: 'huge filter name', filters: [{ name: huge, extensions: ['log'] }] }],
      ];
      for (const [title, options] of dialogs) {
        await page.evaluate(
          ([name, given]) => {
            const chosen = window.__QUORVEX_BRIDGE__!.invoke('plugin:dialog|open', { options: given });
            (window as unknown as Record<string, Promise<unknown>>)[name as string] = chosen.then(
              (value) => ({ value }),
              (error: unknown) => ({ error }),
            );
          },
          [title, options] as const,
        );
        // A dialog without a title of its own is found by the one it gets.
        const shown = await closeDialog(options === null ? '' : title);
        expect(shown, title).toBe(true);
        const answer = await page.evaluate(
          (name) => (window as unknown as Record<string, Promise<unknown>>)[name],
          title,
        );
        expect(answer, title).toEqual({ value: null });
      }
    }));

  it('keeps a large call to one cut log field, refuses one over 16 MiB and keeps its size', () =>
    withPage(async (page) => {
      type Outcome = { answer?: unknown; error?: unknown };
      // The id text is made in the page, as a page script would.
      const acknowledge = (megabytes: number) =>
        page.evaluate(
          (bytes) =>
            window.__QUORVEX_BRIDGE__!.invoke('acknowledge_issue', { id: 'x'.repeat(bytes) }).then(
              (answer): Outcome => ({ answer }),
              (error: unknown): Outcome => ({ error }),
            ),
          megabytes * mebibyte,
        );
      // Whatever the call left in memory has been let go of by then.
      const settle = () => page.waitForTimeout(1000);
      // The fields of each line with this message, oldest first.
      const logged = async (message: string) => {
        const entries = (await page.evaluate(() =>
          window.__QUORVEX_BRIDGE__!.invoke('get_logs', { limit: 200, sinceId: null, level: null }),
        )) as Array<{ message: string; fields: string | null }>;
        return entries
          .filter((entry) => entry.message === message)
          .map((entry) => JSON.parse(entry.fields!) as Record<string, unknown>);
      };
      const idsLogged = async () => (await logged('acknowledging issue')).map((fields) => String(fields.id));

      await settle();
      const loggedBefore = (await idsLogged()).length;
      const beforeKb = residentKb();
      expect(await acknowledge(12)).toEqual({ answer: false });
      // Answering at once afterwards: nothing of the call holds up the loop.
      const platform = await page.evaluate(() =>
        Promise.race([
          window.__QUORVEX_BRIDGE__!.invoke('get_platform', {}),
          new Promise((resolve) => setTimeout(() => resolve('no answer within a second'), 1000)),
        ]),
      );
      expect(platform).toBe('linux');
      await settle();
      const afterKb = residentKb();
      console.log(`12 MiB id: resident ${beforeKb} kB before, ${afterKb} kB after`);
      expect(afterKb - beforeKb).toBeLessThan(residentSlackKb);
      const ids = await idsLogged();
      expect(ids.length).toBe(loggedBefore + 1);
      const id = ids[ids.length - 1]!;
      expect(new TextEncoder().encode(id).length).toBeLessThanOrEqual(4096);
      expect(id).toBe('x'.repeat(4093) + '\u2026');

      for (const megabytes of [20, 64]) {
        const before = residentKb();
        expect(await acknowledge(megabytes), `${megabytes} MiB`).toEqual({ error: 'Command arguments are too large' });
        expect(await page.evaluate(() => window.__QUORVEX_BRIDGE__!.invoke('get_platform', {}))).toBe('linux');
        await settle();
        const after = residentKb();
        console.log(`${megabytes} MiB id: resident ${before} kB before, ${after} kB after`);
        expect(after - before, `${megabytes} MiB`).toBeLessThan(residentSlackKb);
      }
      // Neither refused call was read: no line of theirs names an id, and
      // each refusal's line gives only its size.
      expect((await idsLogged()).length).toBe(loggedBefore + 1);
      const refusals = (await logged('refused a command over the size limit')).slice(-2);
      expect(refusals.map((fields) => Object.keys(fields))).toEqual([['bytes'], ['bytes']]);
      expect(refusals.map((fields) => Number(fields.bytes) > 64 * mebibyte)).toEqual([false, true]);
    }));

  // Last: a refused window.open leaves this connection hanging.
  it('opens no other window', async () => {
    const { browser, page } = await programPage();
    const opened = await Promise.race([
      page.evaluate(() => window.open('quorvex://app/index.html') === null),
      new Promise((resolve) => setTimeout(() => resolve('no answer'), 5000)),
    ]);
    expect([true, 'no answer']).toContain(opened);
    expect(browser.contexts().flatMap((context) => context.pages()).length).toBe(1);
    void browser.close();
  });
});
