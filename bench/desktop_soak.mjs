// The desktop program's memory soak (scripts/bench --soak-desktop): the real
// `quorvex` with its window open and the page on Home, a 5 s poll, a line
// appended to a watched log every second, and the proportional memory (PSS)
// of its whole process tree sampled once a minute.
//
//   node bench/desktop_soak.mjs --minutes M --rows FILE
//
// Before the soak it measures, once: the tree's PSS with the tray only
// (--autostart) and with the window shown, and the time from a tray "Open"
// to the page's first paint; then, in a second start with the window shown
// at once, the time from exec to first paint. Rows (name, value, unit; tab
// separated) are appended to FILE, the series goes to standard error.
// Runs inside xvfb-run and dbus-run-session, like the end-to-end suite.
import fs from 'node:fs';
import path from 'node:path';

import { Desktop, attachPage, freePort, sleep, waitFor } from '../tests/e2e/desktop.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : fallback;
};
const minutes = Number(option('--minutes', '30'));
const rowsFile = option('--rows', '');
const SETTLE_MS = 10000;

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // Ended while we looked.
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++) found.push(...(children.get(found[i]) ?? []));
  return found;
}

// PSS of a process and everything below it, in MB (10^6 bytes).
function treePssMB(pid) {
  let kib = 0;
  for (const member of descendants(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${member}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Ended while we looked.
    }
  }
  return (kib * 1024) / 1e6;
}

// Epoch milliseconds of the page's first contentful paint.
async function firstPaintEpoch(page) {
  return waitFor(
    () =>
      page.evaluate(() => {
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        return paint ? performance.timeOrigin + paint.startTime : 0;
      }),
    { timeout: 60000, what: 'the first paint' },
  );
}

const rows = [];
const row = (name, value, unit) => {
  rows.push(`${name}\t${value.toFixed(1)}\t${unit}`);
  console.error(`soak: ${name}: ${value.toFixed(1)} ${unit}`);
};

async function measureStart(desktop, watcherRecord) {
  // Tray only, then the window opened from the tray.
  const port = await freePort();
  const trayOnly = desktop.start(['--autostart'], { debugPort: port, name: 'tray-only' });
  await desktop.waitUntilSetUp(trayOnly);
  const tray = await desktop.tray(watcherRecord, trayOnly);
  await sleep(SETTLE_MS);
  row('desktop tray only PSS', treePssMB(trayOnly.pid), 'MB');
  const opened = Date.now();
  await tray.click('Open Quorvex');
  const { browser, page } = await attachPage(port);
  row('desktop tray Open to first paint', (await firstPaintEpoch(page)) - opened, 'ms');
  await browser.close();
  await sleep(SETTLE_MS);
  row('desktop window shown PSS', treePssMB(trayOnly.pid), 'MB');
  await tray.click('Exit');
  await trayOnly.wait(30000);
  await tray.stop();
}

async function soak(desktop, soakLog) {
  const port = await freePort();
  const started = Date.now();
  const program = desktop.start([], { debugPort: port, name: 'soak' });
  await desktop.waitUntilSetUp(program);
  const { browser, page } = await attachPage(port);
  row('desktop exec to first paint', (await firstPaintEpoch(page)) - started, 'ms');
  // The page stays on Home (its first view); the suite only watches.
  await page.waitForFunction(() => document.querySelector('.status-badge') !== null, null, { timeout: 60000 });
  await browser.close();

  const series = [];
  const messages = ['ERROR payment job failed: gateway timeout', 'WARN cache nearly full', 'ERROR sync aborted: disk busy'];
  const end = Date.now() + minutes * 60000;
  let appended = 0;
  let nextSample = Date.now() + 60000;
  while (Date.now() < end) {
    if (!program.alive()) throw new Error(`the program ended during the soak: ${program.output()}`);
    const stamp = new Date().toISOString().replace('T', ' ').slice(0, 19);
    fs.appendFileSync(soakLog, `${stamp} ${messages[appended % messages.length]} (${appended})\n`);
    appended += 1;
    if (Date.now() >= nextSample) {
      series.push(treePssMB(program.pid));
      console.error(`soak: minute ${series.length}: PSS ${series.at(-1).toFixed(1)} MB`);
      nextSample += 60000;
    }
    await sleep(1000);
  }
  if (series.length >= 30) row('desktop soak PSS growth minute 5 to 30', series[29] - series[4], 'MB');
  else if (series.length >= 2) row(`desktop soak PSS growth minute 1 to ${series.length}`, series.at(-1) - series[0], 'MB');
  const textLog = path.join(desktop.data, 'quorvex.log');
  const errors = fs.existsSync(textLog) ? fs.readFileSync(textLog, 'utf8').split('\n').filter((line) => / ERROR /.test(line)) : [];
  row('desktop soak ERROR lines in quorvex.log', errors.length, 'lines');
  for (const line of errors.slice(0, 5)) console.error(`soak: ${line}`);
  await program.stop(20000);
}

const desktop = new Desktop();
try {
  const soakLog = path.join(desktop.watched, 'soak', 'service.log');
  await desktop.prepare({ logFiles: [soakLog], pollSeconds: 5 });
  const watcherRecord = path.join(desktop.root, 'watcher.jsonl');
  await desktop.startFake('watcher', watcherRecord);
  await desktop.startFake('notifications', path.join(desktop.root, 'notifications.jsonl'), 'body');
  await measureStart(desktop, watcherRecord);
  await soak(desktop, soakLog);
} finally {
  await desktop.close();
  if (rowsFile) fs.appendFileSync(rowsFile, rows.map((line) => `${line}\n`).join(''));
}
