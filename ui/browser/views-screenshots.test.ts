// Every view photographed at the window's usual size with the demo data and
// at its minimum size with crowded data, for a person to look over. The
// pictures go to ui/test-output/screenshots, which git ignores.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import * as demo from '../src/demo';
import type { Issue } from '../src/types';
import { openPage, useBrowser } from './harness';
import {
  MASKED_KEY,
  idleActivity,
  issueRecord,
  longPathSettings,
  manyIssues,
  rightToLeftSummary,
  settingsRecord,
  stamp,
  timelineSeries,
  viewBridge,
} from './view-fixtures';

useBrowser();

const outDir = resolve(import.meta.dirname, '..', 'test-output', 'screenshots');
mkdirSync(outDir, { recursive: true });

const LONG = 'Extraordinarily long application name that keeps going well past any sensible width';

function crowdedIssues(): Issue[] {
  return Array.from({ length: 30 }, (_, i) =>
    issueRecord({
      id: `many-${i}`,
      title: `${i % 2 === 0 ? LONG : 'Short'} — failure number ${i} with a title that does not fit on one line at all`,
      summary:
        'A summary that also runs long so that the row has to wrap its text onto several lines in a narrow window.',
      severity: (['critical', 'warning', 'info'] as const)[i % 3],
      occurrence_count: 1000 + i,
      source: `filelog:/home/dana/.local/state/${LONG.replace(/ /g, '_')}/deeply/nested/folder/logs/service-${i % 4}-with-a-long-name.log`,
      evidence: `Path: /home/dana/.local/state/${LONG}/service.log\nLogTime: ${stamp(i * 600_000)}\n${'x'.repeat(300)}`,
      recommendations: [
        'Open System Monitor and check it.',
        'A step that is long enough to wrap over more than one line of the issue page.',
      ],
      triage_status: i % 5 === 0 ? 'keep' : 'pending',
      triage_detail: i % 5 === 0 ? `## Why\n\n${'averyveryverylongwordwithoutanybreak'.repeat(6)}` : null,
      triaged_at: i % 5 === 0 ? stamp(7_200_000) : null,
    }),
  );
}

const views = ['Home', 'Issues', 'Timeline', 'Logs', 'Gemini queue', 'Settings'] as const;

// One picture per screenful, down to the end of the view (at most six).
async function shoot(page: Page, name: string) {
  await page.waitForTimeout(600); // let the entry animations settle
  // The main area scrolls by itself in wide windows, the page in narrow ones.
  const scrollTo = (top: number) =>
    page.evaluate((y) => {
      document.querySelector('main')?.scrollTo(0, y);
      window.scrollTo(0, y);
    }, top);
  const { viewport, total } = await page.evaluate(() => {
    const main = document.querySelector('main');
    return {
      viewport: window.innerHeight,
      total: Math.max(document.documentElement.scrollHeight, main?.scrollHeight ?? 0),
    };
  });
  const screens = Math.min(6, Math.ceil(total / viewport));
  for (let screen = 0; screen < screens; screen += 1) {
    await scrollTo(screen * viewport);
    await page.screenshot({ path: join(outDir, `${name}-${screen + 1}.png`) });
  }
  await scrollTo(0);
  // Nothing may stick out sideways at this width.
  const overflow = await page.evaluate(
    () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
  );
  expect(overflow, `${name} overflows sideways`).toBeLessThanOrEqual(0);
}

async function visitAll(page: Page, suffix: string) {
  for (const view of views) {
    const button = page.locator('nav').getByRole('button', { name: view, exact: true });
    if ((await button.count()) === 0) continue;
    await button.click();
    await shoot(page, `${view.toLowerCase().replace(' ', '-')}-${suffix}`);
  }
  await page.locator('nav').getByRole('button', { name: 'Issues', exact: true }).click();
  await page.locator('.issue-row').first().click();
  await page.locator('.detail-card').waitFor();
  await shoot(page, `detail-${suffix}`);
}

describe('screenshots', () => {
  it('every view at 1080×720 with the demo data', async () => {
    const { page, close } = await openPage({ width: 1080, height: 720 });
    await page.getByText('Mostly fine — a few things to watch').waitFor();
    await visitAll(page, '1080');
    await close();
  });

  it('the activity log at 1080×720 with the demo entries', async () => {
    // The demo settings hide the Logs page, so the sample entries come through the fake bridge.
    const { page, close } = await openPage({ bridge: viewBridge({ get_logs: { ok: demo.sampleLogEntries() } }) });
    await page.locator('nav').getByRole('button', { name: 'Logs', exact: true }).click();
    await page.locator('.log-row').first().waitFor();
    await shoot(page, 'logs-1080');
    await close();
  });

  it.each([
    [1080, 720],
    [880, 600],
  ])(
    'the issues view at %i×%i with 1,500 issues in 300 groups',
    async (width, height) => {
      const { page, close } = await openPage({
        width,
        height,
        bridge: viewBridge({ list_issues: { ok: manyIssues(1500, 300) } }),
      });
      await page.locator('nav').getByRole('button', { name: 'Issues', exact: true }).click();
      await page.locator('.issue-row').first().waitFor();
      await shoot(page, `issues-1500-${width}`);
      await close();
    },
    120_000,
  );

  it('every view at 880×600 with many issues, long titles and long paths', async () => {
    const issues = crowdedIssues();
    const settings = settingsRecord({
      gemini_api_key: MASKED_KEY,
      gemini_key_verified: true,
      gemini_auto_triage: true,
      file_log_paths: [`/home/dana/.local/state/${LONG}/logs`, '/var/log'],
      excluded_log_paths: [`/opt/${LONG}/cache/logs/very/deep/path/that/goes/on`],
      ignored_group_keys: [`log:/home/dana/${LONG.toLowerCase()}`],
      latency_targets: [{ url: `https://${'sub.'.repeat(12)}example.org/health/check/endpoint`, label: LONG }],
    });
    const { page, close } = await openPage({
      width: 880,
      height: 600,
      bridge: viewBridge({
        list_issues: { ok: issues },
        get_settings: { ok: settings },
        get_issue: { ok: issues[0]! },
        gemini_activity: {
          ok: idleActivity({ running: true, current_issue_title: issues[1]!.title, key_verified: true }),
        },
        gemini_queue: { ok: { pending: issues.slice(0, 5), recent: issues.slice(5, 8) } },
        get_timeline: { ok: timelineSeries(300, 240_000) },
        get_logs: {
          ok: Array.from({ length: 40 }, (_, i) => ({
            id: i + 1,
            ts: stamp((40 - i) * 1000),
            level: ['ERROR', 'WARN', 'INFO', 'DEBUG'][i % 4],
            target: 'quorvex_lib::collectors::filelog::with::a::long::target',
            message: `${LONG} ${'/very/long/path/segment'.repeat(6)}`,
            fields: '{"path":"/home/dana/.local/state/app/logs/a-very-long-file-name.log"}',
          })),
        },
      }),
    });
    await page.locator('.status-badge').waitFor();
    await visitAll(page, '880');
    await close();
  }, 120_000); // seven views of crowded data, a picture per screenful: slow on a busy machine

  it('the issue page with a container folder path at 880×600', async () => {
    const hex = '0123456789abcdef'.repeat(4);
    const path = `/var/lib/docker/containers/${hex}/${hex}-json.log`;
    const issue = issueRecord({
      id: 'container-1',
      title: 'Errors in a container log',
      summary: `A generic failure was logged in ${path}.`,
      category: 'stability',
      source: `filelog:${path}`,
      evidence: `Path: ${path}\nLogTime: ${stamp(600_000)}\nERROR write failed`,
    });
    const { page, close } = await openPage({
      width: 880,
      height: 600,
      bridge: viewBridge({ list_issues: { ok: [issue] }, get_issue: { ok: issue } }),
    });
    await page.locator('nav').getByRole('button', { name: 'Issues', exact: true }).click();
    await page.locator('.issue-row').first().click();
    await page.locator('.detail-card').waitFor();
    await shoot(page, 'detail-container-880');
    await close();
  });

  it.each([
    [
      'Settings with 200-character paths beside their Remove buttons',
      'settings-long-paths-880',
      'Settings',
      '.pref-list',
      { get_platform: { ok: 'windows' }, get_settings: { ok: longPathSettings() } },
    ],
    [
      'Home with a right-to-left reachability label',
      'home-rtl-label-880',
      'Home',
      '.latency-metric',
      { get_health_summary: { ok: rightToLeftSummary() } },
    ],
  ])('%s at 880×600', async (_case, name, view, ready, answers) => {
    const { page, close } = await openPage({ width: 880, height: 600, bridge: viewBridge(answers) });
    await page.locator('nav').getByRole('button', { name: view, exact: true }).click();
    await page.locator(ready).first().waitFor();
    await shoot(page, name);
    await close();
  });

  it.each([2, 3])('the timeline with %i bars', async (bars) => {
    const { page, close } = await openPage({
      bridge: viewBridge({ get_timeline: { ok: timelineSeries(bars, 3_600_000) } }),
    });
    await page.locator('nav').getByRole('button', { name: 'Timeline', exact: true }).click();
    await page.locator('.timeline-chart .bar').first().waitFor();
    await shoot(page, `timeline-${bars}-bars`);
    await close();
  });

  it('the activity log entered on a fresh page', async () => {
    const entries = Array.from({ length: 120 }, (_, i) => ({
      id: i + 1,
      ts: stamp((120 - i) * 15_000),
      level: ['INFO', 'DEBUG', 'WARN', 'ERROR'][i % 4],
      target: 'quorvex_lib::collectors::filelog',
      message: `scan ${i + 1} read the watched logs`,
      fields: i % 3 === 0 ? '{"files":12}' : null,
    }));
    const { page, close } = await openPage({ bridge: viewBridge({ get_logs: { ok: entries } }) });
    await page.locator('nav').getByRole('button', { name: 'Logs', exact: true }).click();
    await page.getByText('scan 120 read the watched logs').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await shoot(page, 'logs-fresh');
    await close();
  });
});
