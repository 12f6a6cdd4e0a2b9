// badge_state.mjs CDP_URL: whether the program's page is on Home with its
// status badge breathing, read over the engine's debugging port: the
// badge's drawn width every 40 ms for one breath and a little, printed as
// JSON {"visibility", "widths"} (the distinct widths seen, in pixels). Run
// from ui/, whose node_modules holds playwright-core.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const browser = await chromium.connectOverCDP(process.argv[2], { noDefaults: true, timeout: 30000 });
const page = browser
  .contexts()
  .flatMap((context) => context.pages())
  .find((candidate) => candidate.url().startsWith('quorvex://app/'));
if (!page) throw new Error('no page of the program');
await page.waitForFunction(() => document.querySelector('.status-badge') !== null, null, { timeout: 30000 });
const state = await page.evaluate(async () => {
  const badge = document.querySelector('.status-badge');
  const widths = new Set();
  for (const end = performance.now() + 3400; performance.now() < end;) {
    widths.add(Math.round(badge.getBoundingClientRect().width * 100) / 100);
    await new Promise((done) => setTimeout(done, 40));
  }
  return { visibility: document.visibilityState, widths: [...widths].sort((a, b) => a - b) };
});
await browser.close();
console.log(JSON.stringify(state));
