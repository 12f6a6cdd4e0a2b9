// web_page.mjs --rows FILE [--host PATH] [--rounds N] [--dist DIR]
//              [--compare DIR --compare-name NAME]: the
// built page (ui/dist) at real sizes, with the browser tests' fake bridge
// answering at once. With --host (bench/tools/webengine_page, run under an
// X server) it runs in the program's own engine, Qt WebEngine; without, in
// Debian's Chromium, and every row says which. With --compare, the page of
// another commit built into DIR (named NAME in the rows) is opened beside
// it, and its rounds of entering Issues and changing "Group by" at 1,500
// issues take turns with this page's: rows without a goal, for comparison.
// playwright-core and vite come from ui/node_modules.
//
// Paired in one page, the rounds taking turns between the sizes:
// - entering Issues from Home, 1,500 issues in 300 groups and 15 in 3: to
//   the first rows, and to every row in the document;
// - the same at 10,000, 40,000 and 100,000 issues in 500 groups beside
//   1,500 in 300, once each before the rounds: to the first rows, to every
//   row, the longest task of the page from the click until every row is in
//   (the engine reports tasks of 50 ms and more: 0 is none of them), the
//   longest gap between two animation frames in that time (a slice's style
//   and layout fall between tasks, where no task is counted), and going
//   back to Home, with its longest task; the page first makes a long task
//   of its own, and unless the engine reports it these rows have no figure
//   ("no observer"); every row at 40,000 and 100,000 beside 10,000 says
//   whether a slice costs its own rows or also those drawn before it;
// - each change of "Group by" (Latest, Severity, Gemini, back to Service);
// - the keyboard on a store of a few services with many issues each, from
//   long log lines: 1,500 issues in 60 groups of 25 and 25 in one group.
//   Right on the focused "Group by" pill twice through the four modes, each
//   press as soon as the last one has painted, as a user walks through them
//   (and the same changes by a click, beside them), and Tab through the
//   rows' buttons, each from the key's event to the first frame painted
//   with the focus moved and, for Right, the new grouping shown;
// - a Gemini reply of about 75 KB and 1.5 MB, and the same lines as plain
//   paragraphs, one <p> a line built once in a box of the reply's size and
//   type, without the reply's own rules: the floor a renderer can reach;
// - a live entry of the activity log ("logs://entry"), with 2,000 entries
//   in the list and with 10, to the frame that shows it at the list's
//   bottom.
// A time runs from the frame in which the action starts to the first frame
// painted after the page shows its result, each from a collected heap.
// Medians go to FILE as rows:
// name, value, unit.
import { appendFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { parseArgs } from 'node:util';

const ui = path.resolve(import.meta.dirname, '..', 'ui');
const require = createRequire(path.join(ui, 'package.json'));
const { chromium } = require('playwright-core');
const { runnerImport } = await import(require.resolve('vite'));

const { values: options } = parseArgs({
  options: {
    rows: { type: 'string' },
    host: { type: 'string' },
    rounds: { type: 'string', default: '5' },
    dist: { type: 'string', default: path.join(ui, 'dist') },
    compare: { type: 'string' },
    'compare-name': { type: 'string' },
  },
});
if (options.rows === undefined || (options.compare !== undefined) !== (options['compare-name'] !== undefined)) {
  throw new Error(
    'usage: web_page.mjs --rows FILE [--host PATH] [--rounds N] [--dist DIR] [--compare DIR --compare-name NAME]',
  );
}
const rounds = Number(options.rounds);

// The tests' own fixtures and fake bridge, so the bench draws what they check.
const load = async (file) =>
  (await runnerImport(path.join(ui, 'browser', file), { configFile: false, logLevel: 'silent' })).module;
const fixtures = await load('view-fixtures.ts');
const { installFakeBridge } = await load('fake-bridge.ts');
const { serveFolder } = await load('static-server.ts');
const { openInProgramEngine } = await load('program-engine.ts');

const sizes = [
  { name: '1,500 issues in 300 groups', issues: fixtures.manyIssues(1500, 300) },
  { name: '15 issues in 3 groups', issues: fixtures.manyIssues(15, 3) },
];
const fillSizes = [
  { name: '1,500 issues in 300 groups', issues: sizes[0].issues },
  { name: '10,000 issues in 500 groups', issues: fixtures.manyIssues(10_000, 500) },
  { name: '40,000 issues in 500 groups', issues: fixtures.manyIssues(40_000, 500) },
  { name: '100,000 issues in 500 groups', issues: fixtures.manyIssues(100_000, 500) },
];
const keyboardSizes = [
  { name: '1,500 issues in 60 groups of 25 with long evidence', issues: fixtures.logLineIssues(1500, 60) },
  { name: '25 issues in one group', issues: fixtures.logLineIssues(25, 1) },
];
// Tabs timed per round, from the button of the tenth row on.
const tabsPerRound = 8;
const replies = [
  { name: '75 KB', text: fixtures.longReply(75_000) },
  { name: '1.5 MB', text: fixtures.longReply(1_500_000) },
];
const groupModes = ['Latest', 'Severity', 'Gemini', 'Service'];
const logSizes = [
  { name: '2,000 entries', entries: fixtures.logEntries(2000) },
  { name: '10 entries', entries: fixtures.logEntries(10) },
];
// Live entries timed per round and size; their ids follow every stored one.
const liveEntriesPerRound = 8;
let nextLiveId = 1_000_000;

const bridge = fixtures.viewBridge({
  list_issues: { ok: sizes[0].issues },
  get_settings: {
    ok: fixtures.settingsRecord({ gemini_api_key: fixtures.MASKED_KEY, gemini_key_verified: true }),
  },
  gemini_system_eval: { hold: true },
});

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openInChromium(url) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  const context = await browser.newContext({ viewport: { width: 1080, height: 720 } });
  await context.addInitScript(installFakeBridge, bridge);
  const page = await context.newPage();
  await page.goto(url);
  return { engine: 'Debian Chromium', page, close: () => browser.close() };
}

async function openInHost(url, host) {
  return { engine: 'Qt WebEngine', ...(await openInProgramEngine(url, bridge, host)) };
}

// In the page: the time from the frame in which `start` runs to the first
// frame painted once `ready` holds; with `done`, also to the first frame
// painted once that holds, the pair as [ready, done].
function installTimer() {
  // Resolves at the message that follows the painting of the first frame in
  // which `holds` is true, checked before the frame paints: after the
  // microtasks of `first` (React draws a click's update in one), then where
  // each later frame begins, so a change made by a task between frames counts
  // only once it is painted. `also` says whether `alongside` held in that
  // same frame.
  const paintedOnce = (holds, first, alongside = () => false) =>
    new Promise((resolve) => {
      const check = () => {
        if (!holds()) {
          requestAnimationFrame(check);
          return;
        }
        const also = alongside();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve({ at: performance.now(), also });
        channel.port2.postMessage(0);
      };
      requestAnimationFrame(() => {
        if (first === undefined) return check();
        first();
        queueMicrotask(check);
      });
    });
  // The time from the next key's event to the first frame painted once
  // `ready` holds, kept in __benchKeyResult: armed before the key is sent,
  // read once it has been.
  window.__benchArmKey = (ready) => {
    let began = null;
    const onKey = (event) => {
      began = event.timeStamp;
      window.removeEventListener('keydown', onKey, true);
    };
    window.addEventListener('keydown', onKey, true);
    window.__benchKeyResult = paintedOnce(() => began !== null && ready()).then((shown) => shown.at - began);
  };
  // Whether the issue list shows the grouping `label`, and with `focused` the focus on its pill.
  window.__benchGroupingShown = (label, focused) =>
    document.querySelector('.seg-pill.is-active')?.textContent === label &&
    (!focused || document.activeElement?.textContent === label) &&
    document.querySelector(label === 'Service' ? '.issue-groups' : '.issue-buckets') !== null &&
    document.querySelector('.issue-row') !== null;
  window.__benchTime = async (start, ready, done) => {
    let began = 0;
    const shown = await paintedOnce(
      ready,
      () => {
        began = performance.now();
        start();
      },
      done,
    );
    if (done === undefined) return shown.at - began;
    const finished = shown.also ? shown : await paintedOnce(done);
    return [shown.at - began, finished.at - began];
  };
  // The rows the list shows once drawn: every issue, but for collapsed buckets.
  window.__benchRowsShown = (total) =>
    document.querySelector('.issue-buckets') === null
      ? total
      : [...document.querySelectorAll('.bucket:not(.is-collapsed) .bucket-count')].reduce(
          (sum, count) => sum + Number(count.textContent),
          0,
        );
  // Whether the activity log's last row, found from the list's end inward, shows the message.
  const lastLogRow = (element) => {
    for (let child = element.lastElementChild; child !== null; child = child.previousElementSibling) {
      const row = child.classList.contains('log-row') ? child : lastLogRow(child);
      if (row !== null) return row;
    }
    return null;
  };
  window.__benchNewestLogRow = () => {
    const list = document.querySelector('.log-list');
    return list === null ? null : lastLogRow(list);
  };
  window.__benchNewestLogIs = (message) =>
    window.__benchNewestLogRow()?.querySelector('.log-message')?.textContent.startsWith(message) === true;
  // Tasks of 50 ms and more, as the engine reports them, and the longest of
  // those that began at or after `since`; read once the observer has had its
  // turn.
  const longTasks = [];
  try {
    new PerformanceObserver((list) => longTasks.push(...list.getEntries())).observe({ type: 'longtask' });
  } catch {
    // An engine without the entry type reports nothing; the control below says so.
  }
  window.__benchLongestTask = (since) =>
    Math.max(0, ...longTasks.filter((task) => task.startTime >= since).map((task) => task.duration));
  // The longest gap between two animation frames from `true` to `false`,
  // which returns it: the style and layout a slice leaves to its frame are
  // part of no task of the page's, and show here.
  let frames = null;
  window.__benchFrameGaps = (watching) => {
    if (!watching) {
      const longest = frames?.longest ?? 0;
      frames = null;
      return longest;
    }
    const watched = { last: null, longest: 0 };
    const next = (at) => {
      if (frames !== watched) return;
      if (watched.last !== null) watched.longest = Math.max(watched.longest, at - watched.last);
      watched.last = at;
      requestAnimationFrame(next);
    };
    frames = watched;
    requestAnimationFrame(next);
    return 0;
  };
  // The rows in the document, counted by the boxes that hold them, which each
  // task's additions name: counting 100,000 rows at each frame would cost
  // more than what is timed. Watched only while a fill is timed, so the
  // other rounds do not pay for it.
  const rowBoxes = new Set();
  const rowWatcher = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        if (node.classList.contains('issue-row-wrap')) rowBoxes.add(node.parentElement);
        for (const row of node.getElementsByClassName('issue-row-wrap')) rowBoxes.add(row.parentElement);
      }
    }
  });
  window.__benchWatchRows = (watching) => {
    rowBoxes.clear();
    if (watching) rowWatcher.observe(document.body, { childList: true, subtree: true });
    else rowWatcher.disconnect();
  };
  window.__benchRowCount = () => {
    let rows = 0;
    for (const box of rowBoxes) {
      if (box.isConnected) rows += box.childElementCount;
      else rowBoxes.delete(box);
    }
    return rows;
  };
  // From the scope's first element: a query of the whole document would walk
  // every row, and at 100,000 rows that alone is a quarter of a second of the
  // click's task.
  window.__benchButton = (scope, name) =>
    [...document.querySelector(scope).querySelectorAll('button')].find((button) => button.textContent.trim() === name);
}

// The control of the longest-task rows: a task of 200 ms made on purpose,
// which the engine has to report as one of at least 150 ms.
async function longTasksObserved(page) {
  const since = await page.evaluate(() => performance.now());
  await page.evaluate(
    () =>
      new Promise((done) =>
        setTimeout(() => {
          const end = performance.now() + 200;
          while (performance.now() < end);
          done();
        }),
      ),
  );
  await sleep(500);
  return (await page.evaluate((from) => window.__benchLongestTask(from), since)) >= 150;
}

// Each timed action starts from a collected heap, so it does not pay for the
// garbage of the one before (a 1.5 MB reply leaves a great deal).
async function collectGarbage(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  await session.detach();
}

const clickNav = (page, name, readySelector) =>
  page.evaluate(
    ([label, selector]) =>
      window.__benchTime(
        () => window.__benchButton('nav', label).click(),
        () => document.querySelector(selector) !== null,
      ),
    [name, readySelector],
  );

const activityCalls = (page) =>
  page.evaluate(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'gemini_activity').length);

// Swaps the open issues through the page's own refresh, as a scan would. The
// list goes over in parts: one message of 100,000 issues is more than the
// debugging port carries well.
async function showIssues(page, size) {
  const before = await activityCalls(page);
  await page.evaluate(() => {
    window.__benchIssues = [];
  });
  for (let at = 0; at < size.issues.length; at += 2000) {
    await page.evaluate((part) => window.__benchIssues.push(...part), size.issues.slice(at, at + 2000));
  }
  await page.evaluate(() => {
    window.__fakeBridge.script('list_issues', { ok: window.__benchIssues });
    delete window.__benchIssues;
    window.__fakeBridge.emit('health://changed', null);
  });
  // The refresh asks for the activity once the issues are in its state.
  while ((await activityCalls(page)) <= before) await sleep(20);
  await sleep(200);
}

async function issuesRound(page, size, figures) {
  await clickNav(page, 'Home', '.hero');
  await showIssues(page, size);
  await collectGarbage(page);
  // The first rows show in the frame that enters; the rest follow.
  const [enter, everyRow] = await page.evaluate(
    (rows) =>
      window.__benchTime(
        () => window.__benchButton('nav', 'Issues').click(),
        () => document.querySelector('.issue-row') !== null,
        () => document.querySelectorAll('.issue-row').length === rows,
      ),
    size.issues.length,
  );
  figures.enter.push(enter);
  figures.everyRow.push(everyRow);
  for (const mode of groupModes) {
    await collectGarbage(page);
    // Each change starts from the whole list drawn, as a user sees it, and
    // so pays for taking every row of the last arrangement down.
    const [time, everyRow] = await page.evaluate(
      ([label, total]) =>
        window.__benchTime(
          () => window.__benchButton('.seg-track', label).click(),
          () =>
            document.querySelector('.seg-pill.is-active')?.textContent === label &&
            document.querySelector(label === 'Service' ? '.issue-groups' : '.issue-buckets') !== null &&
            document.querySelector('.issue-row') !== null,
          () => document.querySelectorAll('.issue-row').length === window.__benchRowsShown(total),
        ),
      [mode, size.issues.length],
    );
    (figures.change[mode] ??= []).push(time);
    (figures.changeEveryRow[mode] ??= []).push(everyRow);
  }
}

// Entering Issues at a size, once: to the first rows and to every row, with
// the longest task and the longest gap between frames from the click until
// every row is in; then going back to Home, with its own longest task.
async function fillRound(page, size) {
  await clickNav(page, 'Home', '.hero');
  await showIssues(page, size);
  await collectGarbage(page);
  await page.evaluate(() => window.__benchWatchRows(true));
  const began = await page.evaluate(() => performance.now());
  const [enter, everyRow, frameGap] = await page.evaluate(async (rows) => {
    window.__benchFrameGaps(true);
    const times = await window.__benchTime(
      () => window.__benchButton('nav', 'Issues').click(),
      () => window.__benchRowCount() > 0,
      () => window.__benchRowCount() === rows,
    );
    return [...times, window.__benchFrameGaps(false)];
  }, size.issues.length);
  await sleep(500);
  const longestEntering = await page.evaluate((since) => window.__benchLongestTask(since), began);
  await collectGarbage(page);
  const left = await page.evaluate(() => performance.now());
  const home = await clickNav(page, 'Home', '.hero');
  await sleep(500);
  const longestLeaving = await page.evaluate((since) => window.__benchLongestTask(since), left);
  await page.evaluate(() => window.__benchWatchRows(false));
  return { enter, everyRow, frameGap, longestEntering, home, longestLeaving };
}

const everyRowDrawn = (page, total) =>
  page.waitForFunction((rows) => document.querySelectorAll('.issue-row').length === window.__benchRowsShown(rows), total, {
    timeout: 60_000,
  });

// Right on the focused pill twice through the four modes, then the same
// changes by a click, each as soon as the last one has painted; then Tab
// through the rows' buttons, from the whole list drawn.
async function keyboardRound(page, size, figures) {
  await clickNav(page, 'Home', '.hero');
  await showIssues(page, size);
  await page.evaluate(() => window.__benchButton('nav', 'Issues').click());
  await everyRowDrawn(page, size.issues.length);
  await page.evaluate(() => document.querySelector('.seg-pill.is-active').focus());
  await collectGarbage(page);
  for (const mode of [...groupModes, ...groupModes]) {
    await page.evaluate((label) => window.__benchArmKey(() => window.__benchGroupingShown(label, true)), mode);
    await page.keyboard.press('ArrowRight');
    (figures.arrow[mode] ??= []).push(await page.evaluate(() => window.__benchKeyResult));
  }
  await everyRowDrawn(page, size.issues.length);
  await collectGarbage(page);
  for (const mode of [...groupModes, ...groupModes]) {
    (figures.click[mode] ??= []).push(
      await page.evaluate(
        (label) =>
          window.__benchTime(
            () => window.__benchButton('.seg-track', label).click(),
            () => window.__benchGroupingShown(label, false),
          ),
        mode,
      ),
    );
  }
  await everyRowDrawn(page, size.issues.length);
  await page.evaluate(() => document.querySelectorAll('.issue-row')[9].focus());
  for (let tab = 0; tab < tabsPerRound; tab += 1) {
    await collectGarbage(page);
    await page.evaluate(() => {
      const from = document.activeElement;
      window.__benchArmKey(() => document.activeElement !== from && document.activeElement !== document.body);
    });
    await page.keyboard.press('Tab');
    figures.tab.push(await page.evaluate(() => window.__benchKeyResult));
  }
  const left = await page.evaluate(() => document.activeElement?.closest('.issue-list') !== null);
  if (!left) throw new Error('Tab left the issue list');
}

async function replyRound(page, reply, figures) {
  await clickNav(page, 'Home', '.hero');
  await collectGarbage(page);
  // The floor: the same lines as plain paragraphs in a box of the same kind.
  figures.floor.push(
    await page.evaluate((text) => {
      const panel = document.querySelector('.gemini-panel');
      let box;
      const time = window.__benchTime(
        () =>
          setTimeout(() => {
            box = document.createElement('div');
            box.style.cssText =
              'max-height: min(52vh, 520px); overflow-y: auto; padding: 14px 16px; line-height: 1.55; overflow-wrap: anywhere';
            const lines = document.createDocumentFragment();
            for (const line of text.split('\n')) {
              if (line.trim() === '') continue;
              const paragraph = document.createElement('p');
              paragraph.textContent = line;
              lines.append(paragraph);
            }
            box.append(lines);
            panel.append(box);
          }),
        () => box !== undefined,
      );
      return time.then((ms) => {
        box.remove();
        return ms;
      });
    }, reply.text),
  );
  // The reply: asked for, then answered at once.
  await page.evaluate(() => window.__benchButton('.gemini-panel', 'Ask Gemini').click());
  await page.waitForFunction(() => document.querySelector('.gemini-pending') !== null);
  await collectGarbage(page);
  figures.reply.push(
    await page.evaluate(
      (text) =>
        window.__benchTime(
          () =>
            window.__fakeBridge.release('gemini_system_eval', {
              ok: { text, usage: { prompt_tokens: 1, output_tokens: 1, total_tokens: 2, model: 'bench' } },
            }),
          () => document.querySelector('.gemini-pending') === null && document.querySelector('.gemini-result') !== null,
        ),
      reply.text,
    ),
  );
}

async function logsRound(page, size, times) {
  await clickNav(page, 'Home', '.hero');
  await page.evaluate((entries) => window.__fakeBridge.script('get_logs', { ok: entries }), size.entries);
  await page.evaluate(() => window.__benchButton('nav', 'Logs').click());
  const last = size.entries.at(-1).message;
  await page.waitForFunction(
    ([count, message]) =>
      document.querySelectorAll('.log-row').length === count && window.__benchNewestLogIs(message),
    [size.entries.length, last],
  );
  for (let entry = 0; entry < liveEntriesPerRound; entry += 1) {
    await collectGarbage(page);
    const live = fixtures.logEntry(nextLiveId++);
    times.push(
      await page.evaluate(
        (entry) =>
          window.__benchTime(
            () => window.__fakeBridge.emit('logs://entry', entry),
            () => window.__benchNewestLogIs(entry.message),
          ),
        live,
      ),
    );
  }
  // Timed or not, the newest entry has to be in sight.
  const hidden = await page.evaluate(() => {
    const list = document.querySelector('.log-list');
    return window.__benchNewestLogRow().getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
  });
  if (hidden > 1) throw new Error(`the newest log entry stands ${hidden} px below the list's bottom`);
}

const open = async (dist) => {
  const url = (await serveFolder(path.resolve(dist))).url;
  const opened = options.host === undefined ? await openInChromium(url) : await openInHost(url, options.host);
  await opened.page.waitForFunction(() => document.querySelector('.hero') !== null, undefined, { timeout: 30_000 });
  await opened.page.evaluate(installTimer);
  return opened;
};
const subject = await open(options.dist);
const compared = options.compare === undefined ? null : await open(options.compare);
const rows = [];
try {
  const { page } = subject;
  const observed = await longTasksObserved(page);
  const issueFigures = sizes.map(() => ({ enter: [], everyRow: [], change: {}, changeEveryRow: {} }));
  const comparedFigures = { enter: [], everyRow: [], change: {}, changeEveryRow: {} };
  const replyFigures = replies.map(() => ({ reply: [], floor: [] }));
  const logFigures = logSizes.map(() => []);
  const keyFigures = () => ({ arrow: {}, click: {}, tab: [] });
  const keyboardFigures = keyboardSizes.map(keyFigures);
  // First, while Home shows no Gemini reply: the reply rounds leave theirs
  // on Home, and drawing it would count in going back to Home.
  const fillFigures = [];
  for (const size of fillSizes) {
    console.error(`bench: web page (${subject.engine}), ${size.name}`);
    fillFigures.push(await fillRound(page, size));
  }
  // One warm-up round of each, not counted. The rounds of entering Issues
  // come before the others, while Home still shows no Gemini reply: taking
  // 1.5 MB of one down would count in entering, and the page compared with
  // this one has none to take down.
  for (let round = 0; round <= rounds; round += 1) {
    console.error(`bench: web page (${subject.engine}), entering Issues, round ${round} of ${rounds}`);
    const counted = round > 0;
    for (const [index, size] of sizes.entries()) {
      await issuesRound(page, size, counted ? issueFigures[index] : { enter: [], everyRow: [], change: {}, changeEveryRow: {} });
      if (compared !== null && index === 0) {
        await issuesRound(compared.page, size, counted ? comparedFigures : { enter: [], everyRow: [], change: {}, changeEveryRow: {} });
      }
    }
  }
  for (let round = 0; round <= rounds; round += 1) {
    console.error(`bench: web page (${subject.engine}), round ${round} of ${rounds}`);
    const counted = round > 0;
    for (const [index, reply] of replies.entries()) {
      await replyRound(page, reply, counted ? replyFigures[index] : { reply: [], floor: [] });
    }
    for (const [index, size] of logSizes.entries()) await logsRound(page, size, counted ? logFigures[index] : []);
    for (const [index, size] of keyboardSizes.entries()) {
      await keyboardRound(page, size, counted ? keyboardFigures[index] : keyFigures());
    }
  }

  await showIssues(page, sizes[1]);

  const tag = `web [${subject.engine}]`;
  const row = (name, value, unit) => rows.push(`${tag} ${name}\t${value.toFixed(unit === 'x' ? 2 : 1)}\t${unit}`);
  // A longest task is a figure only where the control showed the observer at work.
  const longestRow = (name, value) => {
    if (observed) row(name, value, 'ms');
    else rows.push(`${tag} ${name}\t-\tms\tno observer: a task of 200 ms made on purpose was not reported`);
  };
  const enter = issueFigures.map((figures) => median(figures.enter));
  // Each change's median; the slowest of them stands for the size.
  const slowestChange = issueFigures.map((figures) => Math.max(...groupModes.map((mode) => median(figures.change[mode]))));
  for (const [index, size] of sizes.entries()) {
    row(`entering Issues, ${size.name}`, enter[index], 'ms');
    row(`entering Issues until every row is drawn, ${size.name}`, median(issueFigures[index].everyRow), 'ms');
    for (const mode of groupModes) row(`Group by ${mode}, ${size.name}`, median(issueFigures[index].change[mode]), 'ms');
    row(`changing Group by (slowest), ${size.name}`, slowestChange[index], 'ms');
    const slowestEveryRow = Math.max(...groupModes.map((mode) => median(issueFigures[index].changeEveryRow[mode])));
    row(`changing Group by until every row is drawn (slowest), ${size.name}`, slowestEveryRow, 'ms');
  }
  row('entering Issues 1,500 / 15', enter[0] / enter[1], 'x');
  row('changing Group by 1,500 / 15', slowestChange[0] / slowestChange[1], 'x');
  if (compared !== null) {
    const name = options['compare-name'];
    const comparedEnter = median(comparedFigures.enter);
    const comparedChange = Math.max(...groupModes.map((mode) => median(comparedFigures.change[mode])));
    row(`entering Issues, ${sizes[0].name}, page of ${name}`, comparedEnter, 'ms');
    row(`changing Group by (slowest), ${sizes[0].name}, page of ${name}`, comparedChange, 'ms');
    row(`entering Issues, ${sizes[0].name}, this page / page of ${name}`, enter[0] / comparedEnter, 'x');
    row(`changing Group by (slowest), ${sizes[0].name}, this page / page of ${name}`, slowestChange[0] / comparedChange, 'x');
  }
  for (const [index, reply] of replies.entries()) {
    const { reply: times, floor } = replyFigures[index];
    row(`reply ${reply.name}`, median(times), 'ms');
    row(`plain paragraphs ${reply.name}`, median(floor), 'ms');
    row(`reply / plain paragraphs ${reply.name}`, median(times) / median(floor), 'x');
  }
  const slowest = (byMode) => Math.max(...groupModes.map((mode) => median(byMode[mode])));
  const arrow = keyboardFigures.map((figures) => slowest(figures.arrow));
  const tab = keyboardFigures.map((figures) => median(figures.tab));
  for (const [index, size] of keyboardSizes.entries()) {
    row(`Group by by arrow key (slowest), ${size.name}`, arrow[index], 'ms');
    row(`Group by by click (slowest), ${size.name}`, slowest(keyboardFigures[index].click), 'ms');
    row(`Tab between rows, ${size.name}`, tab[index], 'ms');
  }
  row('Group by by arrow key 1,500 in 60 groups / 25 in one', arrow[0] / arrow[1], 'x');
  row('Tab between rows 1,500 in 60 groups / 25 in one', tab[0] / tab[1], 'x');
  for (const [index, size] of fillSizes.entries()) {
    const figures = fillFigures[index];
    // The 1,500 rounds above give its medians of the first two.
    if (index > 0) {
      row(`entering Issues, ${size.name}`, figures.enter, 'ms');
      row(`entering Issues until every row is drawn, ${size.name}`, figures.everyRow, 'ms');
    }
    longestRow(`longest task entering Issues until every row is drawn, ${size.name}`, figures.longestEntering);
    row(`longest gap between animation frames entering Issues until every row is drawn, ${size.name}`, figures.frameGap, 'ms');
    row(`back to Home from every row, ${size.name}`, figures.home, 'ms');
    longestRow(`longest task back to Home, ${size.name}`, figures.longestLeaving);
  }
  // Beside 10,000: what every row costs as the list grows, 4x and 10x the
  // rows at a steady cost per slice.
  const everyRowAt = (name) => fillFigures[fillSizes.findIndex((size) => size.name.startsWith(name))].everyRow;
  for (const name of ['40,000', '100,000']) {
    row(`entering Issues until every row is drawn ${name} / 10,000 in 500 groups`, everyRowAt(name) / everyRowAt('10,000'), 'x');
  }
  const liveEntry = logFigures.map(median);
  for (const [index, size] of logSizes.entries()) row(`live log entry, ${size.name}`, liveEntry[index], 'ms');
  row('live log entry 2,000 / 10 entries', liveEntry[0] / liveEntry[1], 'x');
} finally {
  await subject.close();
  await compared?.close();
}
appendFileSync(options.rows, rows.join('\n') + '\n');
process.exit(0);
