// The running program's page is closed off (sealed_test.py starts it and
// checks that the recorder at QUORVEX_RECORDER_URL received nothing): it
// loads its own files and fonts, every request elsewhere is refused and
// logged without its query, and a refused navigation, frame or window
// leaves the same document with its listeners still getting events.
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { programPage, withPage } from './program_page';

const recorderUrl = process.env.QUORVEX_RECORDER_URL ?? '';
const database = path.join(process.env.QUORVEX_DATA_DIR ?? '', 'quorvex.db');
const secret = 'query-that-stays-out-of-the-log';
const elsewhere = 'quorvex://elsewhere/index.html';
const refusedMessage = 'refused a request of the page';

type Probe = 'xhr' | 'fetch' | 'image' | 'stylesheet' | 'beacon' | 'websocket';

// Runs in the page: what became of one request.
function request(probe: Probe, url: string): Promise<string> {
  return new Promise((resolve) => {
    // A bound for a loaded machine, not a speed: a refusal comes at once.
    setTimeout(() => resolve('no answer'), 20000);
    switch (probe) {
      case 'xhr': {
        const xhr = new XMLHttpRequest();
        xhr.onload = () => resolve(`loaded ${xhr.status}`);
        xhr.onerror = () => resolve('refused');
        try {
          xhr.open('GET', url);
          xhr.send();
        } catch {
          resolve('refused');
        }
        return;
      }
      case 'fetch':
        fetch(url).then(
          (response) => resolve(`loaded ${response.status}`),
          () => resolve('refused'),
        );
        return;
      case 'image': {
        const image = new Image();
        image.onload = () => resolve(`loaded ${image.naturalWidth}`);
        image.onerror = () => resolve('refused');
        image.src = url;
        return;
      }
      case 'stylesheet': {
        const link = document.createElement('link');
        link.rel = 'stylesheet';
        link.onload = () => resolve('loaded');
        link.onerror = () => resolve('refused');
        link.href = url;
        document.head.appendChild(link);
        return;
      }
      case 'beacon':
        // Queued or not, the recorder tells whether it left.
        navigator.sendBeacon(url, 'beacon');
        resolve('sent');
        return;
      case 'websocket': {
        const socket = new WebSocket(url);
        socket.onopen = () => resolve('opened');
        socket.onerror = () => resolve('refused');
        return;
      }
    }
  });
}

function outcomes(page: Page, cases: [Probe, string][]): Promise<string[]> {
  return page.evaluate(
    ([source, list]) => {
      const run = new Function(`return (${source})`)() as typeof request;
      return Promise.all(list.map(([probe, url]) => run(probe, url)));
    },
    [request.toString(), cases] as const,
  );
}

type LogEntry = { message: string; fields: unknown };

function logs(page: Page): Promise<LogEntry[]> {
  return page.evaluate(
    () =>
      window.__QUORVEX_BRIDGE__!.invoke('get_logs', { limit: 2000, sinceId: null, level: null }) as Promise<
        LogEntry[]
      >,
  );
}

type Sealed = { marker: string; messages: string[] };
declare global {
  interface Window {
    sealed?: Sealed;
  }
}

// Marks the document and listens to "logs://entry" in it, once.
async function listenInPage(page: Page): Promise<string> {
  return page.evaluate(async () => {
    if (window.sealed) return window.sealed.marker;
    const sealed: Sealed = { marker: Math.random().toString(36).slice(2), messages: [] };
    window.sealed = sealed;
    const bridge = window.__QUORVEX_BRIDGE__!;
    const handler = bridge.transformCallback((event: { payload: { message: string } }) =>
      sealed.messages.push(event.payload.message),
    );
    await bridge.invoke('plugin:event|listen', { event: 'logs://entry', target: { kind: 'Any' }, handler });
    return sealed.marker;
  });
}

// The same document, whose listener hears the line of a command run now.
async function expectEventsStillArrive(page: Page, marker: string) {
  expect(await page.evaluate(() => window.sealed?.marker)).toBe(marker);
  const heard = await page.evaluate(() => window.sealed!.messages.filter((m) => m === 'command get_settings').length);
  await page.evaluate(() => window.__QUORVEX_BRIDGE__!.invoke('get_settings', {}));
  await page.waitForFunction(
    (before) => window.sealed!.messages.filter((m) => m === 'command get_settings').length > before,
    heard,
    { timeout: 10000 },
  );
}

// Long enough for a navigation to load, were it not refused.
const settle = (page: Page) => page.waitForTimeout(1000);

describe('the sealed page', () => {
  it('loads its own files, fonts and inline images', () =>
    withPage(async (page) => {
      const script = await page.evaluate(() => document.querySelector<HTMLScriptElement>('script[type="module"]')!.src);
      const pixel =
        'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
      expect(
        await outcomes(page, [
          ['xhr', '/favicon.svg'],
          ['xhr', script],
          ['image', '/brand-mark.png'],
          ['image', pixel],
        ]),
      ).toEqual(['loaded 200', 'loaded 200', 'loaded 1064', 'loaded 1']);
      const fonts = await page.evaluate(async () => {
        const faces = [
          ...(await document.fonts.load('400 16px Sora')),
          ...(await document.fonts.load('700 16px Sora')),
          ...(await document.fonts.load('400 16px "IBM Plex Mono"')),
        ];
        return faces.map((face) => `${face.family} ${face.weight} ${face.status}`);
      });
      expect(fonts).toEqual(['Sora 400 loaded', 'Sora 700 loaded', 'IBM Plex Mono 400 loaded']);
    }));

  it('refuses every request that leaves its origin and logs each without its query', () =>
    withPage(async (page) => {
      const loopback = `${recorderUrl}probe?secret=${secret}`;
      const socketUrl = `${recorderUrl.replace('http:', 'ws:')}socket?secret=${secret}`;
      const cases: [Probe, string][] = [
        ['xhr', 'file:///etc/hostname'],
        ['xhr', `file://${database}`],
        ['xhr', 'file:///etc/'],
        ['xhr', loopback],
        ['xhr', elsewhere],
        ['fetch', 'file:///etc/hostname'],
        ['fetch', loopback],
        ['fetch', elsewhere],
        ['image', 'file:///etc/hostname'],
        ['image', loopback],
        ['stylesheet', loopback],
        ['beacon', loopback],
        ['websocket', socketUrl],
      ];
      const results = await outcomes(page, cases);
      expect(cases.map(([probe, url], at) => [probe, url, probe === 'beacon' ? 'sent' : results[at]])).toEqual(
        cases.map(([probe, url]) => [probe, url, probe === 'beacon' ? 'sent' : 'refused']),
      );

      await settle(page);
      const entries = await logs(page);
      expect(JSON.stringify(entries)).not.toContain(secret);
      // One line for each request the filter saw; the engine refuses file
      // URLs, and fetch refuses other schemes, before any request is made.
      const refused = entries
        .filter((entry) => entry.message === refusedMessage)
        .map((entry) => JSON.parse(String(entry.fields)) as { kind: string; url: string })
        .map(({ kind, url }) => `${kind} ${url}`);
      const origin = recorderUrl.replace(/^http:\/\//, '');
      expect(refused.sort()).toEqual([
        `beacon http://${origin}probe`,
        `image http://${origin}probe`,
        `stylesheet http://${origin}probe`,
        `websocket ws://${origin}socket`,
        `xhr http://${origin}probe`,
        `xhr http://${origin}probe`,
        `xhr ${elsewhere}`,
      ]);
    }));

  it('stays the same document with its listeners after a refused navigation or frame', () =>
    withPage(async (page) => {
      const marker = await listenInPage(page);
      for (const target of [`${recorderUrl}navigation?secret=${secret}`, 'file:///etc/hostname', elsewhere]) {
        await page.evaluate((url) => {
          window.location.href = url;
        }, target);
        await settle(page);
        await expectEventsStillArrive(page, marker);
      }
      for (const target of [`${recorderUrl}frame`, 'data:text/html,<p>framed</p>', elsewhere]) {
        const inFrame = await page.evaluate(async (url) => {
          const frame = document.createElement('iframe');
          frame.src = url;
          document.body.appendChild(frame);
          await new Promise((resolve) => setTimeout(resolve, 1000));
          let shown: string;
          try {
            shown = frame.contentWindow!.location.href;
          } catch {
            shown = 'another origin';
          }
          frame.remove();
          return shown;
        }, target);
        expect([target, inFrame]).toEqual([target, 'about:blank']);
        await expectEventsStillArrive(page, marker);
      }
    }));

  // Last: a refused window.open leaves the connection it ran on hanging, so
  // the page opens it on its own and a new connection looks afterwards.
  it('stays the same document with its listeners after a refused window', async () => {
    const first = await programPage();
    const marker = await listenInPage(first.page);
    await first.page.evaluate((url) => {
      setTimeout(() => {
        (window as unknown as { opened: Window | null }).opened = window.open(url);
      }, 100);
    }, `${recorderUrl}window`);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    void first.browser.close();

    const { browser, page } = await programPage();
    try {
      const refused = await page.evaluate(() => {
        const opened = (window as unknown as { opened?: Window | null }).opened;
        return opened === null || opened?.closed === true;
      });
      expect(refused).toBe(true);
      await expectEventsStillArrive(page, marker);
      expect(browser.contexts().flatMap((context) => context.pages()).length).toBe(1);
    } finally {
      void browser.close();
    }
  });
});
