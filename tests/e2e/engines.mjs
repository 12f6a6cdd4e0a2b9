// The same views in two engines, for a look by eye: the program's own
// (Chromium 102 inside Qt WebEngine) and Debian's Chromium, which the web
// tests use. The program's answers are recorded in its page and replayed to
// the built page in Debian's Chromium through a stand-in bridge, so both
// show the same data. The end-to-end suite writes them when
// QUORVEX_E2E_SCREENSHOTS names a folder; nothing here is a check.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { SOURCE_DIR, attachPage, chromium, freePort } from './desktop.mjs';
import { navigate, waitForView } from './page.mjs';

// Every view, how to reach it from the sidebar, and the heading it shows.
const VIEWS = [
  { name: 'home', nav: 'Home', heading: 'Quorvex' },
  { name: 'issues', nav: 'Issues', heading: 'Issues' },
  { name: 'issue-detail', nav: 'Issues', heading: 'Issues', openFirstIssue: true },
  { name: 'timeline', nav: 'Timeline', heading: 'Timeline' },
  { name: 'logs', nav: 'Logs', heading: 'Logs' },
  { name: 'gemini', nav: 'Gemini queue', heading: 'Gemini queue' },
  { name: 'settings', nav: 'Settings', heading: 'Settings' },
];

// The commands the page reads its data with, as the page sends them.
const READS = [
  ['get_health_summary', {}],
  ['list_issues', { includeAcknowledged: false }],
  ['get_settings', {}],
  ['get_platform', {}],
  ['gemini_activity', {}],
  ['gemini_queue', {}],
  ['group_summaries', {}],
  ['get_timeline', { hours: 24 }],
  ['get_logs', { limit: 2000, sinceId: null, level: null }],
  ['list_gemini_models', {}],
];

// The answers of the program to the page's reads, asked through the page's
// own bridge (which page script cannot replace, so it is not wrapped).
async function recordAnswers(page) {
  return page.evaluate(async (reads) => {
    const answers = {};
    for (const [command, args] of reads) answers[command] = await window.__QUORVEX_BRIDGE__.invoke(command, args);
    return answers;
  }, READS);
}

async function showView(page, view) {
  await navigate(page, view.nav);
  await waitForView(page, view.heading);
  if (view.openFirstIssue) {
    await page.evaluate(() => document.querySelector('.issue-row')?.click());
    await page.waitForFunction(() => (document.body.textContent ?? '').includes('What to try'), null, { timeout: 20000 });
  }
  // Fonts and the view's own loads settle.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(500);
}

const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.woff2': 'font/woff2', '.ico': 'image/x-icon', '.json': 'application/json' };

async function serveDist() {
  const dist = path.join(SOURCE_DIR, 'ui', 'dist');
  const server = http.createServer((request, response) => {
    const wanted = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    let file = path.join(dist, wanted);
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dist, 'index.html');
    response.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Screenshots of every view in Debian's Chromium, answered from `answers`.
async function screenshotInDebianChromium(answers, folder) {
  const served = await serveDist();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1080, height: 720 }, locale: 'en-US', timezoneId: 'UTC' });
    await context.addInitScript((recorded) => {
      let nextId = 1;
      const callbacks = new Map();
      window.__QUORVEX_BRIDGE__ = {
        transformCallback(callback) {
          const id = nextId++;
          callbacks.set(id, callback);
          return id;
        },
        unregisterCallback(id) {
          callbacks.delete(id);
        },
        invoke(command, args) {
          if (command === 'plugin:event|listen') return Promise.resolve(nextId++);
          // The open issues hold every field the issue page shows.
          if (command === 'get_issue') return Promise.resolve(recorded.list_issues.find((i) => i.id === args.id) ?? null);
          if (command.startsWith('plugin:')) return Promise.resolve(null);
          if (!(command in recorded)) return Promise.reject(`no recorded answer for ${command}`);
          return Promise.resolve(structuredClone(recorded[command]));
        },
      };
    }, answers);
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
    await page.goto(served.url);
    for (const view of VIEWS) {
      try {
        await showView(page, view);
      } catch (error) {
        await page.screenshot({ path: path.join(folder, `${view.name}-chromium-failed.png`) });
        throw new Error(`${view.name} in Debian's Chromium: ${error.message}; page problems: ${problems.join(' | ')}`);
      }
      await page.screenshot({ path: path.join(folder, `${view.name}-chromium.png`) });
    }
  } finally {
    await browser.close();
    served.server.close();
  }
}


// Every view in both engines, with the answers they show, written to
// `folder`: the program is started again on the data `desktop` holds.
export async function writeScreenshots(desktop, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const port = await freePort();
  const program = desktop.start([], { debugPort: port, name: 'quorvex-screenshots' });
  await desktop.waitUntilSetUp(program);
  const { browser, page } = await attachPage(port);
  try {
    const answers = await recordAnswers(page);
    for (const view of VIEWS) {
      await showView(page, view);
      await page.screenshot({ path: path.join(folder, `${view.name}-qt.png`) });
    }
    fs.writeFileSync(path.join(folder, 'answers.json'), JSON.stringify(answers, null, 2));
    await screenshotInDebianChromium(answers, folder);
  } finally {
    await browser.close().catch(() => {});
    await program.stop();
  }
}
