// page_tool.mjs write KEY VALUE | read KEY: local storage of the program's
// page; page_tool.mjs ratio: its devicePixelRatio (the zoom); page_tool.mjs
// invoke COMMAND: a bridge command without arguments, as the page sends it,
// printing its answer, or {"rejected": REASON} when the command fails. Over the debugging port in QUORVEX_CDP_URL. Run from
// ui/, whose node_modules holds playwright-core.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const [mode, key, value] = process.argv.slice(2);
const deadline = Date.now() + 30000;
// The port opens only once the program has made its view, which a loaded
// machine may not have done yet.
let browser;
while (browser === undefined) {
  try {
    browser = await chromium.connectOverCDP(process.env.QUORVEX_CDP_URL, { noDefaults: true, timeout: 30000 });
  } catch (error) {
    if (Date.now() > deadline) throw error;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
let page;
while (!page && Date.now() < deadline) {
  page = browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith('quorvex://app/'));
  if (!page) await new Promise((resolve) => setTimeout(resolve, 200));
}
if (!page) throw new Error('no page of the program');
await page.waitForFunction(() => window.__QUORVEX_BRIDGE__ !== undefined, null, { timeout: 30000 });
if (mode === 'write') {
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [key, value]);
} else if (mode === 'invoke') {
  const answer = await page.evaluate(
    (command) => window.__QUORVEX_BRIDGE__.invoke(command, {}).catch((reason) => ({ rejected: reason })),
    key,
  );
  console.log(JSON.stringify(answer));
} else if (mode === 'ratio') {
  console.log(await page.evaluate(() => window.devicePixelRatio));
} else {
  console.log(await page.evaluate((k) => localStorage.getItem(k), key));
}
await browser.close();
