// The Home tiles at the window's own size and at its minimum size, in headless
// Chromium and in the program's engine: every tile shows its value on one
// line and inside the tile, for each text the Wi-Fi tile can hold, with the
// other tiles at their widest ("100%"). Pictures of each go to
// ui/test-output/tiles for a person to look over.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { HealthMetrics } from '../src/types';
import { openPage, useBrowser } from './harness';
import { openInProgramEngine, programEngineAvailable, programEngineRequired } from './program-engine';
import { summaryRecord, viewBridge } from './view-fixtures';

useBrowser();

const outDir = resolve(import.meta.dirname, '..', 'test-output', 'tiles');
mkdirSync(outDir, { recursive: true });

const sizes = [
  { width: 1080, height: 720 },
  { width: 880, height: 600 },
] as const;

const wifiStates: { text: string; wifi: Partial<HealthMetrics> }[] = [
  { text: 'Unavailable', wifi: { wifi_available: false, wifi_connected: false, wifi_signal_percent: null } },
  { text: 'Off', wifi: { wifi_available: true, wifi_connected: false, wifi_signal_percent: null } },
  { text: 'On', wifi: { wifi_available: true, wifi_connected: true, wifi_signal_percent: null } },
  { text: '100%', wifi: { wifi_available: true, wifi_connected: true, wifi_signal_percent: 100 } },
];

const cases = sizes.flatMap((size) =>
  wifiStates.map((state) => [`${state.text} at ${size.width} × ${size.height}`, size, state] as const),
);

function bridgeFor(wifi: Partial<HealthMetrics>) {
  const summary = summaryRecord();
  return viewBridge({
    get_health_summary: {
      ok: {
        ...summary,
        metrics: { ...summary.metrics, cpu_percent: 100, memory_percent: 100, disk_free_percent: 0, ...wifi },
      },
    },
  });
}

interface TileValue {
  value: string;
  lines: number;
  inside: boolean;
}

/** Each tile's value, the lines its text takes and whether it lies within its tile. */
function tileValues(page: Page): Promise<TileValue[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('.metric strong'), (strong) => {
      const tile = strong.closest('.metric')!.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(strong);
      const text = range.getBoundingClientRect();
      return {
        value: strong.textContent ?? '',
        lines: new Set(Array.from(range.getClientRects(), (line) => Math.round(line.top))).size,
        inside: text.left >= tile.left - 0.5 && text.right <= tile.right + 0.5,
      };
    }),
  );
}

async function expectWholeValues(
  page: Page,
  size: { width: number; height: number },
  wifiText: string,
  picture: string,
) {
  expect(await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }))).toEqual(size);
  await page.waitForFunction(() => document.querySelectorAll('.metric-strip .metric').length === 4, undefined, {
    timeout: 30_000,
  });
  await page.evaluate(() => document.fonts.ready);
  // The strip's box by hand: the engine lacks what locator screenshots need.
  const strip = await page.evaluate(() => {
    const element = document.querySelector('.metric-strip')!;
    element.scrollIntoView({ block: 'center' });
    const box = element.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  });
  await page.screenshot({ path: join(outDir, picture), clip: strip });
  const values = await tileValues(page);
  expect(values.slice(0, 4).map((tile) => tile.value)).toEqual(['100%', '100%', '100%', wifiText]);
  expect(values.filter((tile) => tile.lines !== 1 || !tile.inside)).toEqual([]);
}

const pictureName = (engine: string, size: { width: number; height: number }, text: string) =>
  `${engine}-${size.width}x${size.height}-${text.replace('%', 'pct').toLowerCase()}.png`;

describe('Home tile values, in Chromium', () => {
  it.each(cases)('%s stay whole', async (_case, size, state) => {
    const { page, close } = await openPage({ bridge: bridgeFor(state.wifi), ...size });
    await expectWholeValues(page, size, state.text, pictureName('chromium', size, state.text));
    await close();
  });
});

describe.skipIf(!programEngineRequired && !programEngineAvailable())(
  "Home tile values, in the program's engine",
  () => {
    it.each(cases)(
      '%s stay whole',
      async (_case, size, state) => {
        const { page, close } = await openInProgramEngine(inject('pageUrl'), bridgeFor(state.wifi));
        try {
          await page.setViewportSize(size);
          await expectWholeValues(page, size, state.text, pictureName('engine', size, state.text));
        } finally {
          await close();
        }
      },
      60_000,
    );
  },
);
