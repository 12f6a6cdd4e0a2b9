// The page from the keyboard alone: every box of text that scrolls is a tab
// stop with a name (the program's engine scrolls only a focused box from the
// keyboard), opening an issue takes the focus to its page, a control that
// goes away with its view hands the focus to the next view's heading, an
// action that takes its own button away or works a while leaves the focus in
// the view, in sight with its whole ring, and
// every field belongs to a form that Enter never sends (see FieldForm in
// ViewParts.tsx).
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { expectedFocus, focusActions, pressAndFollowFocus } from './focus-actions';
import { nav, openPage, useBrowser } from './harness';
import { scrollBoxes, tabTo } from './scroll-boxes';
import { appLogIssues, discoveredLocation, idleActivity, logEntries, viewBridge } from './view-fixtures';

useBrowser();

describe('text boxes that scroll', () => {
  it.each(scrollBoxes.map((box) => [box.name, box] as const))('%s is a tab stop with a name', async (_case, box) => {
    const { page, close } = await openPage({ bridge: viewBridge(box.answers) });
    await box.show(page);
    const element = page.locator(box.selector);
    // A long reply is drawn in pieces: the box scrolls once they are in.
    await page.waitForFunction((selector) => {
      const node = document.querySelector(selector);
      return node !== null && node.scrollHeight > node.clientHeight;
    }, box.selector);
    // Debian's Chromium reaches a box that scrolls by itself; the program's engine only one that asks.
    expect(await element.getAttribute('tabindex')).toBe('0');
    const named = page.getByRole(box.role, { name: box.label, exact: true });
    expect(await named.evaluate((node, selector) => node.matches(selector), box.selector)).toBe(true);
    expect(await tabTo(page, box.selector)).not.toBeNull();
    await close();
  });
});

describe('opening an issue', () => {
  const queued = { ...appLogIssues[0]!, triage_status: 'pending' };
  const open: Array<[string, (page: Page) => Promise<void>]> = [
    [
      'Enter on a row of the list',
      async (page) => {
        await nav(page, 'Issues');
        await page.locator('[data-issue-id="app-2"]').focus();
        await page.keyboard.press('Enter');
      },
    ],
    [
      'Space on a row of the list',
      async (page) => {
        await nav(page, 'Issues');
        await page.locator('[data-issue-id="app-2"]').focus();
        await page.keyboard.press(' ');
      },
    ],
    [
      'a click on a row of the list',
      async (page) => {
        await nav(page, 'Issues');
        await page.locator('[data-issue-id="app-2"]').click();
      },
    ],
    [
      'Enter on a row of the Gemini queue',
      async (page) => {
        await nav(page, 'Gemini queue');
        await page.locator('.issue-row').first().focus();
        await page.keyboard.press('Enter');
      },
    ],
  ];

  it.each(open)('by %s focuses "← Back to issues", and Tab goes on into the page', async (_case, how) => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_issue: { ok: appLogIssues[1]! },
        gemini_activity: { ok: idleActivity({ key_verified: true }) },
        gemini_queue: { ok: { pending: [queued], recent: [] } },
      }),
    });
    await how(page);
    await page.getByRole('heading', { name: appLogIssues[1]!.title, level: 1 }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('← Back to issues');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.closest('.detail-card') !== null)).toBe(true);
    await close();
  });

  it('"← Back to issues" from the keyboard focuses the opened row again', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ get_issue: { ok: appLogIssues[1]! } }) });
    await nav(page, 'Issues');
    await page.locator('[data-issue-id="app-2"]').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: appLogIssues[1]!.title, level: 1 }).waitFor();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-issue-id'))).toBe('app-2');
    await close();
  });
});

describe('the focus after a control that leaves its view', () => {
  // What the focus stands on: a heading by its text, a control by its text and where it is.
  const focused = (page: Page) =>
    page.evaluate(() => {
      const element = document.activeElement;
      if (element === null || element === document.body) return 'body';
      if (element.tagName === 'H1') return `heading ${element.textContent}`;
      return `${element.closest('nav') !== null ? 'sidebar' : 'view'}: ${element.textContent}`;
    });
  const leaving = [
    ['Home', '"Review issues"', 'Review issues', 'heading Issues'],
    ['Gemini queue', '"Open Settings"', 'Open Settings', 'heading Settings'],
    ['Home', 'the sidebar\'s "Issues", which stays', 'Issues', 'sidebar: Issues'],
  ] as const;

  it.each(leaving)('from %s, Enter on %s moves it to %s', async (view, _name, control, expected) => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await nav(page, view);
    const scope = control === 'Issues' ? 'nav' : 'main';
    await page.waitForFunction(
      ([where, text]) => {
        const button = [...document.querySelectorAll<HTMLElement>(`${where} button`)].find(
          (candidate) => candidate.textContent?.trim() === text,
        );
        button?.focus();
        return button !== undefined && document.activeElement === button;
      },
      [scope, control] as const,
    );
    await page.keyboard.press('Enter');
    const heading = expected.startsWith('heading ') ? expected.slice('heading '.length) : control;
    await page.getByRole('heading', { name: heading, level: 1 }).waitFor();
    expect(await focused(page)).toBe(expected);
    await close();
  });
});

describe('the focus after an action pressed with Enter', () => {
  it.each(focusActions.map((action) => [action.name, action] as const))('%s takes it', async (_case, action) => {
    const { page, close } = await openPage({ bridge: viewBridge(action.answers) });
    expect(await pressAndFollowFocus(page, action)).toEqual(expectedFocus(action));
    await close();
  });
});

describe('the fields of a view', () => {
  const discovered = discoveredLocation({ path: '/opt/tool/logs', label: 'tool' });
  // Each view with fields, showing every field it has.
  const views: Array<[string, (page: Page) => Promise<void>]> = [
    [
      'Settings',
      async (page) => {
        await nav(page, 'Settings');
        await page.getByRole('button', { name: 'Discover locations…' }).click();
        await page.locator('.discover-panel input').waitFor();
      },
    ],
    ['Logs', (page) => nav(page, 'Logs').then(() => page.locator('.log-filter').waitFor())],
  ];

  it.each(views)('%s: each belongs to a form, and Enter in a field sends none', async (_case, show) => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_platform: { ok: 'windows' },
        discover_log_locations: { ok: [discovered] },
        get_logs: { ok: logEntries(3) },
      }),
    });
    await show(page);
    const fields = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLInputElement>('main input, main select, main textarea')].map((field) => ({
        field: field.getAttribute('aria-label') ?? field.type,
        inForm: field.form !== null,
      })),
    );
    expect(fields.length).toBeGreaterThan(0);
    expect(fields.filter((field) => !field.inForm)).toEqual([]);
    // A send that goes through, or a check of the fields that refuses one, is written down here.
    await page.evaluate(() => {
      const seen: string[] = [];
      Object.assign(window, { formEvents: seen });
      window.addEventListener('submit', (event) => {
        if (!event.defaultPrevented) seen.push('sent');
      });
      window.addEventListener('invalid', () => seen.push('refused'), true);
    });
    const typed = page.locator('main input:not([type="checkbox"])');
    for (let index = 0; index < (await typed.count()); index += 1) {
      const field = typed.nth(index);
      // Out of range, a number would stop a checked send.
      if ((await field.getAttribute('type')) === 'number') await field.fill('-1');
      await field.focus();
      await page.keyboard.press('Enter');
    }
    expect(await page.evaluate(() => (window as unknown as { formEvents?: string[] }).formEvents)).toEqual([]);
    await close();
  });
});
