// The desktop program's memory soak (scripts/bench --soak-desktop): the real
// `quorvex` with its window open and the page on Home, a 5 s poll, a line
// appended to a watched log every second, and the memory of its whole process
// tree sampled once a minute: its proportional set size (PSS), its anonymous
// memory and its distinct physical pages (bench/process.py tree-memory; those
// need root). Other programs that map the same libraries move the PSS, so the
// growth is judged on anonymous memory.
//
//   node bench/desktop_soak.mjs --minutes M --rows FILE
//
// Rows (name, value, unit; tab separated) are appended to FILE, the series
// goes to standard error. The start figures beside a Qt WebEngine hello world
// are bench/desktop.py's.
// Runs inside xvfb-run and dbus-run-session, like the end-to-end suite.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Desktop, attachPage, freePort, sleep } from '../tests/e2e/desktop.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : fallback;
};
const minutes = Number(option('--minutes', '30'));
const rowsFile = option('--rows', '');

const processScript = path.join(path.dirname(new URL(import.meta.url).pathname), 'process.py');
const MEMORY = [
  ['PSS', 'pss'],
  ['anonymous', 'anonymous'],
  ['distinct pages', 'distinct'],
];

// The tree's memory in MB (10^6 bytes), keyed as in MEMORY; distinct pages null without root.
function treeMemory(pid) {
  return JSON.parse(execFileSync('python3', [processScript, 'tree-memory', String(pid)], { encoding: 'utf8' }));
}

const rows = [];
const row = (name, value, unit) => {
  const shown = value === null ? '' : value.toFixed(1);
  rows.push(`${name}\t${shown}\t${unit}`);
  console.error(`soak: ${name}: ${shown || '-'} ${unit}`);
};

async function soak(desktop, soakLog) {
  const port = await freePort();
  const program = desktop.start([], { debugPort: port, name: 'soak' });
  await desktop.waitUntilSetUp(program);
  const { browser, page } = await attachPage(port);
  // The page stays on Home (its first view); the soak only watches.
  await page.waitForFunction(() => document.querySelector('.status-badge') !== null, null, { timeout: 60000 });
  await browser.close();

  const series = [];
  const messages = ['ERROR payment job failed: gateway timeout', 'WARN cache nearly full', 'ERROR sync aborted: disk busy'];
  const soakStart = Date.now();
  let appended = 0;
  // A sample at the end of each minute, the last one at the end of the soak.
  while (series.length < minutes) {
    if (!program.alive()) throw new Error(`the program ended during the soak: ${program.output()}`);
    const stamp = new Date().toISOString().replace('T', ' ').slice(0, 19);
    fs.appendFileSync(soakLog, `${stamp} ${messages[appended % messages.length]} (${appended})\n`);
    appended += 1;
    if (Date.now() >= soakStart + (series.length + 1) * 60000) {
      series.push(treeMemory(program.pid));
      const shown = MEMORY.map(([name, key]) => `${name} ${series.at(-1)[key]?.toFixed(1) ?? '-'}`).join(', ');
      console.error(`soak: minute ${series.length}: ${shown} MB`);
    }
    await sleep(1000);
  }
  const [from, to] = series.length >= 30 ? [5, 30] : [1, series.length];
  for (const [name, key] of MEMORY) {
    if (series.length < 2) break;
    const [early, late] = [series[from - 1][key], series[to - 1][key]];
    if (early === null || late === null) row(`desktop soak ${name} growth (needs root: /proc/PID/pagemap)`, null, 'MB');
    else row(`desktop soak ${name} growth minute ${from} to ${to}`, late - early, 'MB');
  }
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
  await desktop.startFake('watcher', path.join(desktop.root, 'watcher.jsonl'));
  await desktop.startFake('notifications', path.join(desktop.root, 'notifications.jsonl'), 'body');
  await soak(desktop, soakLog);
} finally {
  await desktop.close();
  if (rowsFile) fs.appendFileSync(rowsFile, rows.map((line) => `${line}\n`).join(''));
}
