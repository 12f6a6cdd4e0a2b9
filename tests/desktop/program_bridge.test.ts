// The page bridge of the running program (QUORVEX_CDP_URL, its debugging
// port): the web interface's bridge contract, then what only the program
// itself can show.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { bridgeContract } from '../../ui/browser/bridge-contract';
import { programPage, withPage } from './program_page';

const foreignUrl = process.env.QUORVEX_LOOPBACK_URL ?? '';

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
