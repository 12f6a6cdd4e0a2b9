import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { FakeAnswer } from './fake-bridge';
import { emit, nav, openPage, settle, useBrowser, waitForCalls } from './harness';
import { clickText } from './page-steps';
import { openInProgramEngine, programEngineAvailable, programEngineRequired } from './program-engine';
import {
  appLogIssues,
  geminiReply,
  idleActivity,
  issueRecord,
  logEntries,
  logEntry,
  settingsRecord,
  stamp,
  summaryRecord,
  timelineSeries,
  viewBridge,
} from './view-fixtures';

useBrowser();

async function calls(page: Page, cmd: string) {
  return page.evaluate((name) => window.__fakeBridge.calls.filter((call) => call.cmd === name), cmd);
}

const reply = geminiReply('## Verdict\n\n1. Close the build\n2. Restart', 'gemini-3.5-flash');

describe('home view', () => {
  it('shows the score label, the tiles with their tones and the reachability tiles', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await page.getByRole('img', { name: 'Health Fair' }).waitFor();
    const tiles = await page
      .locator('.metric-strip .metric')
      .evaluateAll((nodes) => nodes.map((node) => [node.querySelector('strong')?.textContent, node.className]));
    expect(tiles).toEqual([
      ['90%', 'metric tone-fair'],
      ['41%', 'metric tone-good'],
      ['96%', 'metric tone-poor'],
      ['Off', 'metric tone-fair'],
    ]);
    const latency = page.locator('.latency-metric');
    expect(await latency.allTextContents()).toEqual(['Cloudflare249 ms', 'GoogleFailed']);
    expect(await latency.nth(1).getAttribute('class')).toContain('tone-poor');
    expect(await latency.nth(1).getAttribute('title')).toBe('timed out');
    expect(await page.locator('.last-scan').textContent()).toBe('Last checked 2 min ago');
    expect(await page.locator('.gemini-panel').count()).toBe(0);
    await close();
  });

  // The badge's drawn width, read every 40 ms for `ms` milliseconds.
  const badgeWidths = (page: Page, ms: number) =>
    page.evaluate(async (span) => {
      const badge = document.querySelector('.status-badge')!;
      const widths: number[] = [];
      for (const end = performance.now() + span; performance.now() < end;) {
        widths.push(Math.round(badge.getBoundingClientRect().width * 100) / 100);
        await new Promise((done) => setTimeout(done, 40));
      }
      return widths;
    }, ms);
  // Over more than one breath: from rest to 101.5 % and, at some point, smaller again.
  const breathes = (widths: number[]) => {
    expect(Math.min(...widths)).toBeCloseTo(220, 1);
    expect(Math.max(...widths)).toBeCloseTo(220 * 1.015, 1);
    expect(widths.some((width, i) => i > 0 && width < widths[i - 1]!)).toBe(true);
  };
  const atRest = (page: Page) =>
    page.waitForFunction(() => document.querySelector('.status-badge')!.getBoundingClientRect().width === 220);

  it('breathes: the badge grows to 101.5 % and back in each 3.2 s breath, through a few held sizes', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await page.getByRole('img', { name: 'Health Fair' }).waitFor();
    const widths = await badgeWidths(page, 3400);
    breathes(widths);
    expect(new Set(widths).size).toBeLessThanOrEqual(4);
    await close();
  });

  it('keeps the badge still while reduced motion is asked for, and breathes again once it is not', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.getByRole('img', { name: 'Health Fair' }).waitFor();
    await atRest(page);
    expect(new Set(await badgeWidths(page, 3400))).toEqual(new Set([220]));
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    breathes(await badgeWidths(page, 3400));
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await atRest(page);
    expect(new Set(await badgeWidths(page, 3400))).toEqual(new Set([220]));
    await close();
  });

  it('in demo mode shows the sample summary, and Check now completes', async () => {
    const { page, close } = await openPage();
    await page.getByRole('img', { name: 'Health Good' }).waitFor();
    const tiles = await page
      .locator('.metric')
      .evaluateAll((nodes) =>
        nodes.map(
          (node) =>
            `${node.querySelector('span')?.textContent} ${node.querySelector('strong')?.textContent} ${node.className}`,
        ),
      );
    expect(tiles).toEqual([
      'CPU 34% metric tone-good',
      'Memory 62% metric tone-good',
      'Disk used 72% metric tone-good',
      'Wi\u2011Fi signal 74% metric tone-good',
      'Cloudflare 28 ms metric latency-metric tone-good',
      'Google 41 ms metric latency-metric tone-good',
      'Microsoft 55 ms metric latency-metric tone-good',
    ]);
    expect(await page.locator('.hero-copy > p').first().textContent()).toBe('Mostly fine — a few things to watch');
    expect(await page.locator('.gemini-panel').count()).toBe(0);
    await page.getByRole('button', { name: 'Check now' }).click();
    await page.locator('.toast', { hasText: 'Check complete' }).waitFor();
    await close();
  });

  it('shows Checking… while a manual check runs', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ run_scan_now: { hold: true } }) });
    await page.getByRole('button', { name: 'Check now' }).click();
    const checking = page.getByRole('button', { name: 'Checking…' });
    expect(await checking.isDisabled()).toBe(true);
    await page.evaluate(
      (summary) => window.__fakeBridge.release('run_scan_now', { ok: summary }),
      summaryRecord({ score: 90 }),
    );
    await page.locator('.toast', { hasText: 'Check complete' }).waitFor();
    await page.getByRole('img', { name: 'Health Good' }).waitFor();
    expect(await page.getByRole('button', { name: 'Check now' }).isDisabled()).toBe(false);
    await close();
  });

  it('asks Gemini for a health check, keeps the reply and shows the shell failure as a fixed toast', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_settings: { ok: settingsRecord({ gemini_key_verified: true, gemini_api_key: '•'.repeat(16) }) },
        gemini_system_eval: [{ hold: true }, { fail: 'Gemini HTTP 500' }],
      }),
    });
    const ask = page.getByRole('button', { name: 'Ask Gemini' });
    await ask.click();
    await page.getByRole('status').filter({ hasText: 'Talking to Gemini' }).waitFor();
    expect(await page.getByRole('button', { name: 'Asking Gemini…' }).isDisabled()).toBe(true);
    await page.evaluate((answer) => window.__fakeBridge.release('gemini_system_eval', { ok: answer }), reply);
    await page.locator('.toast', { hasText: 'Gemini evaluation ready' }).waitFor();
    expect(await page.locator('.gemini-cost').textContent()).toBe(
      '1,234 in + 567 out tokens · est. $0.0123 (gemini-3.5-flash)',
    );
    await page.getByRole('button', { name: 'Ask Gemini' }).click();
    await page.locator('.toast', { hasText: 'Gemini evaluation failed' }).waitFor();
    expect(await page.locator('.gemini-result').textContent()).toContain('Close the build');
    await close();
  });

  it('renders a reply of 100,000 lines as text nodes only, markup-looking lines included', async () => {
    // Mostly paragraph lines, as replies are, with a heading, a bullet and a step now and then.
    const lines = Array.from({ length: 100_000 }, (_, i) => {
      if (i % 20 === 0) return `## Part ${i}`;
      if (i % 20 === 1) return `- **Label ${i}:** <img src=x onerror="alert(${i})">`;
      if (i % 20 === 2) return `${i}. step with \`code ${i}\``;
      return `<b>line ${i}</b> & more`;
    });
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_settings: { ok: settingsRecord({ gemini_key_verified: true, gemini_api_key: '•'.repeat(16) }) },
        gemini_system_eval: { hold: true },
      }),
    });
    await page.getByRole('button', { name: 'Ask Gemini' }).click();
    await page.evaluate((answer) => window.__fakeBridge.release('gemini_system_eval', { ok: answer }), {
      ...reply,
      text: lines.join('\n'),
    });
    // A bound for a slow machine, not a speed: that lives in the bench.
    await page.locator('.toast', { hasText: 'Gemini evaluation ready' }).waitFor({ timeout: 120_000 });
    const made = await page.evaluate(() => {
      const box = document.querySelector('.gemini-result')!;
      const tags = new Set<string>();
      let texts = 0;
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_ALL);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        if (node.nodeType === Node.TEXT_NODE) texts += 1;
        else
          tags.add(node.nodeType === Node.ELEMENT_NODE ? (node as Element).tagName.toLowerCase() : `#${node.nodeType}`);
      }
      return {
        tags: [...tags].sort(),
        texts,
        foreign: document.querySelectorAll('img:not(.brand-mark), b, script:not([src])').length,
        text: box.textContent ?? '',
        lastLine: box.lastElementChild?.lastElementChild?.textContent,
      };
    });
    expect(made.tags).toEqual(['code', 'div', 'h4', 'li', 'ol', 'p', 'strong', 'ul']);
    expect(made.texts).toBeGreaterThanOrEqual(5000 * 5);
    expect(made.foreign).toBe(0);
    expect(made.text).toContain('<img src=x onerror="alert(99981)">');
    expect(made.lastLine).toBe(Array.from({ length: 17 }, (_, k) => `<b>line ${99983 + k}</b> & more`).join(' '));
    await close();
  }, 180_000);
});

describe('issue page', () => {
  const opened = issueRecord({
    ...appLogIssues[0]!,
    id: 'app-1',
    triage_status: 'keep',
    triage_summary: 'Worth a look',
    triage_detail: '**Cause:** disk full',
    triaged_at: stamp(7_200_000),
    triage_cost_usd: 0,
  });

  it('shows the issue in full and dismissing it lands on the issues view', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_issue: { ok: opened },
        acknowledge_issue: { ok: true },
        get_settings: { ok: settingsRecord({ gemini_key_verified: true, gemini_api_key: '•'.repeat(16) }) },
      }),
    });
    await nav(page, 'Issues');
    await page.getByRole('button', { name: /App crashed while saving/ }).click();
    await page.getByRole('heading', { name: 'App crashed while saving', level: 1 }).waitFor();
    expect(await page.locator('nav .active').textContent()).toBe('Issues');
    const card = page.locator('.detail-card');
    expect(await card.locator('.triage-note').first().textContent()).toBe('Gemini: Worth a look · est. $0.00');
    expect(await card.locator('.steps li').allTextContents()).toEqual([
      'Open System Monitor and look for MyApp.',
      'Restart MyApp.',
    ]);
    expect(await card.locator('.mono-path').textContent()).toBe('/home/dana/.local/state/MyApp/logs/app.log');
    expect(await card.textContent()).toContain('This assessment predates the latest occurrence');
    expect(await page.getByRole('heading', { name: 'Re-check with Gemini' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Open System Monitor' }).count()).toBe(1);
    expect(await page.locator('details.tech').getAttribute('open')).toBeNull();

    await page.getByRole('button', { name: 'Dismiss' }).click();
    await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
    expect(await page.locator('.toast').textContent()).toBe('Issue dismissed');
    expect((await calls(page, 'acknowledge_issue')).map((call) => call.args)).toEqual([{ id: 'app-1' }]);
    await close();
  });

  it.each([
    ['linux', ['Open System Monitor and look.'], 'Open System Monitor'],
    ['macos', ['Check the TASK MANAGER for busy apps.'], 'Open Activity Monitor'],
    ['windows', ['Look in activity monitor.'], 'Open Task Manager'],
    [null, ['Open System Monitor and look.'], null],
    ['linux', [], null],
  ])('on %s with the steps %j the system-monitor button is %s', async (platform, steps, button) => {
    const issue = issueRecord({ id: 'm-1', title: 'Busy machine', recommendations: steps });
    const { page, close } = await openPage({
      bridge: viewBridge({
        list_issues: { ok: [issue] },
        get_issue: { ok: issue },
        get_platform: platform === null ? { fail: 'not ready' } : { ok: platform },
      }),
    });
    await nav(page, 'Issues');
    await page.getByRole('button', { name: /Busy machine/ }).click();
    await page.getByRole('heading', { name: 'What to try' }).waitFor();
    expect(await page.locator('.steps li').count()).toBe(steps.length);
    const monitor = page.getByRole('button', { name: /^Open (System|Activity) Monitor$|^Open Task Manager$/ });
    expect(await monitor.allTextContents()).toEqual(button === null ? [] : [button]);
    await close();
  });

  it.each([
    ['Ignore this log', 'ignore_log_path', 'Could not ignore log'],
    ['Exclude this log', 'exclude_log_path', 'Could not exclude log'],
  ])('%s ends on the issues view even when the command fails', async (button, cmd, toast) => {
    const { page, close } = await openPage({
      bridge: viewBridge({ get_issue: { ok: appLogIssues[0]! }, [cmd]: { fail: 'busy' } }),
    });
    await nav(page, 'Issues');
    await page.getByRole('button', { name: /App crashed while saving/ }).click();
    await page.getByRole('button', { name: button }).click();
    await page.getByRole('heading', { name: 'Issues', level: 1 }).waitFor();
    expect(await page.locator('.toast').textContent()).toBe(toast);
    await close();
  });
});

describe('timeline view', () => {
  it('switches between 24h and 7d and reads out a bar', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_timeline: [{ ok: timelineSeries(24, 3_600_000) }, { ok: timelineSeries(30, 21_600_000) }],
      }),
    });
    await nav(page, 'Timeline');
    const chart = page.getByRole('group', { name: 'Health timeline for the last 24 hours' });
    await chart.waitFor();
    expect(await chart.getByRole('button').count()).toBe(24);
    expect(await page.locator('.timeline-tick').count()).toBe(6);
    expect(await page.locator('.timeline-sample-meta').textContent()).toMatch(/^24 checks · .+ → .+$/);

    await chart.getByRole('button').nth(1).hover();
    expect(await page.locator('.timeline-readout').textContent()).toMatch(/^GoodScore 90.+2 critical · 1 warning$/);
    expect(await chart.getByRole('button').nth(1).getAttribute('class')).toContain('has-issue');

    await page.getByRole('button', { name: '7d' }).click();
    await page.getByRole('group', { name: 'Health timeline for the last 7 days' }).waitFor();
    expect(await page.locator('.timeline-readout').textContent()).toBe('Hover a bar to see time and score');
    expect(await page.locator('.timeline-tick small').count()).toBe(7);
    expect((await calls(page, 'get_timeline')).map((call) => call.args)).toEqual([{ hours: 24 }, { hours: 168 }]);
    await close();
  });

  it('lines the guides, axis labels and ticks up with the bars', async () => {
    // Nine bars fill only the left of the chart: the ticks must stay under them, apart.
    const scores = [85, 65, 100, 90, 90, 90, 90, 90, 90];
    const points = timelineSeries(9, 3_600_000).map((point, i) => ({ ...point, score: scores[i]! }));
    const { page, close } = await openPage({ bridge: viewBridge({ get_timeline: { ok: points } }) });
    await nav(page, 'Timeline');
    await page.locator('.timeline-chart .bar').first().waitFor();
    const { offsets, ticks, dotAboveBar } = await page.evaluate(() => {
      const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
      const middle = (selector: string) => box(selector).top + box(selector).height / 2;
      const bars = [...document.querySelectorAll('.timeline-chart .bar')].map((bar) => bar.getBoundingClientRect());
      const ticks = [...document.querySelectorAll('.timeline-tick')].map((tick) => tick.getBoundingClientRect());
      const dot = getComputedStyle(document.querySelector('.bar.has-issue')!, '::after');
      return {
        dotAboveBar: -(parseFloat(dot.top) + parseFloat(dot.height) / 2),
        offsets: [
          ticks[0]!.left - bars[0]!.left,
          ticks.at(-1)!.right - bars.at(-1)!.right,
          box('.guide-good').top - bars[0]!.top,
          box('.guide-fair').top - bars[1]!.top,
          middle('.y-good') - bars[0]!.top,
          middle('.y-fair') - bars[1]!.top,
          middle('.y-top') - bars[2]!.top,
        ],
        ticks: ticks.map((tick) => [tick.left, tick.right]),
      };
    });
    for (const offset of offsets) expect(Math.abs(offset)).toBeLessThan(2);
    // The issue dot is 5 pixels wide, its centre 4 pixels above the bar.
    expect(dotAboveBar).toBe(4);
    expect(ticks.length).toBeGreaterThan(1);
    ticks.slice(1).forEach(([left], i) => expect(left).toBeGreaterThan(ticks[i]![1]!));
    await close();
  });

  it.each([
    [1080, 720],
    [880, 600],
  ])('at %i×%i keeps every tick label inside the chart, apart, and labels the newest bar', async (width, height) => {
    // Each range switch and each entry asks again, and takes the next answer.
    const steps = [
      [2, '24h'],
      [2, '7d'],
      [3, '24h'],
      [3, '7d'],
      [5, '24h'],
      [5, '7d'],
      [48, '24h'],
      [48, '7d'],
      [84, '7d'],
    ] as const;
    const { page, close } = await openPage({
      width,
      height,
      bridge: viewBridge({ get_timeline: steps.map(([bars]) => ({ ok: timelineSeries(bars, 3_600_000) })) }),
    });
    await nav(page, 'Timeline');
    for (const [index, [bars, range]] of steps.entries()) {
      if (index === steps.length - 1) {
        await nav(page, 'Home');
        await nav(page, 'Timeline');
      } else if (index > 0) {
        await page.getByRole('button', { name: range, exact: true }).click();
      }
      await page.evaluate(() => document.fonts.ready);
      await page.waitForFunction(
        (count) =>
          document.querySelectorAll('.timeline-chart .bar').length === count &&
          [...document.querySelectorAll<HTMLElement>('.timeline-tick')].every(
            (tick) => tick.style.visibility !== 'hidden',
          ),
        bars,
      );
      const boxes = await page.evaluate(() => {
        const rect = (element: Element) => {
          const { left, right } = element.getBoundingClientRect();
          return { left, right };
        };
        const bars = [...document.querySelectorAll('.timeline-chart .bar')].map(rect);
        return {
          chart: rect(document.querySelector('.timeline-chart')!),
          axisLabels: rect(document.querySelector('.timeline-y')!),
          firstBar: bars[0]!,
          lastBar: bars.at(-1)!,
          labels: [...document.querySelectorAll('.timeline-tick')].map(rect),
        };
      });
      const where = `${bars} bars, ${range}`;
      const { labels } = boxes;
      expect(labels.length, where).toBeGreaterThanOrEqual(2);
      if (bars >= 48) expect(labels.length, where).toBe(range === '24h' ? 6 : 7);
      for (const label of labels) {
        expect(label.left, where).toBeGreaterThanOrEqual(boxes.chart.left - 0.5);
        expect(label.left, where).toBeGreaterThanOrEqual(boxes.axisLabels.right);
        expect(label.right, where).toBeLessThanOrEqual(boxes.chart.right + 0.5);
      }
      labels.slice(1).forEach((label, i) => expect(label.left, where).toBeGreaterThan(labels[i]!.right));
      expect(Math.abs(labels[0]!.left - boxes.firstBar.left), where).toBeLessThan(0.5);
      expect(labels.at(-1)!.right, where).toBeGreaterThanOrEqual(boxes.lastBar.right - 0.5);
    }
    await close();
  });

  it('without samples asks to check back', async () => {
    const { page, close } = await openPage({ bridge: viewBridge({ get_timeline: { ok: [] } }) });
    await nav(page, 'Timeline');
    await page.getByText('Collecting samples… check back after a few scans.').waitFor();
    expect(await page.locator('.timeline-sample-meta').count()).toBe(0);
    await close();
  });
});

describe.skipIf(!programEngineRequired && !programEngineAvailable())("timeline labels, in the program's engine", () => {
  /** The labels' boxes once placed for the window's width `width`, and the axis's box. */
  const placedLabels = async (page: Page, bars: number, width: number) => {
    await page.waitForFunction(
      ([count, wanted]) =>
        window.innerWidth === wanted &&
        document.querySelectorAll('.timeline-chart .bar').length === count &&
        [...document.querySelectorAll<HTMLElement>('.timeline-tick')].every(
          (tick) => tick.style.visibility !== 'hidden',
        ),
      [bars, width] as const,
      { timeout: 15_000 },
    );
    // After a change of width the labels are placed again a frame later: until then the newest bar's label
    // stands where the old width put it.
    await page.waitForFunction(
      () => {
        const labels = document.querySelectorAll('.timeline-tick');
        const last = labels[labels.length - 1]!.getBoundingClientRect();
        const bar = document.querySelector('.timeline-chart .bar:last-child')!.getBoundingClientRect();
        return labels.length === 1 || Math.abs(last.right - bar.right) < 1;
      },
      undefined,
      { timeout: 15_000 },
    );
    return page.evaluate(() => ({
      labels: [...document.querySelectorAll('.timeline-tick')].map((tick) => tick.getBoundingClientRect()),
      axis: document.querySelector('.timeline-x')!.getBoundingClientRect(),
    }));
  };

  // At these widths the engine lays the bars out a fraction of a pixel wider than the axis under them; the view is
  // entered at the first and the window then narrowed to the second.
  it.each([
    [48, 1080, 930],
    [26, 1080, 920],
  ])(
    'a day of %i bars shows six labels at %i and at %i pixels, the first and the last included',
    async (bars, first, second) => {
      const bridge = viewBridge({ get_timeline: { ok: timelineSeries(bars, 1_800_000) } });
      const { page, close } = await openInProgramEngine(inject('pageUrl'), bridge);
      try {
        await page.waitForFunction(() => document.querySelector('.hero') !== null, undefined, { timeout: 30_000 });
        await page.setViewportSize({ width: first, height: 720 });
        await clickText(page, 'nav button', 'Timeline');
        await page.evaluate(() => document.fonts.ready);
        for (const width of [first, second]) {
          if (width !== first) await page.setViewportSize({ width, height: 720 });
          const { labels, axis } = await placedLabels(page, bars, width);
          expect(labels.length, `${width} px`).toBe(6);
          expect(Math.abs(labels[0]!.left - axis.left), `${width} px`).toBeLessThan(0.5);
          expect(labels.at(-1)!.right, `${width} px`).toBeLessThanOrEqual(axis.right + 0.5);
          labels.slice(1).forEach((label, i) => expect(label.left, `${width} px`).toBeGreaterThan(labels[i]!.right));
        }
      } finally {
        await close();
      }
    },
    60_000,
  );
});

describe('activity log view', () => {
  const entry = (id: number, level: string, message: string) => ({
    id,
    ts: '2026-03-10T15:29:00.042+00:00',
    level,
    target: 'quorvex_lib::agent',
    message,
    fields: id === 1 ? '{"n":1}' : null,
  });

  it('pauses and resumes the live feed, refreshes and filters by level', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_logs: [
          { ok: [entry(1, 'INFO', 'scan complete')] },
          { ok: [entry(1, 'INFO', 'scan complete'), entry(3, 'WARN', 'missed')] },
        ],
      }),
    });
    await nav(page, 'Logs');
    await page.getByText('scan complete').waitFor();
    expect(await page.locator('.log-row').first().textContent()).toBe('11:29:00.042INFOagentscan complete {"n":1}');

    await page.getByRole('button', { name: 'Pause' }).click();
    await page.evaluate((e) => window.__fakeBridge.emit('logs://entry', e), entry(2, 'ERROR', 'while paused'));
    await page.getByRole('button', { name: 'Resume' }).click();
    expect(await page.getByText('while paused').count()).toBe(0);
    await page.evaluate((e) => window.__fakeBridge.emit('logs://entry', e), entry(4, 'ERROR', 'after resume'));
    await page.getByText('after resume').waitFor();

    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.getByText('missed').waitFor();
    await page.getByRole('combobox', { name: 'Filter logs by level' }).selectOption('error');
    await page.getByText('No log entries yet. Activity will appear here as Quorvex works.').waitFor();
    await page.getByRole('combobox', { name: 'Filter logs by level' }).selectOption('warn');
    expect(await page.locator('.log-row').allTextContents()).toEqual(['11:29:00.042WARNagentmissed']);
    await close();
  });

  it('on a fresh page shows the newest entry once the late fonts have arrived', async () => {
    let releaseFonts = () => {};
    const fontsAfter = new Promise<void>((resolve) => (releaseFonts = resolve));
    const entries = Array.from({ length: 300 }, (_, i) =>
      entry(
        i + 1,
        ['INFO', 'WARN', 'ERROR'][i % 3]!,
        `step ${i + 1} of the scan ${'wrote a line that wraps '.repeat(i % 4)}`,
      ),
    );
    const { page, close } = await openPage({ bridge: viewBridge({ get_logs: { ok: entries } }), fontsAfter });
    await nav(page, 'Logs');
    await page.getByText('step 300 of the scan').waitFor();
    releaseFonts();
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() => document.fonts.check('0.78rem "IBM Plex Mono"'));
    await settle(page);
    const { belowFold, unscrolled } = await page.evaluate(() => {
      const list = document.querySelector('.log-list')!;
      const last = list.lastElementChild!.getBoundingClientRect();
      return {
        belowFold: last.bottom - list.getBoundingClientRect().bottom,
        unscrolled: list.scrollHeight - list.clientHeight - list.scrollTop,
      };
    });
    expect(unscrolled).toBeLessThanOrEqual(1);
    expect(belowFold).toBeLessThanOrEqual(0);
    await close();
  });

  describe('a live entry', () => {
    /** The shown rows, the newest one's message and whether it stands wholly in the list's box. */
    const newest = (page: Page) =>
      page.evaluate(() => {
        const list = document.querySelector('.log-list')!;
        const rows = list.querySelectorAll('.log-row');
        const row = rows[rows.length - 1]!;
        const [box, last] = [list.getBoundingClientRect(), row.getBoundingClientRect()];
        return {
          rows: rows.length,
          message: row.querySelector('.log-message .machine-text')?.textContent,
          inSight: last.top >= box.top && last.bottom <= box.bottom,
        };
      });
    const frames = (page: Page) =>
      page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

    it.each([
      ['at 2,000 entries pushes out the oldest', 2000, 3, false],
      ['while the list outgrows its box', 12, 12, false],
      ['after the user scrolled up', 2000, 2, true],
    ])(
      '%s: draws its own row only and shows it at the bottom',
      async (_case, stored, live, scrolledUp) => {
        const { page, close } = await openPage({
          countRowRenders: true,
          bridge: viewBridge({ get_logs: { ok: logEntries(stored) } }),
        });
        await nav(page, 'Logs');
        await expect.poll(async () => (await newest(page)).rows).toBe(stored);
        for (let n = 1; n <= live; n += 1) {
          if (scrolledUp) await page.locator('.log-list').evaluate((list) => list.scrollBy(0, -600));
          await frames(page);
          await page.evaluate(() => {
            window.__rowRenders = 0;
          });
          const entry = logEntry(stored + n);
          await page.evaluate((e) => window.__fakeBridge.emit('logs://entry', e), entry);
          await expect.poll(async () => (await newest(page)).message).toBe(entry.message);
          await frames(page);
          expect(await newest(page)).toEqual({
            rows: Math.min(stored + n, 2000),
            message: entry.message,
            inSight: true,
          });
          expect(await page.evaluate(() => window.__rowRenders), `rows drawn for entry ${n}`).toBe(1);
        }
        await close();
      },
      60_000,
    );
  });

  it('clears the log, and keeps it when clearing fails', async () => {
    const { page, close } = await openPage({
      bridge: viewBridge({
        get_logs: { ok: [entry(1, 'INFO', 'scan complete')] },
        clear_logs: [{ fail: 'locked' }, { ok: null }],
      }),
    });
    await nav(page, 'Logs');
    await page.getByText('scan complete').waitFor();
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.locator('.toast', { hasText: 'Could not clear logs' }).waitFor();
    expect(await page.locator('.log-row').count()).toBe(1);
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.locator('.toast', { hasText: 'Logs cleared' }).waitFor();
    expect(await page.locator('.log-row').count()).toBe(0);
    await close();
  });
});

describe('Gemini view', () => {
  it('follows a running pass and opens a queued issue', async () => {
    const pending = issueRecord({ id: 'q-1', title: 'Queued thing', severity: 'info', triage_status: 'pending' });
    const recent = issueRecord({
      id: 'r-1',
      title: 'Reviewed thing',
      triage_status: 'dismiss',
      triage_summary: 'Harmless',
      triaged_at: stamp(600_000),
      triage_cost_usd: 0,
    });
    const { page, close } = await openPage({
      bridge: viewBridge({
        gemini_activity: {
          ok: idleActivity({
            running: true,
            current_issue_id: 'q-1',
            current_issue_title: 'Queued thing',
            processed_today: 250,
            key_verified: true,
          }),
        },
        gemini_queue: { ok: { pending: [pending], recent: [recent] } },
        get_issue: { ok: pending },
      }),
    });
    await nav(page, 'Gemini queue');
    await page.getByText('Gemini is reviewing “Queued thing”.').waitFor();
    expect(await page.locator('.gemini-queue-status .chip').allTextContents()).toEqual([
      'Auto-triage off',
      'Key verified',
      '0 of 200 left today',
      'Spent today: $0.00',
    ]);
    expect(await page.locator('.empty').first().textContent()).toBe(
      'Auto-triage is off, so queued items will not be reviewed automatically. Open Settings',
    );
    const queued = page.getByRole('button', { name: /Queued thing/ });
    expect(await queued.locator('.chip').allTextContents()).toEqual(['info', 'Reviewing…', '1×']);
    const reviewed = page.getByRole('button', { name: /Reviewed thing/ });
    expect(await reviewed.locator('.chip').allTextContents()).toEqual([
      'warning',
      'Dismissed',
      '10 min ago',
      'est. $0.00',
    ]);

    await queued.click();
    await page.getByRole('heading', { name: 'Queued thing', level: 1 }).waitFor();
    await close();
  });

  it('puts summaries without a time last and shows them without one, here and in the issues view', async () => {
    const summary = (group_key: string, label: string, generated_at?: string | null) => ({
      group_key,
      label,
      summary: `What ${label} logged`,
      cost_usd: null,
      ...(generated_at === undefined ? {} : { generated_at }),
    });
    const { page, close } = await openPage({
      bridge: viewBridge({
        group_summaries: {
          ok: [
            summary('log:/home/dana/.local/state/myapp/logs', 'MyApp', null),
            summary('log:/var/log', 'System', stamp(7_200_000)),
            summary('log:/opt/tool', 'Tool'),
            summary('log:/srv/web', 'Web', stamp(600_000)),
          ],
        },
      }),
    });
    await nav(page, 'Gemini queue');
    const rows = page.locator('.issue-row-static');
    await rows.first().waitFor();
    const shown = await rows.evaluateAll((nodes) =>
      nodes.map((node) => [
        node.querySelector('.issue-file-label')?.textContent,
        [...node.querySelectorAll('.chip')].map((chip) => chip.textContent),
      ]),
    );
    expect(shown).toEqual([
      ['Service · Web', ['Service summary', '10 min ago']],
      ['Service · System', ['Service summary', '2h ago']],
      ['Service · MyApp', ['Service summary']],
      ['Service · Tool', ['Service summary']],
    ]);
    await nav(page, 'Issues');
    const paragraph = page.locator('.issue-group-summary');
    await paragraph.waitFor();
    expect(await paragraph.getAttribute('title')).toBe('Gemini summary');
    expect(await paragraph.textContent()).toBe('Gemini What MyApp logged');
    await close();
  });

  it('follows the activity events: a pass starting without a title, then finishing', async () => {
    const { page, close } = await openPage({ bridge: viewBridge() });
    await nav(page, 'Gemini queue');
    await page.getByText('Add and verify a Gemini API key to enable automatic review.', { exact: false }).waitFor();
    await page.evaluate(
      (activity) => window.__fakeBridge.emit('gemini://activity', activity),
      idleActivity({ running: true, auto_triage_enabled: true, key_verified: true }),
    );
    await page.getByRole('status').filter({ hasText: 'Starting…' }).waitFor();
    expect(await page.locator('.gemini-panel-head p').textContent()).toBe(
      'Idle — nothing is being reviewed right now.',
    );
    expect(await page.getByText('Open Settings').count()).toBe(0);
    await page.evaluate(
      (activity) => window.__fakeBridge.emit('gemini://activity', activity),
      idleActivity({ auto_triage_enabled: true, key_verified: true, processed_today: 3 }),
    );
    await page.getByRole('status').filter({ hasText: 'Starting…' }).waitFor({ state: 'detached' });
    // The end of a pass refreshes everything, so the shell's own activity record shows again.
    await page.waitForFunction(
      () => window.__fakeBridge.calls.filter((call) => call.cmd === 'get_health_summary').length === 2,
    );
    await close();
  });
});

describe('an all-is-well text', () => {
  const STARTING = 'Starting Quorvex…';
  const mainButton = (page: Page, name: string) => page.locator('main').getByRole('button', { name, exact: true });
  const cases: Array<{
    name: string;
    answers: Record<string, FakeAnswer | FakeAnswer[]>;
    /** Opens the view and makes its listing fail. */
    fail: (page: Page) => Promise<void>;
    texts: string[];
    /** Makes the listing answer, empty. */
    answer: (page: Page) => Promise<void>;
  }> = [
    {
      name: 'Issues, after a check whose listing failed',
      answers: {
        get_settings: [{ fail: 'database is locked' }, { ok: settingsRecord() }],
        run_scan_now: { ok: summaryRecord() },
        list_issues: [{ ok: [] }, { fail: 'database is locked' }, { ok: [] }],
      },
      fail: async (page) => {
        await nav(page, 'Issues');
        await page.locator('.toast', { hasText: 'Could not refresh health data' }).waitFor();
        await mainButton(page, 'Refresh').click();
        await page.locator('.toast', { hasText: 'Check failed' }).waitFor();
      },
      texts: ['No open issues. Your laptop looks calm.'],
      answer: (page) => emit(page, 'health://changed', null),
    },
    {
      name: 'the Gemini queue, after gemini_queue failed',
      answers: { gemini_queue: [{ fail: 'busy' }, { ok: { pending: [], recent: [] } }] },
      fail: async (page) => {
        await nav(page, 'Gemini queue');
        await waitForCalls(page, 'gemini_queue');
      },
      texts: ['Nothing waiting for review.', 'No issues reviewed yet.'],
      answer: (page) => mainButton(page, 'Refresh').click(),
    },
    {
      name: 'Logs, after get_logs failed',
      answers: { get_logs: [{ fail: 'busy' }, { ok: [] }] },
      fail: async (page) => {
        await nav(page, 'Logs');
        await waitForCalls(page, 'get_logs');
      },
      texts: ['No log entries yet. Activity will appear here as Quorvex works.'],
      answer: (page) => mainButton(page, 'Refresh').click(),
    },
    {
      name: 'Timeline, after get_timeline failed',
      answers: { get_timeline: [{ fail: 'busy' }, { ok: [] }] },
      fail: async (page) => {
        await nav(page, 'Timeline');
        await waitForCalls(page, 'get_timeline');
      },
      texts: ['Collecting samples… check back after a few scans.'],
      answer: (page) => mainButton(page, '7d').click(),
    },
  ];

  it.each(cases.map((entry) => [entry.name, entry] as const))(
    'in %s shows only once the list has answered',
    async (_case, { answers, fail, texts, answer }) => {
      const { page, close } = await openPage({ recordEmptyState: true, bridge: viewBridge(answers) });
      await fail(page);
      await settle(page);
      const seen = await page.evaluate(() => window.__emptyStatesSeen);
      for (const text of texts) expect(seen).not.toContain(text);
      expect(await page.locator('main .empty', { hasText: STARTING }).count()).toBe(texts.length);
      await answer(page);
      for (const text of texts) await page.locator('main .empty', { hasText: text }).waitFor();
      expect(await page.locator('main .empty', { hasText: STARTING }).count()).toBe(0);
      await close();
    },
  );
});
