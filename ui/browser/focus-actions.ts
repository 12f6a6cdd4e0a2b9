// Actions that take their own button away, pressed with Enter, and where the
// focus has to stand once they are done: in the view, never on the document.
// The steps query the document themselves, so they run in the program's
// engine too, where playwright's role and text locators fail.
import type { Page } from 'playwright-core';
import type { Issue } from '../src/types';
import type { FakeAnswer } from './fake-bridge';
import { clickFirst, clickText } from './page-steps';
import {
  MASKED_KEY,
  appLogIssues,
  discoveredLocation,
  geminiReply,
  settingsRecord,
  summaryRecord,
} from './view-fixtures';

const TIMEOUT = 15_000;

const APP_GROUP = 'log:/home/dana/.local/state/myapp/logs';
const [crash, lost, busy] = appLogIssues as [Issue, Issue, Issue];
const verified = settingsRecord({ gemini_api_key: MASKED_KEY, gemini_key_verified: true });
const reply = geminiReply(
  'Nothing here needs you today.\n\n- The disk is nearly full: clear the downloads.',
  'gemini-3.5-flash',
);
const assessed = { ...crash, triage_status: 'keep', triage_detail: 'Worth a look: the app lost a save.' };
const toolLogs = discoveredLocation({ path: '/opt/tool/logs', label: 'tool' });
// Enough watched locations that the card's first control stands out of sight above its last field.
const manyWatched = Array.from({ length: 16 }, (_, i) => `/srv/service-${i}/logs`);

/**
 * A control by its text, inside the group headed `group`, the row of issue
 * `row`, the settings list row showing `item`, or anywhere in the view; or
 * the first the selector `first` finds.
 */
export interface ControlPlace {
  group?: string;
  row?: string;
  item?: string;
  text?: string;
  first?: string;
}

/** What ends an action: its toast, the refresh of the issue list after it, what it takes away or brings. */
export interface ActionEnd {
  toast?: string;
  refresh?: boolean;
  gone?: string;
  shown?: string;
}

export interface FocusAction {
  name: string;
  answers: Record<string, FakeAnswer | FakeAnswer[]>;
  view: string;
  /** Steps in the view before the control is focused: an issue or a panel to open. */
  before?: (page: Page) => Promise<void>;
  control: ControlPlace;
  /**
   * The command the action waits on, held (answered `{ hold: true }`) until
   * the focus has been seen while it works and Enter pressed once more, then
   * answered with `answer`: the control must take no second press meanwhile.
   */
  working?: { command: string; answer: FakeAnswer; focus: string };
  end: ActionEnd;
  /**
   * Where the focus stands afterwards: the group's heading, the row's issue
   * id, the settings row's text or "view", and the element's name; " (busy)"
   * inside a panel at work, " (ring cut)" where its focus ring is not whole in sight.
   */
  focus: string;
}

const openIssue = (id: string) => async (page: Page) => {
  await clickFirst(page, `[data-issue-id="${id}"]`);
  await page.waitForFunction(() => document.querySelector('.detail-card') !== null, undefined, { timeout: TIMEOUT });
};

const focusGroup = (label: string) => async (page: Page) => {
  await clickText(page, '.issue-group-link', label);
  await page.waitForFunction(() => document.querySelector('.focus-bar') !== null, undefined, { timeout: TIMEOUT });
};

const groupByLatest = async (page: Page) => {
  await clickText(page, '.seg-pill', 'Latest');
  await page.waitForFunction(() => document.querySelector('.bucket') !== null, undefined, { timeout: TIMEOUT });
};

const openDiscovery = async (page: Page) => {
  await clickText(page, 'button', 'Discover locations…');
  await clickFirst(page, '.discover-panel input:not([disabled])');
  await page.waitForFunction(() => document.querySelector('.discover-panel .btn-primary:not([disabled])') !== null);
};

export const focusActions: FocusAction[] = [
  {
    name: 'Home\'s "Check now", once the check ends',
    answers: { run_scan_now: { ok: summaryRecord() } },
    view: 'Home',
    control: { text: 'Check now' },
    end: { toast: 'Check complete', refresh: true },
    focus: 'view: Check now',
  },
  {
    name: 'a group\'s "Mark seen": the next group\'s',
    answers: { mark_group_seen: { ok: 2 }, list_issues: [{ ok: appLogIssues }, { ok: [busy] }] },
    view: 'Issues',
    control: { group: 'app', text: 'Mark seen' },
    end: { toast: 'Marked 2 issues seen', refresh: true },
    focus: 'Live device checks: Mark seen',
  },
  {
    name: 'the last group\'s "Mark seen": the one before',
    answers: { mark_group_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [crash, lost] }] },
    view: 'Issues',
    control: { group: 'Live device checks', text: 'Mark seen' },
    end: { toast: 'Marked 1 issue seen', refresh: true },
    focus: 'app: Mark seen',
  },
  {
    name: '"Ignore section": the next group\'s',
    answers: {
      ignore_group: { ok: settingsRecord({ ignored_group_keys: [APP_GROUP] }) },
      list_issues: [{ ok: appLogIssues }, { ok: [busy] }],
    },
    view: 'Issues',
    control: { group: 'app', text: 'Ignore section' },
    end: { toast: 'Section ignored', refresh: true },
    focus: 'Live device checks: Ignore section',
  },
  {
    name: 'a row\'s "Mark seen": the next row\'s',
    answers: { mark_log_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [lost, busy] }] },
    view: 'Issues',
    control: { row: 'app-1', text: 'Mark seen' },
    end: { toast: 'Marked 1 issue seen', refresh: true },
    focus: 'app-2: Mark seen',
  },
  {
    name: 'the last row\'s "Mark seen": the one before',
    answers: { mark_log_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [crash, busy] }] },
    view: 'Issues',
    control: { row: 'app-2', text: 'Mark seen' },
    end: { toast: 'Marked 1 issue seen', refresh: true },
    focus: 'app-1: Mark seen',
  },
  {
    name: 'the only group\'s "Mark seen": the list\'s heading',
    answers: { mark_group_seen: { ok: 2 }, list_issues: [{ ok: [crash, lost] }, { ok: [] }] },
    view: 'Issues',
    control: { group: 'app', text: 'Mark seen' },
    end: { toast: 'Marked 2 issues seen', refresh: true },
    focus: 'view: Issues',
  },
  {
    name: '"All locations", whose bar goes: the list\'s heading',
    answers: {},
    view: 'Issues',
    before: focusGroup('app'),
    control: { text: 'All locations' },
    end: { gone: '.focus-bar' },
    focus: 'view: Issues',
  },
  {
    name: '"Show all", whose box goes: the list\'s heading',
    answers: { mark_group_seen: { ok: 2 }, list_issues: [{ ok: appLogIssues }, { ok: [busy] }, { ok: [busy] }] },
    view: 'Issues',
    before: async (page) => {
      await focusGroup('app')(page);
      await clickText(page, '.issue-group-actions [role="button"]', 'Mark seen');
      await page.waitForFunction(() => document.querySelector('.empty .btn') !== null, undefined, { timeout: TIMEOUT });
    },
    control: { text: 'Show all' },
    end: { gone: '.focus-bar' },
    focus: 'view: Issues',
  },
  {
    name: "a bucket's head, folded: itself, its ring whole",
    answers: {},
    view: 'Issues',
    before: groupByLatest,
    control: { first: '.bucket-head' },
    end: { shown: '.bucket.is-collapsed' },
    focus: 'view: bucket head, folded',
  },
  {
    name: '"← Back to issues" to a row in a bucket: the row, its ring whole',
    answers: { get_issue: { ok: lost } },
    view: 'Issues',
    before: async (page) => {
      await groupByLatest(page);
      await openIssue('app-2')(page);
    },
    control: { text: '← Back to issues' },
    end: { shown: '.bucket' },
    focus: 'app-2: the row',
  },
  {
    name: 'a watched location\'s "Remove": the next row\'s',
    answers: {},
    view: 'Settings',
    control: { item: '~/.local/state', text: 'Remove' },
    end: { toast: 'Settings saved' },
    focus: '/var/log: Remove',
  },
  {
    name: 'the last watched location\'s "Remove": the one before',
    answers: {},
    view: 'Settings',
    control: { item: '/var/log', text: 'Remove' },
    end: { toast: 'Settings saved' },
    focus: '~/.local/state: Remove',
  },
  {
    name: 'the only excluded location\'s "Remove": its field\'s first control',
    answers: {
      get_settings: { ok: settingsRecord({ excluded_log_paths: ['/opt/tool/logs'] }) },
      unexclude_log_path: { ok: settingsRecord() },
    },
    view: 'Settings',
    control: { item: '/opt/tool/logs', text: 'Remove' },
    end: { toast: 'Path removed from excludes' },
    focus: 'view: Exclude folder…',
  },
  {
    name: "an ignored section's \"Remove\": the next row's, an ignored log's",
    answers: {
      get_settings: { ok: settingsRecord({ ignored_group_keys: [APP_GROUP], ignored_log_paths: ['/var/log/syslog'] }) },
      unignore_group: { ok: settingsRecord({ ignored_log_paths: ['/var/log/syslog'] }) },
    },
    view: 'Settings',
    control: { item: 'Section · /home/dana/.local/state/myapp/logs', text: 'Remove' },
    end: { toast: 'Section un-ignored' },
    focus: '/var/log/syslog: Remove',
  },
  {
    name: 'the only ignored log\'s "Remove", whose field goes: the card\'s first control, brought into sight',
    answers: {
      get_settings: { ok: settingsRecord({ ignored_log_paths: ['/var/log/syslog'], file_log_paths: manyWatched }) },
      unignore_log_path: { ok: settingsRecord({ file_log_paths: manyWatched }) },
    },
    view: 'Settings',
    control: { item: '/var/log/syslog', text: 'Remove' },
    end: { toast: 'Log un-ignored' },
    focus: 'view: Add folder…',
  },
  {
    name: '"Remove key": the key field',
    answers: { get_settings: { ok: verified }, clear_gemini_key: { ok: settingsRecord() } },
    view: 'Settings',
    control: { text: 'Remove key' },
    end: { toast: 'Gemini key removed' },
    focus: 'view: API key',
  },
  {
    name: '"Test key", while it tests and after',
    answers: { get_settings: { ok: verified }, test_gemini_key: { hold: true } },
    view: 'Settings',
    control: { text: 'Test key' },
    working: { command: 'test_gemini_key', answer: { ok: verified }, focus: 'view: Testing… (busy)' },
    end: { toast: 'Gemini key verified' },
    focus: 'view: Test key',
  },
  {
    name: '"Discover locations…", while it runs and after',
    answers: { discover_log_locations: { hold: true } },
    view: 'Settings',
    control: { text: 'Discover locations…' },
    working: { command: 'discover_log_locations', answer: { ok: [toolLogs] }, focus: 'view: Discovering… (busy)' },
    end: { shown: '.discover-panel' },
    focus: 'view: Hide discovered',
  },
  {
    name: '"Add selected (1)", whose panel closes: the card\'s first control',
    answers: { discover_log_locations: { ok: [toolLogs] } },
    view: 'Settings',
    before: openDiscovery,
    control: { text: 'Add selected (1)' },
    end: { toast: 'Settings saved', gone: '.discover-panel' },
    focus: 'view: Add folder…',
  },
  {
    name: '"Refresh models", while it loads and after',
    answers: { get_settings: { ok: verified }, list_gemini_models: [{ ok: [] }, { hold: true }] },
    view: 'Settings',
    control: { text: 'Refresh models' },
    working: { command: 'list_gemini_models', answer: { ok: [] }, focus: 'view: Loading… (busy)' },
    end: { gone: '[aria-busy="true"]' },
    focus: 'view: Refresh models',
  },
  {
    name: 'Home\'s "Ask Gemini", while it waits, then the reply',
    answers: { get_settings: { ok: verified }, gemini_system_eval: { hold: true } },
    view: 'Home',
    control: { text: 'Ask Gemini' },
    working: { command: 'gemini_system_eval', answer: { ok: reply }, focus: 'view: Asking Gemini… (busy)' },
    end: { toast: 'Gemini evaluation ready' },
    focus: 'view: Gemini reply',
  },
  {
    name: 'Home\'s "Ask Gemini" that fails: itself',
    answers: { get_settings: { ok: verified }, gemini_system_eval: { hold: true } },
    view: 'Home',
    control: { text: 'Ask Gemini' },
    working: { command: 'gemini_system_eval', answer: { fail: 'quota' }, focus: 'view: Asking Gemini… (busy)' },
    end: { toast: 'Gemini evaluation failed' },
    focus: 'view: Ask Gemini',
  },
  {
    name: 'the issue page\'s "Ask Gemini", while it waits, then the reply',
    answers: { get_settings: { ok: verified }, get_issue: { ok: crash }, gemini_issue_lookup: { hold: true } },
    view: 'Issues',
    before: openIssue('app-1'),
    control: { text: 'Ask Gemini' },
    working: { command: 'gemini_issue_lookup', answer: { ok: reply }, focus: 'view: Asking Gemini… (busy)' },
    end: { toast: 'Gemini lookup ready' },
    focus: 'view: Gemini reply',
  },
  {
    name: 'the issue page\'s "Re-check", while it waits, then the reply',
    answers: {
      get_settings: { ok: verified },
      list_issues: { ok: [assessed, lost, busy] },
      get_issue: { ok: assessed },
      gemini_issue_lookup: { hold: true },
    },
    view: 'Issues',
    before: openIssue('app-1'),
    control: { text: 'Re-check' },
    working: { command: 'gemini_issue_lookup', answer: { ok: reply }, focus: 'view: Asking Gemini… (busy)' },
    end: { toast: 'Gemini lookup ready' },
    focus: 'view: Gemini reply',
  },
];

/** Where the focus stood while the action worked, where it stands afterwards, and how often the press called the action's command. */
export interface FollowedFocus {
  working?: string;
  end: string;
  calls?: number;
}

/** What a row expects of `pressAndFollowFocus`. */
export function expectedFocus(action: FocusAction): FollowedFocus {
  return action.working === undefined
    ? { end: action.focus }
    : { working: action.working.focus, end: action.focus, calls: 1 };
}

/** The place of the focus, in the words of `FocusAction.focus`. */
function focusPlace(): string {
  const element = document.activeElement as HTMLElement | null;
  if (element === null || element === document.body) return 'body';
  const row = element.closest('.issue-row-wrap')?.querySelector('[data-issue-id]')?.getAttribute('data-issue-id');
  const group = element.closest('.issue-group')?.querySelector('h2')?.textContent;
  const item = element.closest('.pref-list li')?.querySelector('span')?.textContent;
  const where = row ?? group ?? item ?? (element.closest('main') !== null ? 'view' : 'outside');
  const field = element instanceof HTMLInputElement ? element.labels?.[0]?.textContent : undefined;
  // A bucket's label and a row's text change with the clock: they are named by what they are.
  const name = element.matches('[data-issue-id]')
    ? 'the row'
    : element.matches('.bucket-head')
      ? `bucket head, ${element.getAttribute('aria-expanded') === 'true' ? 'open' : 'folded'}`
      : (element.getAttribute('aria-label') ?? field ?? element.textContent);
  // The ring drawn outside the element, inside every box that clips it and the main area's visible part.
  const style = getComputedStyle(element);
  const ring = style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = element.getBoundingClientRect();
  let whole = box.width > 0 && box.height > 0;
  for (let clip = element.parentElement; clip !== null && whole; clip = clip.parentElement) {
    const clipping = getComputedStyle(clip);
    const clips =
      clipping.overflowX !== 'visible' ||
      clipping.overflowY !== 'visible' ||
      clipping.contentVisibility === 'auto' ||
      /paint|strict|content/.test(clipping.contain);
    if (!clips) continue;
    const outer = clip.getBoundingClientRect();
    const left = outer.left + clip.clientLeft;
    const top = outer.top + clip.clientTop;
    whole =
      box.left - ring >= left - 0.5 &&
      box.top - ring >= top - 0.5 &&
      box.right + ring <= left + clip.clientWidth + 0.5 &&
      box.bottom + ring <= top + clip.clientHeight + 0.5;
  }
  const busy = element.closest('[aria-busy="true"]') !== null ? ' (busy)' : '';
  return `${where}: ${name}${busy}${whole ? '' : ' (ring cut)'}`;
}

/**
 * Two frames and a task, the answers that came and the drawing after them,
 * then the end of every rise under way: a row still rising stands out of
 * the box that clips it.
 */
const settled = (page: Page) =>
  page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50))));
    const rising = document
      .getAnimations()
      .filter((animation) => animation.effect?.getTiming().iterations !== Infinity);
    await Promise.all(rising.map((animation) => animation.finished.catch(() => undefined)));
  });

const callsOf = (page: Page, command: string) =>
  page.evaluate((cmd) => window.__fakeBridge.calls.filter((call) => call.cmd === cmd).length, command);

/**
 * Opens the action's view, focuses its control, presses Enter and waits for
 * the action (and the refresh after it); answers where the focus stands
 * meanwhile and then.
 */
export async function pressAndFollowFocus(page: Page, action: FocusAction): Promise<FollowedFocus> {
  await clickText(page, 'nav button', action.view);
  await action.before?.(page);
  // The view risen into its place: a control is scrolled to where it will stay.
  await settled(page);
  await page.waitForFunction(
    (place) => {
      const scopes =
        place.group !== undefined
          ? [...document.querySelectorAll('.issue-group')].filter(
              (group) => group.querySelector('h2')?.textContent === place.group,
            )
          : place.row !== undefined
            ? [...document.querySelectorAll('.issue-row-wrap')].filter(
                (row) => row.querySelector(`[data-issue-id="${place.row}"]`) !== null,
              )
            : place.item !== undefined
              ? [...document.querySelectorAll('.pref-list li')].filter(
                  (row) => row.querySelector('span')?.textContent === place.item,
                )
              : [document.querySelector('main')!];
      const button =
        place.first !== undefined
          ? document.querySelector<HTMLElement>(place.first)
          : scopes
              .flatMap((scope) => [...scope.querySelectorAll<HTMLElement>('button, [role="button"]')])
              .find((candidate) => candidate.textContent === place.text);
      button?.focus();
      return button != null && document.activeElement === button;
    },
    action.control,
    { timeout: TIMEOUT },
  );
  const listed = await callsOf(page, 'list_issues');
  const working = action.working;
  const asked = working === undefined ? 0 : await callsOf(page, working.command);
  await page.keyboard.press('Enter');
  const followed: FollowedFocus = { end: '' };
  if (working !== undefined) {
    await page.waitForFunction(
      ([cmd, before]) => window.__fakeBridge.calls.filter((call) => call.cmd === cmd).length > before,
      [working.command, asked] as const,
      { timeout: TIMEOUT },
    );
    await settled(page);
    followed.working = await page.evaluate(focusPlace);
    await page.keyboard.press('Enter');
    await settled(page);
    await page.evaluate(([cmd, answer]) => window.__fakeBridge.release(cmd, answer), [
      working.command,
      working.answer,
    ] as const);
  }
  const { toast, refresh, gone, shown } = action.end;
  await page.waitForFunction(
    ([end, calls]) =>
      (end.toast === undefined || document.querySelector('.toast')?.textContent === end.toast) &&
      (end.refresh !== true || window.__fakeBridge.calls.filter((call) => call.cmd === 'list_issues').length > calls) &&
      (end.gone === undefined || document.querySelector(end.gone) === null) &&
      (end.shown === undefined || document.querySelector(end.shown) !== null),
    [{ toast, refresh, gone, shown }, listed] as const,
    { timeout: TIMEOUT },
  );
  await settled(page);
  followed.end = await page.evaluate(focusPlace);
  if (working !== undefined) followed.calls = (await callsOf(page, working.command)) - asked;
  return followed;
}
