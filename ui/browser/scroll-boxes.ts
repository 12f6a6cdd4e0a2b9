// The boxes of text that scroll, how to bring each into view, and how to
// reach one with Tab. The steps query the document themselves, so they run
// in the program's engine too, where playwright's role and text locators fail.
import type { Page } from 'playwright-core';
import type { FakeAnswer } from './fake-bridge';
import { clickFirst, clickText } from './page-steps';
import { MASKED_KEY, geminiReply, issueRecord, logEntries, settingsRecord } from './view-fixtures';

// Paragraphs for the replies, lines for the evidence: either way taller than its box.
const paragraphs = Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1} of a long text.`);
const longReply = paragraphs.join('\n\n');
const assessed = issueRecord({
  id: 'assessed-1',
  title: 'Disk nearly full',
  severity: 'warning',
  source: 'filelog:/var/log/syslog',
  evidence: `Path: /var/log/syslog\n${paragraphs.join('\n')}`,
  triage_status: 'keep',
  triage_detail: longReply,
});
const verified = settingsRecord({ gemini_api_key: MASKED_KEY, gemini_key_verified: true });

const openAssessedIssue = async (page: Page) => {
  await clickText(page, 'nav button', 'Issues');
  await clickFirst(page, '.issue-row');
};

export interface ScrollBox {
  name: string;
  answers: Record<string, FakeAnswer>;
  show: (page: Page) => Promise<void>;
  selector: string;
  role: 'region' | 'list';
  label: string;
}

export const scrollBoxes: ScrollBox[] = [
  {
    name: 'the Gemini reply on Home',
    answers: { get_settings: { ok: verified }, gemini_system_eval: { ok: geminiReply(longReply, 'gemini-3.5-flash') } },
    show: (page) => clickText(page, 'button', 'Ask Gemini'),
    selector: '.gemini-result',
    role: 'region',
    label: 'Gemini reply',
  },
  {
    name: 'the Gemini assessment on the issue page',
    answers: { list_issues: { ok: [assessed] }, get_issue: { ok: assessed } },
    show: openAssessedIssue,
    selector: '.gemini-result',
    role: 'region',
    label: 'Gemini assessment',
  },
  {
    name: 'the "Technical details" box on the issue page',
    answers: { list_issues: { ok: [assessed] }, get_issue: { ok: assessed } },
    show: async (page) => {
      await openAssessedIssue(page);
      await clickFirst(page, '.tech summary');
    },
    selector: '.tech pre',
    role: 'region',
    label: 'Technical details',
  },
  {
    name: 'the activity log',
    answers: { get_logs: { ok: logEntries(120) } },
    show: (page) => clickText(page, 'nav button', 'Logs'),
    selector: '.log-list',
    role: 'list',
    label: 'Activity log',
  },
];

/** Presses Tab from the first sidebar button until the focus is on `selector`; how many presses it took, or null. */
export async function tabTo(page: Page, selector: string): Promise<number | null> {
  await page.evaluate(() => document.querySelector<HTMLElement>('nav button')?.focus());
  for (let presses = 1; presses <= 40; presses += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((wanted) => document.activeElement?.matches(wanted) === true, selector)) return presses;
  }
  return null;
}
