// Text without a break opportunity (paths, hashes, URLs, model ids, labels)
// in every field a view shows: no view may scroll sideways, and nothing may
// stand out of the main area, at the window's usual and its smallest size.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Issue } from '../src/types';
import { nav, openPage, useBrowser } from './harness';
import {
  geminiReply,
  idleActivity,
  issueRecord,
  settingsRecord,
  stamp,
  summaryRecord,
  viewBridge,
} from './view-fixtures';

useBrowser();

const HEX = '0123456789abcdef'.repeat(4);

const HOSTILE_TEXTS = {
  containerPath: `/var/lib/docker/containers/${HEX}/${HEX}-json.log`,
  hash: `sha256:${HEX}${HEX}`,
  url: `https://${'a-very-long-subdomain-name-'.repeat(5)}example.org/${'segment/'.repeat(12)}?token=${HEX}`,
  modelId: `models/gemini-${'experimental-preview-'.repeat(5)}0001`,
  label: `Service_${'NameWithoutAnyBreakOpportunity'.repeat(5)}`,
  chip: `performance-and-stability-${'subcategory-'.repeat(8)}`,
};
const texts = Object.values(HOSTILE_TEXTS);

function hostileIssue(text: string, i: number): Issue {
  const path = i === 0 ? HOSTILE_TEXTS.containerPath : `/home/dana/${text}/${text}.log`;
  return issueRecord({
    id: `hostile-${i}`,
    title: `Failure in ${text}`,
    summary: `A generic failure was logged in ${path}; the log names ${text}.`,
    category: HOSTILE_TEXTS.chip,
    severity: (['critical', 'warning', 'info'] as const)[i % 3],
    source: `filelog:${path}`,
    evidence: `Path: ${path}\nLogTime: ${stamp(600_000)}\nERROR ${text} ${HOSTILE_TEXTS.hash}`,
    recommendations: [`Look at ${text}.`, `Open ${HOSTILE_TEXTS.url}`],
    triage_status: 'keep',
    triage_summary: `Worth a look: ${text}`,
    triage_detail: `## ${text}\n\n- ${text}\n\n\`${HOSTILE_TEXTS.hash}\``,
    triaged_at: stamp(1_200_000),
    triage_cost_usd: 0.0012,
  });
}

function hostileShell() {
  const issues = texts.map(hostileIssue);
  const settings = settingsRecord({
    gemini_api_key: '•'.repeat(16),
    gemini_key_verified: true,
    gemini_auto_triage: true,
    gemini_model: HOSTILE_TEXTS.modelId,
    file_log_paths: texts.map((text) => `/home/dana/${text}`),
    excluded_log_paths: [HOSTILE_TEXTS.containerPath],
    ignored_group_keys: [`log:${HOSTILE_TEXTS.containerPath}`],
    ignored_log_paths: [HOSTILE_TEXTS.hash],
    event_channels: [HOSTILE_TEXTS.label],
    latency_targets: [{ url: HOSTILE_TEXTS.url, label: HOSTILE_TEXTS.label }],
  });
  const reply = geminiReply(`## ${HOSTILE_TEXTS.label}\n\n${texts.join('\n\n')}`, HOSTILE_TEXTS.modelId);
  return viewBridge({
    get_platform: { ok: 'windows' },
    get_health_summary: {
      ok: summaryRecord({
        status_line: `Something is off in ${HOSTILE_TEXTS.containerPath}`,
        metrics: {
          ...summaryRecord().metrics,
          top_cpu_process: HOSTILE_TEXTS.label,
          top_memory_process: HOSTILE_TEXTS.hash,
          latency: [
            { url: HOSTILE_TEXTS.url, label: HOSTILE_TEXTS.label, ok: false, rtt_ms: null, error: HOSTILE_TEXTS.url },
          ],
        },
      }),
    },
    list_issues: { ok: issues },
    get_issue: { ok: issues[0]! },
    get_settings: { ok: settings },
    gemini_system_eval: { ok: reply },
    gemini_issue_lookup: { ok: reply },
    list_gemini_models: {
      ok: texts.map((text) => ({ id: `${HOSTILE_TEXTS.modelId}-${text}`, display_name: text, description: text })),
    },
    discover_log_locations: {
      ok: texts.map((text) => ({
        path: `/home/dana/${text}`,
        display_path: `~/${text}`,
        label: text,
        kind: 'folder',
        log_file_count: 3,
        already_watched: false,
        excluded: false,
      })),
    },
    gemini_activity: { ok: idleActivity({ running: true, current_issue_title: issues[1]!.title, key_verified: true }) },
    gemini_queue: { ok: { pending: issues.slice(0, 3), recent: issues.slice(3) } },
    group_summaries: {
      ok: issues.map((issue, i) => ({
        group_key: `log:${issue.source
          .slice('filelog:'.length)
          .replace(/\/[^/]*$/, '')
          .toLowerCase()}`,
        label: texts[i]!,
        summary: `Summary of ${texts[i]!}`,
        generated_at: stamp(3_600_000),
        cost_usd: null,
      })),
    },
    get_logs: {
      ok: texts.map((text, i) => ({
        id: i + 1,
        ts: stamp(60_000 - i * 1000),
        level: ['ERROR', 'WARN', 'INFO'][i % 3],
        target: `quorvex_lib::${text}`,
        message: text,
        fields: JSON.stringify({ path: HOSTILE_TEXTS.containerPath }),
      })),
    },
  });
}

/** What sticks out sideways: the page, the main area, or an element past the main area's edges. */
async function sidewaysOverflow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) found.push(`page ${root.scrollWidth} > ${root.clientWidth}`);
    const main = document.querySelector('main')!;
    if (main.scrollWidth > main.clientWidth) found.push(`main ${main.scrollWidth} > ${main.clientWidth}`);
    // Measure from the unscrolled place: a click may have scrolled the area sideways.
    main.scrollLeft = 0;
    window.scrollTo(0, window.scrollY);
    const edge = main.getBoundingClientRect();
    const name = (element: Element) => `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
    // What a box clips or scrolls stays inside it; the box itself is checked.
    const insideClippingBox = (element: Element) => {
      for (let box = element.parentElement; box !== null && box !== main; box = box.parentElement) {
        if (getComputedStyle(box).overflowX !== 'visible') return true;
      }
      return false;
    };
    for (const element of main.querySelectorAll('*')) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || insideClippingBox(element)) continue;
      if (box.right > edge.right + 0.5 || box.left < edge.left - 0.5)
        found.push(`${name(element)} ${box.left}..${box.right}`);
      if (
        ['auto', 'scroll'].includes(getComputedStyle(element).overflowX) &&
        element.scrollWidth > element.clientWidth + 1
      ) {
        found.push(`${name(element)} scrolls sideways`);
      }
    }
    return found;
  });
}

async function expectNoSidewaysOverflow(page: Page, where: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(500); // the views rise into place
  expect(await sidewaysOverflow(page), where).toEqual([]);
}

describe('views with text that has no break opportunity', () => {
  it.each([
    [1080, 720],
    [880, 600],
  ])(
    'at %i×%i none scrolls sideways',
    async (width, height) => {
      const { page, close } = await openPage({ width, height, bridge: hostileShell() });
      await page.getByRole('button', { name: 'Ask Gemini' }).click();
      await page.locator('.gemini-result').waitFor();
      await expectNoSidewaysOverflow(page, 'home');

      await nav(page, 'Issues');
      await page.locator('.issue-row').first().waitFor();
      await expectNoSidewaysOverflow(page, 'issues');

      await page.locator('.issue-row').first().click();
      await page.locator('.detail-card').waitFor();
      await page.locator('details.tech summary').click();
      await expectNoSidewaysOverflow(page, 'issue page');

      await nav(page, 'Timeline');
      await page.locator('.timeline-chart .bar').first().waitFor();
      await expectNoSidewaysOverflow(page, 'timeline');

      await nav(page, 'Logs');
      await page.locator('.log-row').first().waitFor();
      await expectNoSidewaysOverflow(page, 'logs');

      await nav(page, 'Gemini queue');
      await page.locator('.issue-row-static').first().waitFor();
      await expectNoSidewaysOverflow(page, 'Gemini queue');

      await nav(page, 'Settings');
      await page.getByRole('button', { name: 'Discover locations…' }).click();
      await page.locator('.discover-row').first().waitFor();
      await expectNoSidewaysOverflow(page, 'settings');
      await close();
    },
    180_000,
  );
});
