// The whole desktop product end to end: the built `quorvex` with its page in
// the program's own engine, a real agent on a real store, real scans against
// loopback targets and watched log files, the tray and notifications over the
// session bus, and Gemini over a fake service. Each flow checks what the page
// shows and what the store holds (read back with quorvex-cli).
//
// One program start carries the flows in order, since each builds on the
// state the one before left; the last flow restarts it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  Desktop,
  answerFileDialog,
  attachPage,
  closeWindow,
  criticalTooltip,
  freePort,
  readRecords,
  waitFor,
  windowsOf,
} from './desktop.mjs';
import { writeScreenshots } from './engines.mjs';
import {
  attribute,
  byPlaceholder,
  click,
  count,
  documentStillMarked,
  field,
  markDocument,
  navigate,
  pageText,
  press,
  screenshot,
  setValue,
  settingSwitch,
  switchIsOn,
  target,
  textOf,
  texts,
  valueOf,
  waitForNoText,
  waitForText,
  waitForView,
} from './page.mjs';

const desktop = new Desktop();
const workerLog = path.join(desktop.watched, 'orders', 'worker.log');
const diskLog = path.join(desktop.watched, 'storage', 'disk.log');
const billingLog = path.join(desktop.watched, 'billing', 'billing.log');
const extraFolder = path.join(desktop.watched, 'extra');
const notificationsRecord = path.join(desktop.root, 'notifications.jsonl');
const watcherRecord = path.join(desktop.root, 'watcher.jsonl');
const autostartFile = path.join(desktop.configHome, 'autostart', 'com.quorvex.health.desktop');

const WORKER_TITLE = 'Order worker cannot reach its queue';
const WORKER_STEPS = ['Check that the message queue service is running.', 'Restart the order worker once the queue answers.'];
const DISK_TITLE = 'Storage controller reports failing reads';
// A finding without a playbook is titled by its location and file.
const BILLING_TITLE = 'Possible issue in billing \u00b7 billing.log';
const SIMULATED_TITLE = 'Simulated critical issue';
const PLAYBOOKS = `
  - id: e2e-worker-queue
    match:
      kind: log
      fingerprint_prefix: "log:file:worker.log"
    title: ${WORKER_TITLE}
    summary: The order worker was refused by its message queue.
    severity: Warning
    steps:
${WORKER_STEPS.map((step) => `      - ${step}`).join('\n')}

  - id: e2e-disk-failing
    match:
      kind: log
      fingerprint_prefix: "log:file:disk.log"
    title: ${DISK_TITLE}
    summary: Reads from the data disk keep failing.
    severity: Critical
    steps:
      - Back up your files now.
`;

// A reply that reads as a verdict for triage and as a report for the rest.
const ASSESSMENT = '## Decision\n**Yes** — the service keeps failing.\n\n## What this is\nA **repeated** failure.\n\n## Fix steps\n1. Restart it\n2. Watch the log';
const MODELS = {
  models: [
    { name: 'models/e2e-flash', displayName: 'E2E Flash', description: 'test model', supportedGenerationMethods: ['generateContent'] },
  ],
};

const scoreLabel = (score) => (score >= 85 ? 'Good' : score >= 65 ? 'Fair' : 'Poor');

// A log line time: yesterday at 10:47:12 UTC, recent enough for retention.
function yesterdayAt(time) {
  const day = new Date(Date.now() - 24 * 3600 * 1000).toISOString().slice(0, 10);
  return { line: `${day} ${time}`, stored: `${day}T${time}+00:00` };
}

function appendLines(file, lines) {
  fs.appendFileSync(file, lines.map((line) => `${line}\n`).join(''));
}

function openCriticalCount() {
  return desktop.openIssues().filter((issue) => issue.severity === 'critical').length;
}

function issueByFingerprint(prefix, { all = false } = {}) {
  const issues = all ? desktop.cliJson('issues', 'list', '--all', '--json') : desktop.openIssues();
  return issues.find((issue) => issue.fingerprint.startsWith(prefix));
}

// Every flow and the start are bounded; a hung step fails its flow.
const flow = (name, body) => test(name, { timeout: 240000 }, body);

let program;
let tray;
let gemini;
let page;
let browser;

async function startProgram(name) {
  const port = await freePort();
  const started = desktop.start([], { debugPort: port, name });
  await desktop.waitUntilSetUp(started);
  const attached = await attachPage(port);
  return { started, port, ...attached };
}

before(async () => {
  // TZ fixed: the page shows log times in local time.
  desktop.env.TZ = 'UTC';
  await desktop.prepare({ logFiles: [workerLog, diskLog, billingLog], playbooks: PLAYBOOKS });
  fs.mkdirSync(extraFolder, { recursive: true });
  fs.writeFileSync(path.join(extraFolder, 'extra.log'), '');
  await desktop.startFake('watcher', watcherRecord);
  await desktop.startFake('notifications', notificationsRecord, 'body');
  gemini = await desktop.startGemini();
  await gemini.setDefault({ text: ASSESSMENT });
  await gemini.setListing({ status: 200, body: MODELS });
  ({ started: program, page, browser } = await startProgram('quorvex'));
  tray = await desktop.tray(watcherRecord, program);
}, { timeout: 240000 });

after(async () => {
  await browser?.close().catch(() => {});
  try {
    // Outside CI: every view in both engines on the data the flows left, to
    // be looked at side by side.
    const folder = process.env.QUORVEX_E2E_SCREENSHOTS;
    if (folder) await writeScreenshots(desktop, folder);
  } finally {
    await desktop.close();
  }
}, { timeout: 300000 });

flow('first start: Home shows the score and four tiles, the tray the first badge, the pid file the pid', async () => {
  await waitForView(page, 'Quorvex');
  const badge = page.locator('.status-badge');
  await waitFor(async () => (await badge.count()) === 1, { what: 'the status badge' });
  // The page and the store agree once the start-up scans have settled.
  await waitFor(
    async () => {
      const points = desktop.cliJson('timeline', '--json');
      const label = await badge.getAttribute('aria-label');
      return points.length > 0 && label === `Health ${scoreLabel(points.at(-1).score)}`;
    },
    { timeout: 30000, what: "the badge to show the newest sample's score" },
  );
  const tiles = await page.locator('.metric:not(.latency-metric)').allTextContents();
  assert.equal(tiles.length, 4, tiles.join(' | '));
  ['CPU', 'Memory', 'Disk used', 'Wi\u2011Fi signal'].forEach((label, index) => assert.ok(tiles[index].includes(label), tiles[index]));
  for (const tile of tiles.slice(0, 3)) assert.match(tile, /\d+%/);
  const reachability = await page.locator('.latency-metric').allTextContents();
  assert.equal(reachability.length, 1, reachability.join(' | '));
  assert.match(reachability[0], /Loopback\s*\d+ ms/);

  assert.equal(await tray.tooltip(), criticalTooltip(openCriticalCount()));
  assert.equal(desktop.readPidFile(), String(program.pid));
  // Launch at login is on by default, so the start wrote its entry.
  assert.match(fs.readFileSync(autostartFile, 'utf8'), /--autostart/);
  await screenshot(page, 'home');
});

flow('error lines then Check now: the issue in its service group with the log time, its steps, Dismiss', async () => {
  const time = yesterdayAt('10:47:12');
  appendLines(workerLog, [`${time.line} ERROR worker: connection to queue refused`]);
  await navigate(page, 'Home');
  await click(page, 'Check now');
  await waitForText(page, 'Check complete', 60000);

  const stored = issueByFingerprint('log:file:worker.log');
  assert.ok(stored, 'the store holds the worker issue');
  assert.ok(stored.title.endsWith(WORKER_TITLE), stored.title);
  assert.equal(stored.first_seen, time.stored);
  assert.deepEqual(stored.recommendations, WORKER_STEPS);

  await navigate(page, 'Issues');
  await waitForView(page, 'Issues');
  const group = target('.issue-group', { hasText: WORKER_TITLE, inner: '.issue-group-link' });
  await waitFor(async () => (await count(page, group)) === 1, { what: 'the group card of the worker issue' });
  assert.equal((await textOf(page, group)).trim(), 'orders');
  const row = target('.issue-group', { hasText: WORKER_TITLE, inner: '.issue-row' });
  const rowText = await textOf(page, row);
  assert.ok(rowText.includes('10:47'), `the row shows the log line's time: ${rowText}`);
  assert.ok(rowText.includes('Log file · worker.log'), rowText);
  await screenshot(page, 'issues');

  await press(page, row);
  await waitForText(page, 'What to try');
  const steps = await page.locator('main ol li').allTextContents();
  assert.deepEqual(steps, WORKER_STEPS);
  assert.ok((await pageText(page)).includes(workerLog));
  await screenshot(page, 'issue-detail');

  await click(page, 'Dismiss');
  await waitForText(page, 'Issue dismissed');
  await waitForView(page, 'Issues');
  await waitForNoText(page, WORKER_TITLE);
  assert.equal(issueByFingerprint('log:file:worker.log'), undefined);
  assert.equal(issueByFingerprint('log:file:worker.log', { all: true }).acknowledged, true);
});

flow('a critical line then Check now in the tray: a notification, the badge, the page refreshed in place', async () => {
  await navigate(page, 'Issues');
  await waitForView(page, 'Issues');
  await markDocument(page);
  const before = openCriticalCount();
  const notesBefore = readRecords(notificationsRecord).length;
  appendLines(diskLog, [`${yesterdayAt('11:02:40').line} CRITICAL read failed on /dev/sdb: I/O error`]);
  await tray.click('Check now');

  const note = await waitFor(
    () => readRecords(notificationsRecord).slice(notesBefore).find((entry) => entry.summary.includes(DISK_TITLE)),
    { timeout: 60000, what: 'the notification of the critical issue' },
  );
  assert.equal(note.app_name, 'Quorvex');
  const critical = issueByFingerprint('log:file:disk.log');
  assert.equal(critical.severity, 'critical');
  assert.equal(openCriticalCount(), before + 1);
  await waitFor(async () => (await tray.tooltip()) === criticalTooltip(before + 1), { what: 'the tooltip of one more critical issue' });
  const oneMore = await tray.icon();

  // "health://changed" refreshed the page: the Issues view shows it.
  await waitForText(page, DISK_TITLE, 30000);
  assert.equal(await documentStillMarked(page), true, 'the page was not reloaded');

  await tray.click('Simulate critical issue');
  await waitFor(async () => (await tray.tooltip()) === criticalTooltip(before + 2), { timeout: 60000, what: 'the badge of the simulated issue' });
  const twoMore = await tray.icon();
  // Blank stand-in images of the badge look alike; drawn ones differ.
  if (oneMore.visible && twoMore.visible) assert.notEqual(twoMore.argb_sha, oneMore.argb_sha);
  assert.equal(issueByFingerprint('test:critical').severity, 'critical');
  await waitForText(page, SIMULATED_TITLE, 30000);
  // The simulation's scan may notify what the machine's state raises, but
  // never the simulated issue.
  const simulatedNotes = readRecords(notificationsRecord).filter((entry) => entry.summary.includes(SIMULATED_TITLE));
  assert.deepEqual(simulatedNotes, [], 'the simulated issue notifies nobody');
  assert.equal(await documentStillMarked(page), true);
});

flow('settings: switches, a folder through the file dialog, a reachability target, retention, each stored at once', async () => {
  await navigate(page, 'Settings');
  await waitForView(page, 'Settings');
  await screenshot(page, 'settings');

  const flips = [
    ['Start at login', 'start_with_windows'],
    ['Show Logs page', 'show_logs_nav'],
    ['Notify on critical issues', 'notify_critical'],
    ['Notify on warnings', 'notify_warning'],
  ];
  for (const [title, key] of flips) {
    const was = desktop.setting(key);
    assert.equal(await switchIsOn(page, title), was, title);
    await press(page, settingSwitch(title));
    await waitFor(() => desktop.setting(key) === !was, { what: `${key} to be stored` });
    await waitFor(async () => (await switchIsOn(page, title)) === !was, { what: `the switch "${title}" to move` });
  }
  // Launch at login follows the saved switch.
  assert.equal(fs.existsSync(autostartFile), false);
  // Back to the defaults the later flows rely on; the Logs page stays shown.
  for (const title of ['Start at login', 'Notify on critical issues', 'Notify on warnings']) {
    const on = await switchIsOn(page, title);
    await press(page, settingSwitch(title));
    await waitFor(async () => (await switchIsOn(page, title)) === !on, { what: `the switch "${title}" back` });
  }
  await waitFor(() => fs.existsSync(autostartFile), { what: 'the autostart entry again' });
  assert.ok((await page.locator('nav button').allTextContents()).includes('Logs'));

  await click(page, 'Add folder…');
  await answerFileDialog('Choose a log folder to watch', extraFolder);
  await waitFor(() => desktop.setting('file_log_paths').includes(extraFolder), { what: 'the folder to be watched' });
  await waitForText(page, extraFolder.replace(desktop.home, '~'));

  const second = `${desktop.target.url}second`;
  await setValue(page, byPlaceholder('Friendly name (e.g. My site)'), 'Second loopback');
  await setValue(page, byPlaceholder('https://example.com'), second);
  await click(page, 'Add');
  await waitFor(
    () => desktop.cliJson('latency', 'list', '--json').some((t) => t.url === second && t.label === 'Second loopback'),
    { what: 'the reachability target to be stored' },
  );
  await waitFor(async () => (await page.locator(`[aria-label="Friendly name for ${second}"]`).count()) === 1, {
    what: 'the target row',
  });

  const retention = await field(page, 'History retention (days)');
  await setValue(page, retention, '45', { leave: true });
  await waitFor(() => desktop.setting('retention_days') === 45, { what: 'the retention to be stored' });

  // A change made with the tool shows after the next refresh, and a page
  // save made after that keeps it.
  desktop.cli('config', 'set', 'notify_warning', 'true');
  assert.equal(await switchIsOn(page, 'Notify on warnings'), false);
  await click(page, 'Check now');
  await waitFor(async () => switchIsOn(page, 'Notify on warnings'), { timeout: 60000, what: 'the tool\u2019s change to show' });
  await setValue(page, retention, '60', { leave: true });
  await waitFor(() => desktop.setting('retention_days') === 60, { what: 'the second retention save' });
  assert.equal(desktop.setting('notify_warning'), true);
  assert.equal(desktop.setting('file_log_paths').includes(extraFolder), true);
});

flow('Gemini: a key tested against the service, Ask Gemini on Home, an automatic pass followed live', async () => {
  await navigate(page, 'Settings');
  const typedKey = 'e2e-key-0123456789';
  await setValue(page, byPlaceholder('Paste Gemini API key'), typedKey);
  await click(page, 'Test key');
  await waitForText(page, 'Verified — Ask Gemini is available', 60000);
  assert.equal(desktop.setting('gemini_key_verified'), true);
  assert.notEqual(desktop.setting('gemini_api_key'), typedKey);
  assert.ok((await gemini.requests('key_test')).some((request) => request.api_key === typedKey));
  // The verified key lists the models the key may use.
  const models = await field(page, 'Gemini model');
  await waitFor(async () => (await textOf(page, models)).includes('E2E Flash (e2e-flash)'), {
    what: 'the model list',
  });
  await screenshot(page, 'settings-gemini');

  await navigate(page, 'Home');
  const evaluation = { text: '## Overall\nThe device is **steady**.', prompt_tokens: 1234, output_tokens: 567 };
  await gemini.push({ for: 'evaluation', ...evaluation });
  await click(page, 'Ask Gemini');
  await waitForText(page, 'Gemini evaluation ready', 60000);
  const headings = await texts(page, target('.gemini-panel', { inner: 'h2, h3, h4' }));
  assert.ok(headings.some((heading) => heading.trim() === 'Overall'), headings.join(' | '));
  assert.equal((await textOf(page, target('.gemini-panel', { inner: 'strong' }))).trim(), 'steady');
  assert.match(await textOf(page, target('.gemini-panel', { inner: '.gemini-cost' })), /^1,234 in \+ 567 out tokens · /);
  await screenshot(page, 'home-gemini');

  // Automatic assessment: off and on again with the switch.
  await navigate(page, 'Settings');
  const autoTitle = 'Auto-assess every issue';
  assert.equal(desktop.setting('gemini_auto_triage'), true);
  await press(page, settingSwitch(autoTitle));
  await waitFor(() => desktop.setting('gemini_auto_triage') === false, { what: 'auto-triage off' });
  await waitFor(async () => !(await switchIsOn(page, autoTitle)), { what: 'the switch off' });
  await press(page, settingSwitch(autoTitle));
  await waitFor(() => desktop.setting('gemini_auto_triage') === true, { what: 'auto-triage on' });
  await waitForText(page, '200 Gemini calls left today.');

  // Lines without a playbook are queued for triage; their verdict is held
  // back so the page can be seen following the pass (a triage of what the
  // machine's state raised may come first and gets the default at once).
  await navigate(page, 'Gemini queue');
  await waitForView(page, 'Gemini queue');
  await gemini.push({ for: 'triage', issue: BILLING_TITLE, text: ASSESSMENT, delay_ms: 4000 });
  const time = yesterdayAt('12:05:33');
  // A finding without a playbook needs two lines of one message.
  const later = yesterdayAt('12:05:41');
  appendLines(billingLog, [
    `${time.line} ERROR invoice export failed: timeout talking to ledger`,
    `${later.line} ERROR invoice export failed: timeout talking to ledger`,
  ]);
  await tray.click('Check now');
  await waitForText(page, 'Gemini is reviewing “', 60000);
  await screenshot(page, 'gemini-running');
  await waitForText(page, 'Idle — nothing is being reviewed right now.', 60000);

  const reviewed = issueByFingerprint('log:file:billing.log');
  // The held verdict went to this issue's triage, so the page followed it.
  const triages = await gemini.requests('triage');
  assert.ok(
    triages.some((request) => request.user_text.includes(`Title: ${BILLING_TITLE}\n`)),
    'no triage of the billing issue',
  );
  assert.equal(reviewed.triage_status, 'keep');
  assert.match(reviewed.recommendations[0], /^Gemini:/);
  const recent = target('.issue-row', { hasText: reviewed.title });
  await waitFor(async () => (await count(page, recent)) > 0, { what: 'the verdict in Recently reviewed' });
  assert.ok((await pageText(page)).includes('Kept'));
  const used = desktop.setting('gemini_auto_triage_count');
  assert.ok(used >= 1, `calls used: ${used}`);
  await waitForText(page, `${200 - used} of 200 left today`);
  await screenshot(page, 'gemini');
  await navigate(page, 'Settings');
  await waitForText(page, `${200 - used} Gemini calls left today.`);
});

flow('the activity log shows new entries live while a scan runs; Clear leaves one entry', async () => {
  // A triage after this flow's scan would log on past the Clear whenever the
  // machine's state raises something new.
  desktop.cli('gemini', 'auto-triage', 'off');
  await navigate(page, 'Logs');
  await waitForView(page, 'Logs');
  await waitForText(page, 'Live activity from Quorvex');
  const rowsText = () => page.locator('main').textContent();
  const before = (await rowsText()).split('manual scan').length;
  await tray.click('Check now');
  await waitFor(async () => (await rowsText()).split('manual scan').length > before, {
    timeout: 60000,
    what: "the tray scan's entry to arrive live",
  });
  await screenshot(page, 'logs');

  await click(page, 'Clear');
  await waitForText(page, 'Logs cleared');
  await waitForText(page, 'activity log cleared from the UI');
  // The list starts again at the clear's own entry.
  const rows = await texts(page, target('[role="list"][aria-label="Activity log"]', { inner: '[role="listitem"]' }));
  assert.ok(rows[0].includes('activity log cleared from the UI'), rows.join(' | '));
  // Whatever the page asked for since is newer than the entry of the clear.
  const messages = desktop.activityMessages();
  assert.equal(messages[0], 'activity log cleared from the UI', messages.join(' | '));
});

flow('quorvex-cli open --view timeline shows the timeline', async () => {
  await navigate(page, 'Home');
  await waitForView(page, 'Quorvex');
  assert.match(desktop.cli('open', '--view', 'timeline').stdout, /Requested the Quorvex window/);
  await waitForView(page, 'Timeline');
  const checks = desktop.cliJson('timeline', '--json').length;
  // The legend counts the samples the store holds (none is added while the
  // view is open: only the suite scans).
  await waitForText(page, `${checks} checks`);
  assert.equal(await page.locator('[aria-label="Health timeline for the last 24 hours"]').count(), 1);
  await screenshot(page, 'timeline');
});

flow('the window closed and opened again from the tray keeps its page state', async () => {
  await navigate(page, 'Logs');
  await waitForView(page, 'Logs');
  const levels = await field(page, 'Filter logs by level');
  await setValue(page, levels, 'info');
  await markDocument(page);
  const [window] = await waitFor(() => windowsOf(program.pid), { what: 'the window' });
  closeWindow(window);
  await waitFor(() => windowsOf(program.pid).length === 0, { timeout: 10000, what: 'the window to hide' });
  assert.ok(program.alive());
  await tray.click('Open Quorvex');
  await waitFor(() => windowsOf(program.pid).includes(window), { timeout: 10000, what: 'the window to show again' });
  assert.equal(await documentStillMarked(page), true, 'the page was kept');
  await waitForView(page, 'Logs');
  assert.equal(await valueOf(page, levels), 'info');
});

flow('the grouping choice survives an Exit right after it; quorvex-cli stop ends the program', async () => {
  await navigate(page, 'Issues');
  await waitForView(page, 'Issues');
  await click(page, 'Severity', '[role="radiogroup"][aria-label="Group issues by"]');
  await waitFor(async () => (await page.evaluate(() => localStorage.getItem('quorvex.issues.groupBy'))) === 'severity', {
    what: 'the choice in local storage',
  });
  await tray.click('Exit');
  assert.equal(await program.wait(30000), 0);
  assert.equal(fs.existsSync(desktop.pidFile()), false);
  await browser.close().catch(() => {});

  ({ started: program, page, browser } = await startProgram('quorvex-again'));
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvex.issues.groupBy')), 'severity');
  await navigate(page, 'Issues');
  await waitForView(page, 'Issues');
  const chosen = target('[role="radiogroup"][aria-label="Group issues by"] [role="radio"]', { hasText: 'Severity' });
  await waitFor(async () => (await attribute(page, chosen, 'aria-checked')) === 'true', { what: 'Severity to be chosen' });
  assert.ok(await page.locator('.issue-buckets').count());

  assert.match(desktop.cli('status').stdout, /Agent: running/);
  assert.match(desktop.cli('stop').stdout, /Stop signal sent/);
  assert.equal(await program.wait(30000), 0);
  assert.equal(fs.existsSync(desktop.pidFile()), false);
  assert.match(desktop.cli('status').stdout, /Agent: stopped/);
});
