// The desktop program's memory soak (scripts/bench --soak-desktop): the real
// `quorvex` with its window open and the page on Home, a 5 s poll, a line
// appended to a watched log every second, and the proportional memory (PSS)
// of its whole process tree sampled once a minute.
//
//   node bench/desktop_soak.mjs --minutes M --rows FILE
//
// Rows (name, value, unit; tab separated) are appended to FILE, the series
// goes to standard error. The start figures beside a Qt WebEngine hello world
// are bench/desktop.py's.
// Runs inside xvfb-run and dbus-run-session, like the end-to-end suite.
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

const rows = [];
const row = (name, value, unit) => {
  rows.push(`${name}\t${value.toFixed(1)}\t${unit}`);
  console.error(`soak: ${name}: ${value.toFixed(1)} ${unit}`);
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
      series.push(treePssMB(program.pid));
      console.error(`soak: minute ${series.length}: PSS ${series.at(-1).toFixed(1)} MB`);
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
  await desktop.startFake('watcher', path.join(desktop.root, 'watcher.jsonl'));
  await desktop.startFake('notifications', path.join(desktop.root, 'notifications.jsonl'), 'body');
  await soak(desktop, soakLog);
} finally {
  await desktop.close();
  if (rowsFile) fs.appendFileSync(rowsFile, rows.map((line) => `${line}\n`).join(''));
}
