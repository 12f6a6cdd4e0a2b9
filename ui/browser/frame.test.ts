// The page frame against a fake shell: start-up, the four events, the
// refresh rules and the guards.
import { describe, expect, it } from 'vitest';
import { callCount, emit, invokedCommands, mainText, openPage, settle, useBrowser, waitForCalls } from './harness';
import { activityRecord, healthyShell, issueRecord, logEntryRecord, settingsRecord } from './shell-data';

useBrowser();

const withLogsNav = { get_settings: { ok: { ...settingsRecord, show_logs_nav: true } } };

describe('start-up', () => {
  it('loads, asks the platform and subscribes in order, then reads activity and summaries', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    const calls = await page.evaluate(() =>
      window.__fakeBridge.calls.map((call) =>
        call.cmd === 'plugin:event|listen' ? `listen ${String(call.args.event)}` : call.cmd,
      ),
    );
    expect(calls).toEqual([
      'get_health_summary',
      'list_issues',
      'get_settings',
      'get_platform',
      'listen health://changed',
      'listen app://navigate',
      'listen logs://entry',
      'listen gemini://activity',
      'gemini_activity',
      'group_summaries',
    ]);
    expect(await page.locator('.app').getAttribute('class')).toBe('app ambient-watch');
    await close();
  });

  it('shows the empty home state, counted as healthy, until the summary arrives', async () => {
    const { page, close } = await openPage({ bridge: healthyShell({ get_health_summary: { hold: true } }) });
    await waitForCalls(page, 'get_platform');
    expect(await mainText(page)).toBe('Starting Quorvex…');
    expect(await page.locator('.app').getAttribute('class')).toBe('app ambient-healthy');
    await close();
  });

  it('has the frame and the first home state in the document when the script ends, with no call answered', async () => {
    const held = { hold: true } as const;
    const { page, close } = await openPage({
      bridge: healthyShell({ get_health_summary: held, list_issues: held, get_settings: held, get_platform: held }),
    });
    // The document is complete once its module script has run, before the first frame.
    await page.addInitScript(() =>
      document.addEventListener('DOMContentLoaded', () => {
        (window as unknown as { atLoad: unknown }).atLoad = {
          nav: [...document.querySelectorAll('nav button')].map((button) => button.textContent),
          main: document.querySelector('main')?.textContent,
        };
      }),
    );
    await page.reload();
    expect(await page.evaluate(() => (window as unknown as { atLoad: unknown }).atLoad)).toEqual({
      nav: ['Home', 'Issues', 'Timeline', 'Gemini queue', 'Settings'],
      main: 'Starting Quorvex…',
    });
    await close();
  });

  it('is one module script and one stylesheet, and preloads every font the stylesheet names', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    // Read from outside: the page itself connects to nothing.
    const html = await (await fetch(new URL('/index.html', page.url()))).text();
    const entry = await page.evaluate((source) => {
      const built = new DOMParser().parseFromString(source, 'text/html');
      const path = (url: string) => new URL(url, location.href).pathname;
      const fontFiles = [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .filter((rule): rule is CSSFontFaceRule => rule instanceof CSSFontFaceRule)
        .map((rule) => path(/url\("?([^")]+)"?\)/.exec(rule.style.getPropertyValue('src'))![1]!));
      return {
        scripts: [...built.querySelectorAll('script')].map((script) => script.type),
        stylesheets: built.querySelectorAll('link[rel="stylesheet"]').length,
        preloaded: [...built.querySelectorAll<HTMLLinkElement>('link[rel="preload"]')]
          .map((link) => `${link.as} ${link.type} ${link.crossOrigin} ${path(link.href)}`)
          .sort(),
        fonts: fontFiles.map((file) => `font font/woff2 anonymous ${file}`).sort(),
      };
    }, html);
    expect(entry.scripts).toEqual(['module']);
    expect(entry.stylesheets).toBe(1);
    expect(entry.fonts).toHaveLength(6);
    expect(entry.preloaded).toEqual(entry.fonts);
    await close();
  });

  it.each([
    ['a plain-string failure', { fail: 'settings unreadable' }],
    ['an Error failure', { error: 'bridge broke' }],
  ])(
    'keeps summary, issues and settings empty on %s of one of the three, with a toast that times out',
    async (_name, failure) => {
      const { page, consoleLines, close } = await openPage({
        bridge: healthyShell({ get_settings: failure }),
        pausedClock: true,
      });
      await waitForCalls(page, 'gemini_activity');
      await settle(page);
      expect(await page.getByRole('status').textContent()).toBe('Could not refresh health data');
      expect(await mainText(page)).toBe('Starting Quorvex…');
      expect(consoleLines.some((line) => line.startsWith('Failed to refresh Quorvex data'))).toBe(true);
      await page.clock.runFor(2399);
      expect(await page.getByRole('status').count()).toBe(1);
      await page.clock.runFor(1);
      expect(await page.getByRole('status').count()).toBe(0);
      await close();
    },
  );

  it('does not prolong a toast that shows the same text again', async () => {
    const { page, close } = await openPage({
      bridge: healthyShell({ get_settings: { fail: 'settings unreadable' } }),
      pausedClock: true,
    });
    await waitForCalls(page, 'gemini_activity');
    await settle(page);
    await page.clock.runFor(1000);
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'gemini_activity', 2);
    await settle(page);
    await page.clock.runFor(1399);
    expect(await page.getByRole('status').count()).toBe(1);
    await page.clock.runFor(1);
    expect(await page.getByRole('status').count()).toBe(0);
    await close();
  });

  it('never shows sample data when every command fails', async () => {
    const failing = Object.fromEntries(
      Object.keys(healthyShell().answers).map((cmd) => [cmd, { fail: `${cmd} failed` }]),
    );
    const { page, close } = await openPage({ bridge: { answers: failing } });
    await waitForCalls(page, 'gemini_activity');
    for (const name of ['Issues', 'Timeline', 'Gemini queue', 'Home']) {
      await page.getByRole('button', { name, exact: true }).click();
      await settle(page);
      const text = await mainText(page);
      for (const sample of ['Mostly fine', 'Memory is under pressure', 'Cloudflare', 'demo-1']) {
        expect(text).not.toContain(sample);
      }
    }
    expect(await page.locator('.nav').textContent()).not.toContain('Settings'.repeat(2));
    await close();
  });
});

describe('events', () => {
  it('refreshes everything on "health://changed"', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'group_summaries', 2);
    expect((await invokedCommands(page)).slice(-5)).toEqual([
      'get_health_summary',
      'list_issues',
      'get_settings',
      'gemini_activity',
      'group_summaries',
    ]);
    await close();
  });

  it.each([
    ['timeline', 'Timeline', 'get_timeline'],
    ['gemini', 'Gemini queue', 'gemini_queue'],
    ['settings', 'Settings', 'get_settings'],
  ])('navigates on "app://navigate" %j and runs the view entry', async (key, label, loads) => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    const before = await callCount(page, loads);
    await emit(page, 'app://navigate', key);
    await waitForCalls(page, loads, before + 1);
    expect(await page.locator('.nav-links .active').textContent()).toBe(label);
    await close();
  });

  it.each([
    ['detail', 'Home'],
    ['Settings', 'Home'],
    [42, 'Home'],
    ['logs', 'Home'],
  ])('ignores or guards "app://navigate" %j', async (payload, active) => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await emit(page, 'app://navigate', 'issues');
    await emit(page, 'app://navigate', 'home');
    await emit(page, 'app://navigate', payload);
    await settle(page);
    expect(await page.locator('.nav-links .active').textContent()).toBe(active);
    expect(await callCount(page, 'get_logs')).toBe(0);
    await close();
  });

  it('shows the logs view only while the setting is on, and leaves it when a refresh turns it off', async () => {
    const { page, close } = await openPage({ bridge: healthyShell(withLogsNav) });
    await waitForCalls(page, 'group_summaries');
    await emit(page, 'app://navigate', 'logs');
    await waitForCalls(page, 'get_logs');
    await settle(page);
    expect(await mainText(page)).toContain('scan complete');
    await page.evaluate((record) => window.__fakeBridge.script('get_settings', { ok: record }), settingsRecord);
    await emit(page, 'health://changed', null);
    await page.waitForFunction(() => document.querySelector('.nav-links .active')?.textContent === 'Home', null, {
      timeout: 5000,
      polling: 25,
    });
    expect(await page.getByRole('button', { name: 'Logs' }).count()).toBe(0);
    await close();
  });

  it('appends "logs://entry" to the shown log', async () => {
    const { page, close } = await openPage({ bridge: healthyShell(withLogsNav) });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Logs' }).click();
    await waitForCalls(page, 'get_logs');
    await emit(page, 'logs://entry', { ...logEntryRecord, id: 8, message: 'live entry arrived' });
    await settle(page);
    expect(await mainText(page)).toContain('live entry arrived');
    await close();
  });

  it('follows "gemini://activity": queue and summaries always, a full refresh only when the pass ends', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await emit(page, 'gemini://activity', { ...activityRecord, running: true, current_issue_id: 'x' });
    await waitForCalls(page, 'group_summaries', 2);
    await settle(page);
    expect(await callCount(page, 'gemini_queue')).toBe(1);
    expect(await callCount(page, 'get_health_summary')).toBe(1);
    await emit(page, 'gemini://activity', activityRecord);
    await waitForCalls(page, 'get_health_summary', 2);
    expect(await callCount(page, 'gemini_queue')).toBe(2);
    await close();
  });
});

describe('toasts and the issue page', () => {
  it('gives a new toast text its own 2,400 ms', async () => {
    const { page, close } = await openPage({ bridge: healthyShell(), pausedClock: true });
    await waitForCalls(page, 'group_summaries');
    await settle(page);
    await page.getByRole('button', { name: 'Check now' }).click();
    await waitForCalls(page, 'list_issues', 2);
    await settle(page);
    expect(await page.getByRole('status').filter({ hasText: 'Check complete' }).count()).toBe(1);
    await page.clock.runFor(1000);
    await page.evaluate(() => window.__fakeBridge.script('get_settings', { fail: 'gone' }));
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'gemini_activity', 2);
    await settle(page);
    await page.clock.runFor(2399);
    expect(await page.locator('.toast').textContent()).toBe('Could not refresh health data');
    await page.clock.runFor(1);
    expect(await page.locator('.toast').count()).toBe(0);
    await close();
  });

  it('keeps the open issue as loaded when a refresh brings a new count', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Issues', exact: true }).click();
    await page.getByText('Package install failed').click();
    await waitForCalls(page, 'get_issue');
    await settle(page);
    expect(await mainText(page)).toContain('Seen 2×');
    const recurred = { ...issueRecord, occurrence_count: 5 };
    await page.evaluate((issue) => {
      window.__fakeBridge.script('list_issues', { ok: [issue] });
      window.__fakeBridge.script('get_issue', { ok: issue });
    }, recurred);
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'list_issues', 2);
    await settle(page);
    expect(await mainText(page)).toContain('Seen 2×');
    expect(await callCount(page, 'get_issue')).toBe(1);
    await close();
  });

  it('shows nothing for an issue the shell no longer knows, with Issues still marked', async () => {
    const { page, close } = await openPage({ bridge: healthyShell({ get_issue: { ok: null } }) });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Issues', exact: true }).click();
    await page.getByText('Package install failed').click();
    await waitForCalls(page, 'get_issue');
    await settle(page);
    expect(await mainText(page)).toBe('');
    expect(await page.locator('.nav-links .active').textContent()).toBe('Issues');
    await close();
  });
});

describe('loads that must not repeat', () => {
  it.each([
    ['answers an empty list', { ok: [] }],
    ['fails', { fail: 'Gemini models request failed: timeout' }],
  ])('asks for the models once when the list %s', async (_name, answer) => {
    const verified = { ...settingsRecord, gemini_api_key: '•'.repeat(16), gemini_key_verified: true };
    const { page, close } = await openPage({
      bridge: healthyShell({ get_settings: { ok: verified }, list_gemini_models: answer }),
    });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Settings' }).click();
    await waitForCalls(page, 'list_gemini_models');
    for (let i = 0; i < 3; i += 1) await emit(page, 'health://changed', null);
    await waitForCalls(page, 'group_summaries', 4);
    await settle(page);
    expect(await callCount(page, 'list_gemini_models')).toBe(1);
    await close();
  });

  it('reads the settings once on entering Settings; refreshes add only their own reads', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Settings' }).click();
    await waitForCalls(page, 'get_settings', 2);
    for (let i = 0; i < 3; i += 1) await emit(page, 'health://changed', null);
    await waitForCalls(page, 'group_summaries', 4);
    await settle(page);
    expect(await callCount(page, 'get_settings')).toBe(1 + 1 + 3);
    await close();
  });

  it('pressing the shown view again loads nothing', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await page.getByRole('button', { name: 'Timeline' }).click();
    await waitForCalls(page, 'get_timeline');
    await page.getByRole('button', { name: 'Timeline' }).click();
    await settle(page);
    expect(await callCount(page, 'get_timeline')).toBe(1);
    await close();
  });

  it('stays idle: ten minutes on the clock make no call', async () => {
    const { page, close } = await openPage({ bridge: healthyShell() });
    await waitForCalls(page, 'group_summaries');
    await settle(page);
    const before = await page.evaluate(() => window.__fakeBridge.calls.length);
    await page.clock.runFor(10 * 60 * 1000);
    await settle(page);
    expect(await page.evaluate(() => window.__fakeBridge.calls.length)).toBe(before);
    await close();
  });
});

describe('development build', () => {
  it('calls each handler once per event although strict mode mounts twice', async () => {
    const { page, close } = await openPage({ bridge: healthyShell(), dev: true });
    await waitForCalls(page, 'group_summaries');
    await settle(page);
    expect(
      await page.evaluate(() =>
        window.__fakeBridge
          .listeners()
          .map((entry) => entry.event)
          .sort(),
      ),
    ).toEqual(['app://navigate', 'gemini://activity', 'health://changed', 'logs://entry']);
    const before = await callCount(page, 'get_health_summary');
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'get_health_summary', before + 1);
    await settle(page);
    expect(await callCount(page, 'get_health_summary')).toBe(before + 1);
    await close();
  });
});
