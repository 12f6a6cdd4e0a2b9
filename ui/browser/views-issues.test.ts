import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { emit, openPage, settle, useBrowser, waitForCalls } from './harness';
import type { FakeAnswer } from './fake-bridge';
import { appLogIssues, manyIssues, settingsRecord, summaryRecord, viewBridge } from './view-fixtures';

useBrowser();

const APP_GROUP_KEY = 'log:/home/dana/.local/state/myapp/logs';

async function calls(page: Page, cmd: string) {
  return page.evaluate((name) => window.__fakeBridge.calls.filter((call) => call.cmd === name), cmd);
}

async function toastText(page: Page) {
  return page.locator('.toast').textContent();
}

async function openIssues(page: Page) {
  await page.getByRole('button', { name: 'Issues', exact: true }).click();
  await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
}

// The rows of a long list go in by slices, one task each, which a busy
// machine draws slowly; where React tells the test's hook of each slice's
// commit, the hook then walks the whole tree.
const fillTimeout = { timeout: 15_000 };

const appGroup = (page: Page) => page.locator('.issue-group').filter({ hasText: 'App / location' }).first();

describe('issues view', () => {
  it('shows a star at once after starring, before the refresh has answered', async () => {
    const starred = settingsRecord({ favorite_group_keys: [APP_GROUP_KEY] });
    const { page, close } = await openPage({
      bridge: viewBridge({
        toggle_favorite_group: { ok: starred },
        // The refresh that follows the star never answers in this flow.
        get_health_summary: [{ ok: summaryRecord() }, { hold: true }],
      }),
    });
    await openIssues(page);
    await appGroup(page).getByRole('button', { name: 'Star', exact: true }).click();
    await page.getByRole('button', { name: '★ app' }).waitFor();
    expect(await appGroup(page).getByRole('button', { name: 'Unstar' }).count()).toBe(1);
    expect(await toastText(page)).toBe('Favorites updated');
    expect((await calls(page, 'toggle_favorite_group')).map((call) => call.args)).toEqual([{ key: APP_GROUP_KEY }]);
    // The refresh was asked for and is still outstanding.
    expect(await calls(page, 'get_health_summary')).toHaveLength(2);
    await close();
  });

  it('in demo mode Star fails with its toast and writes the refusal to the console', async () => {
    const { page, consoleLines, close } = await openPage();
    await openIssues(page);
    await page.getByRole('button', { name: 'Star', exact: true }).first().click();
    await page.locator('.toast', { hasText: 'Could not update favorite' }).waitFor();
    expect(consoleLines.some((line) => line.includes('Favorites require the Quorvex app'))).toBe(true);
    expect(await page.getByRole('button', { name: 'Unstar' }).count()).toBe(0);
    await close();
  });

  it('marks a focused group seen and shows the emptied section', async () => {
    const remaining = appLogIssues.filter((issue) => issue.source === 'threshold');
    const { page, close } = await openPage({
      bridge: viewBridge({ mark_group_seen: { ok: 2 }, list_issues: [{ ok: appLogIssues }, { ok: remaining }] }),
    });
    await openIssues(page);
    await page.getByRole('button', { name: 'app', exact: true }).click();
    expect(await page.locator('.focus-bar').textContent()).toContain('Showing app');
    expect(await page.locator('.issue-group').count()).toBe(1);

    await appGroup(page).locator('.issue-group-actions').getByRole('button', { name: 'Mark seen' }).click();
    await page.getByText('No open issues in this section.').waitFor();
    expect(await toastText(page)).toBe('Marked 2 issues seen');
    expect(await page.locator('.focus-bar').textContent()).toContain('Showing section');
    expect((await calls(page, 'mark_group_seen')).map((call) => call.args)).toEqual([{ key: APP_GROUP_KEY }]);

    await page.getByRole('button', { name: 'Show all' }).click();
    await page.getByRole('button', { name: /Processor is busy/ }).waitFor();
    expect(await page.locator('.focus-bar').count()).toBe(0);
    await close();
  });

  it.each([
    ['Mark seen', 'mark_log_seen', { ok: 1 }, 'Marked 1 issue seen'],
    ['Mark seen', 'mark_log_seen', { ok: 0 }, 'Nothing to mark'],
    ['Ignore log', 'ignore_log_path', { fail: 'store is locked' }, 'Could not ignore log'],
    ['Exclude log', 'exclude_log_path', { ok: settingsRecord() }, 'Log file excluded from scans'],
  ] as const)('a row’s %s sends %s with its log path and toasts', async (button, cmd, answer, toast) => {
    const { page, close } = await openPage({ bridge: viewBridge({ [cmd]: answer }) });
    await openIssues(page);
    const row = page.locator('.issue-row-wrap').filter({ hasText: 'App lost its connection' });
    expect(await row.locator('.issue-file-label').textContent()).toBe('Log file · net.log');
    expect(await row.locator('.issue-meta').textContent()).toContain('No time in log');
    await row.getByRole('button', { name: button }).click();
    await page.locator('.toast', { hasText: toast }).waitFor();
    expect((await calls(page, cmd)).map((call) => call.args)).toEqual([
      { path: '/home/dana/.local/state/MyApp/logs/net.log' },
    ]);
    await close();
  });

  it('live checks have no path, no folder exclusion and no log actions', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openIssues(page);
    const live = page.locator('.issue-group').filter({ hasText: 'Live device checks' });
    expect(await live.locator('.issue-group-path').count()).toBe(0);
    expect(await live.getByRole('button', { name: 'Exclude folder' }).count()).toBe(0);
    expect(await live.locator('.issue-row-actions').count()).toBe(0);
    expect(await appGroup(page).getByRole('button', { name: 'Exclude folder' }).count()).toBe(1);
    await close();
  });

  it('is driven from the keyboard: group-by radios and the sort menu', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openIssues(page);
    const service = page.getByRole('radio', { name: 'Service' });
    await service.focus();
    await page.keyboard.press('ArrowRight');
    expect(await page.getByRole('radio', { name: 'Latest' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Latest');
    await page.locator('.issue-buckets').waitFor();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    expect(await page.getByRole('radio', { name: 'Gemini' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.locator('.bucket-label').allTextContents()).toEqual(['Needs review']);

    const trigger = page.getByRole('button', { name: 'Sort issues within each group' });
    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    await page.getByRole('listbox', { name: 'Sort issues within each group' }).waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    expect(await page.locator('.sort-trigger-label').textContent()).toBe('Most frequent');
    expect(await page.getByRole('listbox').count()).toBe(0);
    await trigger.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    expect(await page.locator('.sort-trigger-label').textContent()).toBe('Most frequent');
    expect(await page.evaluate(() => localStorage.getItem('quorvex.issues.sortWithin'))).toBe('frequent');
    await close();
  });

  // The head is a button to the keyboard as to the pointer, though no form control.
  const presses: Array<[string, (head: Locator) => Promise<void>]> = [
    ['a click', (head) => head.click()],
    ['Enter', (head) => head.press('Enter')],
    ['Space', (head) => head.press(' ')],
  ];
  it.each(presses)('collapses and expands a bucket from its head, by %s', async (_how, press) => {
    const dismissed = { ...appLogIssues[2]!, triage_status: 'dismiss' };
    const { page, close } = await openPage({
      bridge: viewBridge({ list_issues: { ok: [appLogIssues[0]!, dismissed] } }),
    });
    await openIssues(page);
    await page.getByRole('radio', { name: 'Severity' }).click();
    const head = page.locator('.bucket').filter({ hasText: 'Non-issue' }).locator('.bucket-head');
    expect(await head.getAttribute('aria-expanded')).toBe('false');
    expect(await head.textContent()).toContain('expand ▸');
    await press(head);
    await expect.poll(() => head.getAttribute('aria-expanded')).toBe('true');
    await page.getByRole('button', { name: /Processor is busy/ }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('quorvex.issues.collapsed'))).toBe(
      '{"severity:nonissue":false}',
    );
    await close();
  });
});

describe('the issues view before a refresh has succeeded', () => {
  const CALM = 'No open issues. Your laptop looks calm.';
  const cases: Array<
    [string, Record<string, FakeAnswer | FakeAnswer[]>, string | null, (page: Page) => Promise<void>]
  > = [
    [
      'while the first refresh has not answered',
      { get_health_summary: { hold: true } },
      null,
      (page) =>
        page.evaluate(
          (summary) => void window.__fakeBridge.release('get_health_summary', { ok: summary }),
          summaryRecord(),
        ),
    ],
    [
      'after the first refresh failed on a locked store',
      { get_settings: [{ fail: 'database is locked' }, { ok: settingsRecord() }] },
      'Could not refresh health data',
      (page) => emit(page, 'health://changed', null),
    ],
  ];

  it.each(cases)(
    '%s shows "Starting Quorvex…", never the calm text, until one does',
    async (_case, answers, toast, succeed) => {
      const { page, close } = await openPage({
        recordEmptyState: true,
        bridge: viewBridge({ list_issues: { ok: [] }, ...answers }),
      });
      await openIssues(page);
      const empty = page.locator('main .empty');
      await empty.filter({ hasText: 'Starting Quorvex…' }).waitFor();
      if (toast !== null) await page.locator('.toast', { hasText: toast }).waitFor();
      // The controls stay, so Refresh can try again.
      expect(await page.getByRole('button', { name: 'Refresh' }).count()).toBe(1);
      await settle(page);
      expect(await page.evaluate(() => window.__emptyStatesSeen)).not.toContain(CALM);
      await succeed(page);
      await empty.filter({ hasText: CALM }).waitFor();
      expect(await empty.textContent()).toBe(CALM);
      await close();
    },
  );
});

describe('the "Sort within" list', () => {
  const SORT = 'Sort issues within each group';
  /** Whether the list is open, and where the focus is: in the list, on the trigger or outside the menu. */
  const state = (page: Page) =>
    page.evaluate(() => {
      const menu = document.querySelector('.sort-dropdown')!;
      const focused = document.activeElement;
      const where = focused?.closest('.sort-menu') ? 'list' : focused?.closest('.sort-trigger') ? 'trigger' : 'outside';
      return { open: menu.querySelector('.sort-menu') !== null, focus: menu.contains(focused) ? where : 'outside' };
    });

  it.each([
    ['Tab moves the focus on from the list', ['Tab'], { open: false, focus: 'outside' }],
    ['Shift+Tab takes the focus back to the trigger', ['Shift+Tab'], { open: true, focus: 'trigger' }],
    ['Escape on the trigger', ['Shift+Tab', 'Escape'], { open: false, focus: 'trigger' }],
    ['Escape in the list', ['ArrowDown', 'Escape'], { open: false, focus: 'trigger' }],
    ['Tab from the trigger', ['Shift+Tab', 'Tab'], { open: false, focus: 'outside' }],
  ])('opened with Enter, then %s', async (_case, keys, expected) => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openIssues(page);
    await page.getByRole('button', { name: SORT }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('listbox', { name: SORT }).waitFor();
    expect(await state(page)).toEqual({ open: true, focus: 'list' });
    for (const key of keys) await page.keyboard.press(key);
    expect(await state(page)).toEqual(expected);
    // Nothing was chosen on the way.
    expect(await page.locator('.sort-trigger-label').textContent()).toBe('Newest first');
    await close();
  });

  it('still closes on a press outside and chooses with a click', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await openIssues(page);
    await page.getByRole('button', { name: SORT }).click();
    await page.getByRole('heading', { name: 'Issues', level: 1 }).click();
    expect(await state(page)).toEqual({ open: false, focus: 'outside' });
    await page.getByRole('button', { name: SORT }).click();
    await page.getByRole('option', { name: 'Oldest first' }).click();
    expect(await state(page)).toEqual({ open: false, focus: 'trigger' });
    expect(await page.locator('.sort-trigger-label').textContent()).toBe('Oldest first');
    await close();
  });
});

describe('a health refresh on the issues view', () => {
  const changedOne = appLogIssues.map((issue) => (issue.id === 'app-2' ? { ...issue, occurrence_count: 7 } : issue));

  it.each([
    ['brings the same issues: no row is drawn anew', appLogIssues, 0],
    ['changes one issue: only its row is drawn anew', changedOne, 1],
  ])('that %s', async (_case, refreshed, redrawn) => {
    const { page, close } = await openPage({
      countRowRenders: true,
      bridge: viewBridge({
        list_issues: [{ ok: appLogIssues }, { ok: refreshed }],
        // A new scan time, so the page itself does draw again.
        get_health_summary: [
          { ok: summaryRecord() },
          { ok: summaryRecord({ last_scan: '2026-03-10T15:30:15+00:00' }) },
        ],
      }),
    });
    await waitForCalls(page, 'group_summaries');
    await openIssues(page);
    await settle(page);
    expect(await page.evaluate(() => window.__rowRenders)).toBe(appLogIssues.length);
    await page.evaluate(() => {
      window.__rowRenders = 0;
    });
    await emit(page, 'health://changed', null);
    await waitForCalls(page, 'group_summaries', 2);
    await settle(page);
    expect(await page.evaluate(() => window.__rowRenders)).toBe(redrawn);
    expect(
      await page.locator('.issue-row', { hasText: 'App lost its connection' }).locator('.count-badge').textContent(),
    ).toBe(String(redrawn === 0 ? appLogIssues[1]!.occurrence_count : 7));
    await close();
  });
});

describe('issues view with 1,500 issues in 300 groups', () => {
  const bulk = () => openPage({ bridge: viewBridge({ list_issues: { ok: manyIssues(1500, 300) } }) });
  const lastRowTitle = (page: Page) =>
    page.evaluate(() => [...document.querySelectorAll('.issue-row h3')].at(-1)?.textContent ?? '');
  // The first screens of rows come first; the rest follow within moments.
  const rowsDrawn = (page: Page) => page.evaluate(() => document.querySelectorAll('.issue-row').length);

  it('keeps every row in the document, and find-in-page reaches the last into the accessibility tree', async () => {
    const { page, close } = await bulk();
    await openIssues(page);
    await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
    expect(await page.locator('.issue-group').count()).toBe(300);
    const last = await lastRowTitle(page);
    expect(last).toMatch(/^Service \d+ worker failed, case \d+$/);

    // The browser's own search, as the user's find-in-page.
    const found = await page.evaluate((text) => {
      const search = window as unknown as { find(text: string, caseSensitive: boolean): boolean };
      const hit = search.find(text, true);
      const row = window.getSelection()?.anchorNode?.parentElement?.closest('.issue-row');
      // Where the find bar would take the user.
      row?.scrollIntoView();
      return { hit, inLastRow: row === [...document.querySelectorAll('.issue-row')].at(-1) };
    }, last);
    expect(found).toEqual({ hit: true, inLastRow: true });

    // Debian's Chromium leaves rows far out of view out of its accessibility
    // tree until they come near (the program's engine keeps all of them);
    // the row the search reached is there.
    const session = await page.context().newCDPSession(page);
    const { nodes } = (await session.send('Accessibility.getFullAXTree')) as {
      nodes: Array<{ role?: { value?: unknown }; name?: { value?: unknown } }>;
    };
    expect(nodes.some((node) => node.role?.value === 'button' && String(node.name?.value).includes(last))).toBe(true);
    await close();
  }, 120_000);

  // A form control coming into the document sends the program's engine
  // through every element of it, looking for new fields; the list's slices
  // bring rows and sections in long after the first drawing, and so bring in
  // none: their buttons are buttons to the keyboard and the accessibility
  // tree only.
  const rowsShown = (page: Page) =>
    page.evaluate(() => {
      const counts = [...document.querySelectorAll('.bucket:not(.is-collapsed) .bucket-count')];
      const shown = counts.reduce((sum, count) => sum + Number(count.textContent), 0);
      return counts.length === 0 ? 1500 : shown;
    });
  it.each(['Service', 'Severity'])(
    'grouped by %s, has no form control among its rows and sections',
    async (mode) => {
      const { page, close } = await bulk();
      await openIssues(page);
      if (mode !== 'Service') await page.getByRole('radio', { name: mode }).click();
      await expect.poll(async () => (await rowsDrawn(page)) === (await rowsShown(page)), fillTimeout).toBe(true);
      const control = await page.evaluate(
        () =>
          document.querySelector(
            ':is(.issue-groups, .issue-buckets) :is(button, input, select, textarea, fieldset, output, object, form)',
          )?.outerHTML ?? null,
      );
      expect(control).toBeNull();
      await close();
    },
    120_000,
  );

  // Either way the change draws a few screens of rows in the first frame, the rest after.
  const changes: Array<[string, () => void]> = [
    [
      'a click',
      () =>
        [...document.querySelectorAll<HTMLElement>('[role="radio"]')]
          .find((radio) => radio.textContent === 'Latest')!
          .click(),
    ],
    [
      'the arrow key',
      () => {
        const pill = document.querySelector<HTMLElement>('[role="radio"][aria-checked="true"]')!;
        pill.focus();
        pill.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
      },
    ],
  ];

  it.each(changes)(
    'shows each row once through a change of grouping by %s, and keeps no row of the grouping it left',
    async (_case, change) => {
      const { page, close } = await openPage({
        countRowRenders: true,
        bridge: viewBridge({ list_issues: { ok: manyIssues(1500, 300) } }),
      });
      await openIssues(page);
      await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
      const distinctRows = () =>
        page.evaluate(
          () =>
            new Set([...document.querySelectorAll('.issue-row')].map((row) => row.getAttribute('data-issue-id'))).size,
        );
      // Read once React has drawn the click, before the browser paints it.
      const firstFrame = await page.evaluate(async (source) => {
        (new Function(`(${source})()`) as () => void)();
        await new Promise<void>((done) => queueMicrotask(done));
        const ids = [...document.querySelectorAll('.issue-row')].map((row) => row.getAttribute('data-issue-id'));
        return {
          groups: document.querySelectorAll('.issue-group').length,
          rows: ids.length,
          distinct: new Set(ids).size,
        };
      }, change.toString());
      expect(firstFrame.groups).toBe(0);
      expect(firstFrame.rows).toBeGreaterThan(0);
      expect(firstFrame.rows).toBeLessThan(1500);
      expect(firstFrame.distinct).toBe(firstFrame.rows);

      await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
      await settle(page);
      expect(await distinctRows()).toBe(1500);
      expect(await page.evaluate(() => window.__rowsKept)).toBe(1500);
      await close();
    },
    120_000,
  );

  it('shows every row of a grouping taken back before the one left for it has every row', async () => {
    const { page, close } = await bulk();
    await openIssues(page);
    await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
    await page.getByRole('radio', { name: 'Service' }).focus();
    // Away and straight back, while the first arrangement is still kept to be dropped.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    await page.locator('.issue-groups').waitFor();
    await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
    await settle(page);
    expect(await rowsDrawn(page)).toBe(1500);
    expect(await page.locator('.list-slot > .list-layer').count()).toBe(1);
    await close();
  }, 120_000);

  // Walks from Service, each change drawn before the next and none given the
  // time to draw its rest: the last comes back to a grouping whose layer is gone.
  it.each([
    ['the arrow key', ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight']],
    ['the arrow key, back and forth', ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowLeft']],
    ['a click', ['Latest', 'Severity', 'Gemini', 'Service']],
  ])(
    'draws a few screens of rows for Service shown again by %s after a quick walk',
    async (_case, steps) => {
      const { page, close } = await bulk();
      await openIssues(page);
      await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
      // Read once React has drawn the last step, before the browser paints it.
      const lastFirstFrame = await page.evaluate(async (steps) => {
        for (const step of steps) {
          const pill = document.querySelector<HTMLElement>('[role="radio"][aria-checked="true"]')!;
          if (step.startsWith('Arrow')) {
            pill.dispatchEvent(new KeyboardEvent('keydown', { key: step, bubbles: true, cancelable: true }));
          } else {
            [...document.querySelectorAll<HTMLElement>('[role="radio"]')]
              .find((radio) => radio.textContent === step)!
              .click();
          }
          await new Promise<void>((done) => queueMicrotask(done));
        }
        return {
          chosen: document.querySelector('[role="radio"][aria-checked="true"]')?.textContent,
          groups: document.querySelectorAll('.issue-group').length,
          rows: document.querySelectorAll('.issue-row').length,
        };
      }, steps);
      expect(lastFirstFrame.chosen).toBe('Service');
      expect(lastFirstFrame.groups).toBeGreaterThan(0);
      expect(lastFirstFrame.rows).toBeGreaterThan(0);
      expect(lastFirstFrame.rows).toBeLessThan(1500);

      await expect.poll(() => rowsDrawn(page), fillTimeout).toBe(1500);
      await settle(page);
      expect(await page.locator('.issue-group').count()).toBe(300);
      expect(await page.locator('.list-slot > .list-layer').count()).toBe(1);
      await close();
    },
    120_000,
  );

  it('keeps the keyboard flows of both selectors and the focus through each new arrangement', async () => {
    const { page, close } = await bulk();
    await openIssues(page);
    await page.getByRole('radio', { name: 'Service' }).focus();
    const arrangements = [
      ['ArrowRight', 'Latest', '.issue-buckets'],
      ['ArrowRight', 'Severity', '.issue-buckets'],
      ['ArrowRight', 'Gemini', '.issue-buckets'],
      ['ArrowRight', 'Service', '.issue-groups'],
      ['ArrowLeft', 'Gemini', '.issue-buckets'],
    ] as const;
    for (const [key, mode, container] of arrangements) {
      await page.keyboard.press(key);
      await page.locator(container).waitFor();
      expect(await page.getByRole('radio', { name: mode }).getAttribute('aria-checked')).toBe('true');
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(mode);
      const shown = () =>
        page.evaluate(() =>
          document.querySelector('.issue-buckets') === null
            ? document.querySelectorAll('.issue-row').length
            : [...document.querySelectorAll('.bucket-count')].reduce(
                (sum, count) => sum + Number(count.textContent),
                0,
              ),
        );
      await expect.poll(shown, fillTimeout).toBe(1500);
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(mode);
    }
    expect(await page.locator('.bucket-label').allTextContents()).toEqual([
      'Action required',
      'Needs review',
      'Non-issue',
    ]);

    // Tab leaves the radio group for the sort menu, which works from the keyboard alone.
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Sort issues within each group',
    );
    await page.keyboard.press('Enter');
    await page.getByRole('listbox', { name: 'Sort issues within each group' }).waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    expect(await page.locator('.sort-trigger-label').textContent()).toBe('Oldest first');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Sort issues within each group',
    );

    // A bucket head far down is reached and toggled from the keyboard.
    const head = page.locator('.bucket').filter({ hasText: 'Needs review' }).locator('.bucket-head');
    await head.focus();
    await page.keyboard.press('Enter');
    expect(await head.getAttribute('aria-expanded')).toBe('false');
    expect(await page.evaluate(() => document.activeElement?.classList.contains('bucket-head'))).toBe(true);
    await close();
  }, 120_000);
});

describe('issues view with 10,000 issues in 500 groups', () => {
  const total = 10_000;
  const rowsDrawn = (page: Page) => page.evaluate(() => document.querySelectorAll('.issue-row').length);
  const domNodes = async (page: Page) => {
    const session = await page.context().newCDPSession(page);
    await session.send('HeapProfiler.collectGarbage');
    const { nodes } = (await session.send('Memory.getDOMCounters')) as { nodes: number };
    await session.detach();
    return nodes;
  };

  it('puts the rows in by slices that let a click through, and Home takes every one of them down', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ list_issues: { ok: manyIssues(total, 500) } }) });
    await page.locator('.hero').waitFor();
    const onHome = await domNodes(page);
    // Each count of rows the document held at the end of a task, from the click on.
    await page.evaluate(() => {
      const counts: number[] = [];
      (window as unknown as { __rowCounts: number[] }).__rowCounts = counts;
      new MutationObserver(() => {
        const rows = document.querySelectorAll('.issue-row').length;
        if (counts.at(-1) !== rows) counts.push(rows);
      }).observe(document.body, { childList: true, subtree: true });
    });
    await openIssues(page);
    await page.waitForFunction((all) => {
      const rows = document.querySelectorAll('.issue-row').length;
      return rows > 200 && rows < all;
    }, total);
    // A click while rows are still going in is answered before the rest are in.
    const duringFill = await page.evaluate(async (all) => {
      [...document.querySelectorAll<HTMLElement>('[role="radio"]')]
        .find((radio) => radio.textContent === 'Latest')!
        .click();
      await new Promise<void>((done) => queueMicrotask(done));
      return {
        chosen: document.querySelector('[role="radio"][aria-checked="true"]')?.textContent,
        buckets: document.querySelector('.issue-buckets') !== null,
        rowsLeft: all - document.querySelectorAll('.issue-row').length,
      };
    }, total);
    expect(duringFill).toMatchObject({ chosen: 'Latest', buckets: true });
    expect(duringFill.rowsLeft).toBeGreaterThan(0);
    // Every bucket of Latest is open.
    await expect.poll(() => rowsDrawn(page), { timeout: 60_000 }).toBe(total);
    const counts = await page.evaluate(() => (window as unknown as { __rowCounts: number[] }).__rowCounts);
    // Many steps between the first screens and the whole list, none of them the whole list at once.
    const growing = counts.filter((rows, at) => at > 0 && rows > counts[at - 1]!);
    expect(growing.length).toBeGreaterThan(10);
    expect(
      new Set(
        await page.evaluate(() =>
          [...document.querySelectorAll('.issue-row')].map((row) => row.getAttribute('data-issue-id')),
        ),
      ).size,
    ).toBe(total);

    // A DOM query: the role locators would name every row's buttons first.
    await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('nav button')]
        .find((button) => button.textContent === 'Home')!
        .click(),
    );
    await page.locator('.hero').waitFor();
    await settle(page);
    expect(await rowsDrawn(page)).toBe(0);
    // Nothing holds the rows' elements once the list is gone: neither React's tree nor the page's own. They
    // are taken down a slice per task after the click.
    await expect.poll(() => domNodes(page), { timeout: 60_000 }).toBeLessThan(onHome + 2000);
    await close();
  }, 180_000);

  it('leaves the list out of sight at once, and a return before it is taken down draws every row once', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ list_issues: { ok: manyIssues(total, 500) } }) });
    await page.locator('.hero').waitFor();
    const onHome = await domNodes(page);
    await openIssues(page);
    await expect.poll(() => rowsDrawn(page), { timeout: 60_000 }).toBe(total);
    const left = await page.evaluate(async () => {
      // A DOM query, as above.
      const go = (label: string) =>
        [...document.querySelectorAll<HTMLElement>('nav button')]
          .find((button) => button.textContent === label)!
          .click();
      go('Home');
      await new Promise<void>((done) => queueMicrotask(done));
      const seen = {
        home: document.querySelector('.hero') !== null,
        rows: document.querySelectorAll('.issue-row').length,
        listsLeft: 0,
      };
      // Back before the list left has had the tasks to take its rows down:
      // it is still there beside Home, so the return meets it.
      await new Promise<void>((done) => setTimeout(done, 0));
      seen.listsLeft = document.querySelectorAll('.main > .panel[hidden]').length;
      go('Issues');
      return seen;
    });
    expect(left).toEqual({ home: true, rows: 0, listsLeft: 1 });
    await expect.poll(() => rowsDrawn(page), { timeout: 60_000 }).toBe(total);
    const ids = await page.evaluate(() =>
      [...document.querySelectorAll('.issue-row')].map((row) => row.getAttribute('data-issue-id')),
    );
    expect(new Set(ids).size).toBe(total);
    // The list left is gone, its heading too: one Issues view in the main area.
    await expect.poll(() => page.locator('.main > .panel').count(), { timeout: 60_000 }).toBe(1);
    await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('nav button')]
        .find((button) => button.textContent === 'Home')!
        .click(),
    );
    await page.locator('.hero').waitFor();
    await expect.poll(() => domNodes(page), { timeout: 60_000 }).toBeLessThan(onHome + 2000);
    await close();
  }, 180_000);
});
