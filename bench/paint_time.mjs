// paint_time.mjs CDP_URL: waits (30 s at most) for the first page behind a
// web engine's debugging port to have painted its first content, and prints
// when, as milliseconds since the epoch. Run from ui/, whose node_modules
// holds playwright-core.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const deadline = Date.now() + 30000;
let browser;
while (!browser) {
  try {
    browser = await chromium.connectOverCDP(process.argv[2], { noDefaults: true, timeout: 5000 });
  } catch (error) {
    // The port opens only once the first view exists.
    if (Date.now() > deadline) throw error;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
let painted = null;
while (painted === null && Date.now() < deadline) {
  const page = browser.contexts().flatMap((context) => context.pages())[0];
  if (page) {
    painted = await page
      .evaluate(() => {
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        return paint ? performance.timeOrigin + paint.startTime : null;
      })
      .catch(() => null);
  }
  if (painted === null) await new Promise((resolve) => setTimeout(resolve, 50));
}
await browser.close();
if (painted === null) throw new Error('no first paint within 30 s');
console.log(painted);
