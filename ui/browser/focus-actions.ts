// Actions that take their own button away, pressed with Enter, and where the
// focus has to stand once they are done: in the view, never on the document.
// The steps query the document themselves, so they run in the program's
// engine too, where playwright's role and text locators fail.
import type { Page } from 'playwright-core';
import type { Issue } from '../src/types';
import type { FakeAnswer } from './fake-bridge';
import { clickText } from './page-steps';
import { appLogIssues, settingsRecord, summaryRecord } from './view-fixtures';

const APP_GROUP = 'log:/home/dana/.local/state/myapp/logs';
const [crash, lost, busy] = appLogIssues as [Issue, Issue, Issue];

/** A button by its text, inside the group headed `group`, the row of issue `row`, or anywhere in the view. */
export interface ControlPlace {
  group?: string;
  row?: string;
  text: string;
}

export interface FocusAction {
  name: string;
  answers: Record<string, FakeAnswer | FakeAnswer[]>;
  view: string;
  control: ControlPlace;
  /** The toast that ends the action. */
  toast: string;
  /** Where the focus stands afterwards: the group's heading, the row's issue id or "view", and the element's text. */
  focus: string;
}

export const focusActions: FocusAction[] = [
  {
    name: 'Home\'s "Check now", once the check ends',
    answers: { run_scan_now: { ok: summaryRecord() } },
    view: 'Home',
    control: { text: 'Check now' },
    toast: 'Check complete',
    focus: 'view: Check now',
  },
  {
    name: 'a group\'s "Mark seen": the next group\'s',
    answers: { mark_group_seen: { ok: 2 }, list_issues: [{ ok: appLogIssues }, { ok: [busy] }] },
    view: 'Issues',
    control: { group: 'app', text: 'Mark seen' },
    toast: 'Marked 2 issues seen',
    focus: 'Live device checks: Mark seen',
  },
  {
    name: 'the last group\'s "Mark seen": the one before',
    answers: { mark_group_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [crash, lost] }] },
    view: 'Issues',
    control: { group: 'Live device checks', text: 'Mark seen' },
    toast: 'Marked 1 issue seen',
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
    toast: 'Section ignored',
    focus: 'Live device checks: Ignore section',
  },
  {
    name: 'a row\'s "Mark seen": the next row\'s',
    answers: { mark_log_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [lost, busy] }] },
    view: 'Issues',
    control: { row: 'app-1', text: 'Mark seen' },
    toast: 'Marked 1 issue seen',
    focus: 'app-2: Mark seen',
  },
  {
    name: 'the last row\'s "Mark seen": the one before',
    answers: { mark_log_seen: { ok: 1 }, list_issues: [{ ok: appLogIssues }, { ok: [crash, busy] }] },
    view: 'Issues',
    control: { row: 'app-2', text: 'Mark seen' },
    toast: 'Marked 1 issue seen',
    focus: 'app-1: Mark seen',
  },
  {
    name: 'the only group\'s "Mark seen": the list\'s heading',
    answers: { mark_group_seen: { ok: 2 }, list_issues: [{ ok: [crash, lost] }, { ok: [] }] },
    view: 'Issues',
    control: { group: 'app', text: 'Mark seen' },
    toast: 'Marked 2 issues seen',
    focus: 'view: Issues',
  },
];

const TIMEOUT = 15_000;

/**
 * Opens the action's view, focuses its button, presses Enter and waits for
 * the action and the refresh after it; answers where the focus stands then.
 */
export async function pressAndFollowFocus(page: Page, action: FocusAction): Promise<string> {
  await clickText(page, 'nav button', action.view);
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
            : [document.querySelector('main')!];
      const button = scopes
        .flatMap((scope) => [...scope.querySelectorAll<HTMLElement>('button, [role="button"]')])
        .find((candidate) => candidate.textContent === place.text);
      button?.focus();
      return button !== undefined && document.activeElement === button;
    },
    action.control,
    { timeout: TIMEOUT },
  );
  const listed = await page.evaluate(
    () => window.__fakeBridge.calls.filter((call) => call.cmd === 'list_issues').length,
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    ([toast, calls]) =>
      document.querySelector('.toast')?.textContent === toast &&
      window.__fakeBridge.calls.filter((call) => call.cmd === 'list_issues').length > calls,
    [action.toast, listed] as const,
    { timeout: TIMEOUT },
  );
  // The refresh's answers, and the drawing after them.
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)))),
  );
  return page.evaluate(() => {
    const element = document.activeElement;
    if (element === null || element === document.body) return 'body';
    const row = element.closest('.issue-row-wrap')?.querySelector('[data-issue-id]')?.getAttribute('data-issue-id');
    const group = element.closest('.issue-group')?.querySelector('h2')?.textContent;
    const where = row ?? group ?? (element.closest('main') !== null ? 'view' : 'outside');
    return `${where}: ${element.textContent}`;
  });
}
