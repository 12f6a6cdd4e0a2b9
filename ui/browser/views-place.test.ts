// The user's place in the main area: every view opens at its top, "← Back to
// issues" returns to the row that was opened, a view that fails to draw
// leaves the frame usable, and the first log answer keeps the newest 2,000.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Issue } from '../src/types';
import { emit, nav, openPage, settle, useBrowser } from './harness';
import { issueLogPath } from '../src/grouping';
import {
  issueRecord,
  manyIssues as spreadIssues,
  settingsRecord,
  stamp,
  summaryRecord,
  viewBridge,
} from './view-fixtures';

useBrowser();

// Enough rows that some lie past the list's first drawing.
const manyIssues: Issue[] = Array.from({ length: 120 }, (_, i) =>
  issueRecord({
    id: `row-${i}`,
    title: `Issue number ${i}`,
    severity: (['critical', 'warning', 'info'] as const)[i % 3],
    source: `filelog:/home/dana/.local/state/app-${i % 8}/logs/service-${i}.log`,
    evidence: `Path: /home/dana/.local/state/app-${i % 8}/logs/service-${i}.log\nLogTime: ${stamp(i * 60_000)}\nERROR ${i}`,
  }),
);

/** How far the main area (wide windows) or the page (narrow ones) is scrolled down. */
const scrolledDown = (page: Page) =>
  page.evaluate(() => Math.max(document.querySelector('main')!.scrollTop, window.scrollY));

async function scrollDown(page: Page, by: number) {
  await page.evaluate((y) => {
    document.querySelector('main')!.scrollBy(0, y);
    window.scrollBy(0, y);
  }, by);
  expect(await scrolledDown(page)).toBeGreaterThan(100);
}

async function rowTop(page: Page, id: string): Promise<number> {
  return page.locator(`[data-issue-id="${id}"]`).evaluate((row) => row.getBoundingClientRect().top);
}

const sizes = [
  [1080, 720],
  [880, 600],
] as const;

describe('the place in the main area', () => {
  it.each(sizes)(
    'at %i×%i each view opens at its top, however it is entered',
    async (width, height) => {
      const pending = manyIssues.slice(0, 20).map((issue) => ({ ...issue, triage_status: 'pending' }));
      const { page, close } = await openPage({
        width,
        height,
        bridge: viewBridge({
          list_issues: { ok: manyIssues },
          get_issue: { ok: manyIssues[30]! },
          gemini_queue: { ok: { pending, recent: [] } },
        }),
      });
      // Each step leaves a long view scrolled down for the next one.
      const entries: Array<[string, (page: Page) => Promise<void>, string]> = [
        ['the navigation', (p) => nav(p, 'Settings'), 'Settings'],
        ['a tray item', (p) => emit(p, 'app://navigate', 'gemini'), 'Gemini queue'],
        ['a link', (p) => p.getByRole('button', { name: 'Open Settings' }).click(), 'Settings'],
        ['a tray item', (p) => emit(p, 'app://navigate', 'issues'), 'Issues'],
        ['a row', (p) => p.locator('[data-issue-id="row-30"]').click(), 'Issue number 30'],
      ];
      await nav(page, 'Issues');
      await page.locator('.issue-row').first().waitFor();
      for (const [how, enter, heading] of entries) {
        await scrollDown(page, 900);
        await enter(page);
        await page.getByRole('heading', { name: heading, level: 1 }).waitFor();
        await settle(page);
        expect(await scrolledDown(page), `${heading} from ${how}`).toBe(0);
      }
      await close();
    },
    120_000,
  );

  // Row 100 stands past the first drawing of the list it returns to.
  it.each([...sizes.map(([width, height]) => [width, height, 25] as const), [1080, 720, 100] as const])(
    'at %i×%i "← Back to issues" brings the opened row %i back to its place, focused',
    async (width, height, number) => {
      const { page, close } = await openPage({
        width,
        height,
        bridge: viewBridge({ list_issues: { ok: manyIssues }, get_issue: { ok: manyIssues[number]! } }),
      });
      await nav(page, 'Issues');
      await page.getByRole('radio', { name: 'Severity' }).click();
      const row = page.locator(`[data-issue-id="row-${number}"]`);
      await row.waitFor();
      await row.evaluate((element) => element.scrollIntoView({ block: 'center' }));
      await page.waitForTimeout(500); // the list has risen into place
      const before = await rowTop(page, `row-${number}`);
      expect(before).toBeGreaterThan(150);

      await row.click();
      await page.getByRole('heading', { name: `Issue number ${number}`, level: 1 }).waitFor();
      expect(await scrolledDown(page)).toBe(0);
      await page.getByRole('button', { name: '← Back to issues' }).click();
      await row.waitFor();
      await page.waitForTimeout(600); // the list rises into place again
      expect(Math.abs((await rowTop(page, `row-${number}`)) - before)).toBeLessThan(2);
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-issue-id'))).toBe(`row-${number}`);
      expect(await page.locator('.seg-pill.is-active').textContent()).toBe('Severity');
      await close();
    },
  );

  it('"← Back to issues" opens the list at its top when the opened row is gone', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        list_issues: [{ ok: manyIssues }, { ok: manyIssues.filter((issue) => issue.id !== 'row-25') }],
        get_issue: { ok: manyIssues[25]! },
      }),
    });
    await nav(page, 'Issues');
    const row = page.locator('[data-issue-id="row-25"]');
    await row.evaluate((element) => element.scrollIntoView({ block: 'center' }));
    await row.click();
    await page.getByRole('heading', { name: 'Issue number 25', level: 1 }).waitFor();
    await emit(page, 'health://changed', null);
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'list_issues').length === 2,
    );
    await page.getByRole('button', { name: '← Back to issues' }).click();
    await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
    await settle(page);
    expect(await scrolledDown(page)).toBe(0);
    expect(await row.count()).toBe(0);
    await close();
  });
});

describe('the place after an action on the issue page, with 1,500 issues', () => {
  const bulk = spreadIssues(1500, 300);
  const pathOf = (id: string) => issueLogPath(bulk.find((issue) => issue.id === id)!);
  // What each action takes from the list: the issue, or every issue of its log file.
  const actions: Array<[string, number, number, 'deep' | 'last', (id: string) => (issue: Issue) => boolean]> = [
    ['Dismiss', 1080, 720, 'deep', (id) => (issue) => issue.id === id],
    ['Dismiss', 880, 600, 'deep', (id) => (issue) => issue.id === id],
    ['Ignore this log', 1080, 720, 'deep', (id) => (issue) => issueLogPath(issue) === pathOf(id)],
    ['Exclude this log', 1080, 720, 'deep', (id) => (issue) => issueLogPath(issue) === pathOf(id)],
    ['Dismiss', 1080, 720, 'last', (id) => (issue) => issue.id === id],
  ];

  it.each(actions)(
    '"%s" at %i×%i on a row %s in the list brings the list back there, the row in its place focused',
    async (action, width, height, where, takes) => {
      // The rows in the order the list shows them, read from a first page.
      const order = await (async () => {
        const { page, close } = await openPage({ width, height, bridge: viewBridge({ list_issues: { ok: bulk } }) });
        await nav(page, 'Issues');
        // The rest of the list comes in slices, which a busy machine draws slowly.
        await expect.poll(() => page.locator('.issue-row').count(), { timeout: 15_000 }).toBe(1500);
        const ids = await page.evaluate(() =>
          [...document.querySelectorAll('.issue-row')].map((row) => row.getAttribute('data-issue-id')!),
        );
        await close();
        return ids;
      })();
      const opened = where === 'last' ? order.at(-1)! : order[900]!;
      const remaining = bulk.filter((issue) => !takes(opened)(issue));
      const left = new Set(remaining.map((issue) => issue.id));
      const after = order.slice(order.indexOf(opened) + 1).find((id) => left.has(id));
      const expected =
        after ??
        order
          .slice(0, order.indexOf(opened))
          .reverse()
          .find((id) => left.has(id))!;

      const { page, close } = await openPage({
        width,
        height,
        bridge: viewBridge({
          list_issues: [{ ok: bulk }, { ok: remaining }],
          get_issue: { ok: bulk.find((issue) => issue.id === opened)! },
          acknowledge_issue: { ok: true },
          ignore_log_path: { ok: settingsRecord({ ignored_log_paths: [pathOf(opened)!] }) },
          exclude_log_path: { ok: settingsRecord({ excluded_log_paths: [pathOf(opened)!] }) },
        }),
      });
      await nav(page, 'Issues');
      const row = page.locator(`[data-issue-id="${opened}"]`);
      await row.evaluate((element) => element.scrollIntoView({ block: 'center' }));
      await page.waitForTimeout(500); // the list has risen into place
      const before = await rowTop(page, opened);
      await row.click();
      await page.getByRole('button', { name: action }).click();
      await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
      await page.waitForFunction(
        () => window.__fakeBridge.calls.filter((call) => call.cmd === 'list_issues').length === 2,
      );
      await expect.poll(() => page.locator(`[data-issue-id="${opened}"]`).count()).toBe(0);
      await page.waitForTimeout(600); // the list rises into place again
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-issue-id'))).toBe(expected);
      expect(await scrolledDown(page)).toBeGreaterThan(100);
      if (where === 'deep') expect(Math.abs((await rowTop(page, expected)) - before)).toBeLessThan(2);
      await close();
    },
    120_000,
  );
});

describe('a view that fails to draw', () => {
  it('leaves the main area empty with a toast, keeps the frame usable and is tried again on the next change', async () => {
    // A summary without its metrics cannot be drawn; the next refresh brings a whole one.
    const { page, close } = await openPage({
      bridge: viewBridge({ get_health_summary: [{ ok: { score: 90 } }, { ok: summaryRecord() }] }),
    });
    await page.locator('.toast', { hasText: 'Could not show this view' }).waitFor();
    expect(await page.locator('main').evaluate((main) => main.childElementCount)).toBe(0);
    expect(await page.locator('nav .active').textContent()).toBe('Home');

    await nav(page, 'Issues');
    await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
    await emit(page, 'health://changed', null);
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'get_health_summary').length === 2,
    );
    await nav(page, 'Home');
    await page.getByRole('img', { name: 'Health Fair' }).waitFor();
    await close();
  }, 90_000);
});

describe('the first activity-log answer', () => {
  it('keeps only the newest 2,000 entries, on entering and on Refresh', async () => {
    const entries = Array.from({ length: 2300 }, (_, i) => ({
      id: i + 1,
      ts: stamp((2300 - i) * 1000),
      level: 'INFO',
      target: 'quorvex_lib::agent',
      message: `entry ${i + 1}`,
      fields: null,
    }));
    const { page, close } = await openPage({ bridge: viewBridge({ get_logs: { ok: entries } }) });
    await nav(page, 'Logs');
    await page.getByText('entry 2300', { exact: true }).waitFor();
    const shown = async () =>
      page.evaluate(() => {
        const rows = [...document.querySelectorAll('.log-row .log-message')];
        return [rows.length, rows[0]?.textContent, rows.at(-1)?.textContent];
      });
    expect(await shown()).toEqual([2000, 'entry 301', 'entry 2300']);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'get_logs').length === 2);
    await settle(page);
    expect(await shown()).toEqual([2000, 'entry 301', 'entry 2300']);
    await close();
  });
});
