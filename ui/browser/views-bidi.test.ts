// A file whose name holds a right-to-left override must not pose as another
// name anywhere the page shows it: what the eye reads, left to right, is the
// name in its stored order with the override's mark, while the text itself
// (what copy and search see) stays exactly what the machine wrote.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';
import { markDirectionalControls } from '../src/bidi';
import { nav, openPage, useBrowser } from './harness';
import {
  appLogIssues,
  HEBREW_LABEL,
  issueRecord,
  logEntry,
  settingsRecord,
  stamp,
  summaryWithLatencyLabel,
  viewBridge,
} from './view-fixtures';

useBrowser();

const outDir = resolve(import.meta.dirname, '..', 'test-output', 'screenshots');

const NAME = 'invoice\u202Egpj.exe';
const PATH = `/home/dana/Downloads/${NAME}`;

const spoofed = issueRecord({
  id: 'spoof-1',
  title: `Possible issue in Downloads · ${NAME}`,
  summary: `A concerning log line appeared in /home/dana/Downloads/${NAME}. Needs a quick review.`,
  severity: 'critical',
  source: `filelog:${PATH}`,
  evidence: `Path: ${PATH}\nLocation: Downloads\nLogTime: ${stamp(120_000)}\n\nERROR opened ${NAME}`,
});

function bidiBridge() {
  return viewBridge({
    list_issues: { ok: [spoofed, ...appLogIssues] },
    get_issue: { ok: spoofed },
    get_settings: {
      ok: settingsRecord({ file_log_paths: [PATH, '/var/log'], ignored_log_paths: [PATH], excluded_log_paths: [PATH] }),
    },
    get_logs: {
      ok: [
        {
          id: 1,
          ts: stamp(5000),
          level: 'WARN',
          target: 'quorvex_lib::collectors::filelog',
          message: `read failed for ${NAME}`,
          fields: `{"path":"${PATH}"}`,
        },
      ],
    },
  });
}

/**
 * The element's text as drawn, left to right and line by line: each character
 * at the place the engine put it, and each directional-control box as the
 * mark it shows. White space (which a wrap swallows) and a control outside
 * such a box draw nothing and are left out.
 */
function drawnText(element: Element): string {
  const controls = /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/;
  const placed: { middle: number; left: number; text: string }[] = [];
  const place = (rect: DOMRect, text: string) =>
    placed.push({ middle: rect.top + rect.height / 2, left: rect.left, text });
  const walk = (node: Node) => {
    if (node instanceof Element && node.classList.contains('bidi-control')) {
      place(node.getBoundingClientRect(), `⟨${node.getAttribute('data-mark') ?? ''}⟩`);
      return;
    }
    if (node instanceof Text) {
      const range = document.createRange();
      for (let at = 0; at < node.data.length; at += 1) {
        const char = node.data[at]!;
        if (controls.test(char) || /\s/.test(char)) continue;
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        place(range.getBoundingClientRect(), char);
      }
      return;
    }
    node.childNodes.forEach(walk);
  };
  walk(element);
  // A box sits a little higher or lower than the letters beside it: items
  // whose middles lie within a few pixels share a line.
  placed.sort((a, b) => a.middle - b.middle);
  const lines: (typeof placed)[] = [];
  for (const item of placed) {
    const line = lines.at(-1);
    if (line !== undefined && item.middle - line[0]!.middle < 6) line.push(item);
    else lines.push([item]);
  }
  return lines
    .map((line) =>
      line
        .sort((a, b) => a.left - b.left)
        .map((item) => item.text)
        .join(''),
    )
    .join('');
}

async function expectReadsInOrder(target: Locator, original: string) {
  expect(await target.evaluate((element) => element.textContent)).toBe(original);
  expect(await target.evaluate(drawnText)).toBe(markDirectionalControls(original).replace(/\s/g, ''));
  // The mark really is drawn: the control's box is as wide as "⟨U+202E⟩".
  const width = await target
    .locator('.bidi-control')
    .first()
    .evaluate((box) => box.getBoundingClientRect().width);
  expect(width).toBeGreaterThan(30);
}

describe('directional controls in machine text', () => {
  it('the measure sees the override turn a raw name round', async () => {
    // Without the page's rule the engine draws the name as "invoice" + "exe.jpg";
    // the checks below would catch the page doing so.
    const { page, close } = await openPage({ bridge: bidiBridge() });
    await page.evaluate((name) => {
      const span = document.createElement('span');
      span.id = 'raw-name';
      span.textContent = name;
      document.body.append(span);
    }, NAME);
    expect(await page.locator('#raw-name').evaluate(drawnText)).toBe('invoiceexe.jpg');
    await close();
  });

  it('reads in stored order with the mark in the issue list, the issue page, the settings and the logs', async () => {
    const { page, close } = await openPage({ bridge: bidiBridge() });
    await nav(page, 'Issues');
    const row = page.locator('.issue-row-wrap').filter({ hasText: 'Possible issue in Downloads' });
    await row.waitFor();
    await expectReadsInOrder(row.locator('h3'), spoofed.title);
    await expectReadsInOrder(row.locator('.issue-file-label'), `Log file · ${NAME}`);
    expect(await row.locator('.issue-file-label').getAttribute('title')).toBe(markDirectionalControls(PATH));
    await expectReadsInOrder(row.locator('p'), spoofed.summary);

    await row.locator('.issue-row').click();
    const card = page.locator('.detail-card');
    await card.waitFor();
    await expectReadsInOrder(card.locator('h1'), spoofed.title);
    await expectReadsInOrder(card.locator('.mono-path'), PATH);
    await card.locator('.tech summary').click();
    expect(await card.locator('.tech pre').textContent()).toBe(spoofed.evidence);
    expect(await card.locator('.tech pre .bidi-control').count()).toBe(2);

    await nav(page, 'Settings');
    const lists = page.locator('.pref-list');
    await lists.first().waitFor();
    const rows = page.locator('.pref-list li > span').filter({ hasText: 'invoice' });
    // Watched, excluded and ignored: the same path, home shortened, in each of the three lists.
    expect(await rows.count()).toBe(3);
    for (let index = 0; index < 3; index += 1) await expectReadsInOrder(rows.nth(index), `~/Downloads/${NAME}`);

    await nav(page, 'Logs');
    const message = page.locator('.log-message');
    await message.waitFor();
    await expectReadsInOrder(message, `read failed for ${NAME} {"path":"${PATH}"}`);
    await close();
  });

  it('photographs the issue list, the issue page, the settings and the logs at 1080×720', async () => {
    mkdirSync(outDir, { recursive: true });
    const { page, close } = await openPage({ bridge: bidiBridge() });
    const shoot = async (name: string, centre: Locator) => {
      await centre.evaluate((element) => element.scrollIntoView({ block: 'center' }));
      await page.waitForTimeout(600); // let the entry animations settle
      await page.screenshot({ path: join(outDir, `bidi-${name}-1080.png`) });
    };
    await nav(page, 'Issues');
    const row = page.locator('.issue-row-wrap').filter({ hasText: 'Possible issue in Downloads' });
    await row.waitFor();
    await shoot('issues', row);
    await row.locator('.issue-row').click();
    await page.locator('.detail-card').waitFor();
    await page.locator('.tech summary').click();
    await shoot('detail', page.locator('.detail-card h1'));
    await nav(page, 'Settings');
    await shoot('settings', page.locator('.field', { hasText: 'Excluded locations' }));
    await nav(page, 'Logs');
    await shoot('logs', page.locator('.log-row'));
    await close();
  });
});

describe('machine text cut for width', () => {
  const ENGLISH = 'Primary backup server of the head office in the capital and in the north';
  const withTarget = (target: string) => [{ ...logEntry(1), target }];

  /** Whether the text's first and last letters (in stored order) are drawn inside the element's box. */
  const drawnEnds = (element: Element) => {
    const box = element.getBoundingClientRect();
    const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode() as Text;
    const range = document.createRange();
    const inside = (at: number) => {
      range.setStart(text, at);
      range.setEnd(text, at + 1);
      const letter = range.getBoundingClientRect();
      return letter.left >= box.left - 0.5 && letter.right <= box.right + 0.5;
    };
    return { first: inside(0), last: inside(text.data.length - 1) };
  };

  it.each([
    [
      'a right-to-left reachability label on Home',
      'Home',
      '.latency-metric .machine-text',
      { get_health_summary: { ok: summaryWithLatencyLabel(HEBREW_LABEL) } },
    ],
    [
      'a left-to-right reachability label on Home',
      'Home',
      '.latency-metric .machine-text',
      { get_health_summary: { ok: summaryWithLatencyLabel(ENGLISH) } },
    ],
    [
      'a right-to-left log target',
      'Logs',
      '.log-target',
      { get_logs: { ok: withTarget(`quorvex_lib::${HEBREW_LABEL}`) } },
    ],
    ['a left-to-right log target', 'Logs', '.log-target', { get_logs: { ok: withTarget(`quorvex_lib::${ENGLISH}`) } }],
  ])('%s at 880×600 is cut at its end', async (_case, view, selector, answers) => {
    const { page, close } = await openPage({ width: 880, height: 600, bridge: viewBridge(answers) });
    await nav(page, view);
    const cut = page.locator(selector).first();
    await cut.waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await cut.evaluate(drawnEnds)).toEqual({ first: true, last: false });
    await close();
  });
});
