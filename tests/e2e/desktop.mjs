// The end-to-end suite's environment: one private run of the real desktop
// program with its own data directory, HOME and XDG_CONFIG_HOME, loopback
// reachability targets and watched log files saved before it starts, the
// desktop tests' fakes of the tray watcher and the notification service on
// the session bus, the fake Gemini service, and the page over the engine's
// debugging port.
//
// It expects to run inside xvfb-run and dbus-run-session (tests/e2e/CMakeLists.txt).
// Every wait is bounded and every process started here is ended by its pid.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';

export const BIN_DIR = process.env.QUORVEX_BIN_DIR ?? '';
export const SOURCE_DIR = process.env.QUORVEX_SOURCE_DIR ?? path.resolve(import.meta.dirname, '..', '..');
export const PROGRAM = path.join(BIN_DIR, 'quorvex');
export const CLI = path.join(BIN_DIR, 'quorvex-cli');
const CLOSE_WINDOW = path.join(BIN_DIR, 'close_window');
const FAKE_GEMINI = path.join(BIN_DIR, 'fake_gemini_service');
const DESKTOP_TESTS = path.join(SOURCE_DIR, 'tests', 'desktop');
const TRAY_HELPER = path.join(SOURCE_DIR, 'tests', 'e2e', 'tray_helper.py');
const PID_FILE = 'quorvex-agent.pid';

// The page's own pinned copy of playwright-core (ui/package-lock.json).
const requireFromUi = createRequire(path.join(SOURCE_DIR, 'ui', 'package.json'));
export const { chromium } = requireFromUi('playwright-core');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `predicate` (sync or async) until it gives a true value, which it returns.
export async function waitFor(predicate, { timeout = 30000, what = 'a condition', interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await predicate();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      throw new Error(`timed out after ${Math.round(timeout / 1000)} s waiting for ${what}${cause}`);
    }
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A started program with its output in files.
export class Process {
  constructor(args, env, logDir, name, { stdin = 'ignore' } = {}) {
    this.name = name;
    this.outPath = path.join(logDir, `${name}.out`);
    this.errPath = path.join(logDir, `${name}.err`);
    const out = fs.openSync(this.outPath, 'w');
    const err = fs.openSync(this.errPath, 'w');
    this.child = spawn(args[0], args.slice(1), { env, stdio: [stdin, out, err] });
    fs.closeSync(out);
    fs.closeSync(err);
    this.pid = this.child.pid;
    this.exitCode = undefined;
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exitCode = code ?? signal;
        resolve(this.exitCode);
      });
    });
  }

  alive() {
    return this.exitCode === undefined;
  }

  // The exit status, or undefined when it has not ended within `timeout`.
  async wait(timeout) {
    return Promise.race([this.exited, sleep(timeout).then(() => undefined)]);
  }

  // SIGTERM, then SIGKILL when it has not ended in `timeout`.
  async stop(timeout = 10000) {
    if (this.alive()) {
      this.child.kill('SIGTERM');
      if ((await this.wait(timeout)) === undefined) {
        this.child.kill('SIGKILL');
        await this.wait(5000);
      }
    }
    return this.exitCode;
  }

  output() {
    const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
    return read(this.outPath) + read(this.errPath);
  }
}

// A helper process that answers one JSON line for each JSON line it is sent
// (the fake Gemini service, the tray helper).
class LineProcess extends Process {
  constructor(args, env, logDir, name) {
    super(args, env, logDir, name, { stdin: 'pipe' });
    // Standard output goes to a file; re-read it for the answers.
    this.answered = 0;
    this.queue = Promise.resolve();
  }

  lines() {
    return fs.readFileSync(this.outPath, 'utf8').split('\n').filter((line) => line !== '');
  }

  async nextLine(index, timeout) {
    return waitFor(
      () => {
        if (!this.alive()) throw new Error(`${this.name} ended: ${this.output()}`);
        return this.lines()[index];
      },
      { timeout, what: `${this.name} to answer` },
    );
  }

  // Sends one command and gives its answer; calls are answered in order.
  request(command, timeout = 30000) {
    const run = async () => {
      const index = this.answered++;
      this.child.stdin.write(`${JSON.stringify(command)}\n`);
      const answer = JSON.parse(await this.nextLine(index, timeout));
      if (answer && !Array.isArray(answer) && answer.error) throw new Error(`${this.name}: ${answer.error}`);
      return answer;
    };
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => {});
    return result;
  }

  async stop(timeout = 5000) {
    if (this.alive()) this.child.stdin.end();
    if ((await this.wait(timeout)) === undefined) return super.stop(timeout);
    return this.exitCode;
  }
}

// The fake Gemini service (tests/e2e/fake_gemini_service.cpp).
export class FakeGemini extends LineProcess {
  async ready() {
    const first = JSON.parse(await this.nextLine(0, 10000));
    this.answered = 1;
    this.baseUrl = `http://127.0.0.1:${first.port}`;
    return this;
  }
  setDefault(reply) {
    return this.request({ op: 'default', ...reply });
  }
  // `reply.for` names the kind of request it answers (fake_gemini_service.cpp):
  // the program sends requests of its own, a triage after any scan.
  push(reply) {
    return this.request({ op: 'push', ...reply });
  }
  setListing(reply) {
    return this.request({ op: 'listing', ...reply });
  }
  // The requests so far, or only those of one kind.
  requests(kind) {
    return this.request(kind ? { op: 'requests', kind } : { op: 'requests' });
  }
}

// The program's tray item over the session bus (tests/e2e/tray_helper.py).
export class Tray extends LineProcess {
  async ready() {
    const first = JSON.parse(await this.nextLine(0, 40000));
    this.answered = 1;
    if (first.error) throw new Error(first.error);
    return this;
  }
  async tooltip() {
    return (await this.request({ op: 'tooltip' })).tooltip;
  }
  async labels() {
    return (await this.request({ op: 'labels' })).labels;
  }
  icon() {
    return this.request({ op: 'icon' });
  }
  click(label) {
    return this.request({ op: 'click', label });
  }
}

// An HTTP server on 127.0.0.1 answering 204 to every GET: the only
// reachability target the program probes.
async function startLoopbackTarget() {
  const server = http.createServer((request, response) => {
    response.writeHead(204);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export function criticalTooltip(count) {
  if (count === 0) return 'Quorvex \u2014 Device Health';
  return `Quorvex \u2014 ${count} critical issue${count === 1 ? '' : 's'}`;
}

export class Desktop {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-e2e-'));
    this.data = path.join(this.root, 'data');
    this.home = path.join(this.root, 'home');
    this.logs = path.join(this.root, 'logs');
    this.watched = path.join(this.root, 'watched');
    for (const folder of [this.data, this.home, this.logs, this.watched]) fs.mkdirSync(folder, { mode: 0o700 });
    this.configHome = path.join(this.home, '.config');
    this.env = {
      ...process.env,
      QUORVEX_DATA_DIR: this.data,
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: path.join(this.home, '.local', 'share'),
      XDG_STATE_HOME: path.join(this.home, '.local', 'state'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      NO_COLOR: '1',
      // Chromium refuses to run as root inside its sandbox.
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      // The web engine's own code trips these checks in a sanitized process;
      // the program's code is checked by every other suite.
      ASAN_OPTIONS: 'detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0',
    };
    delete this.env.QTWEBENGINE_REMOTE_DEBUGGING;
    delete this.env.QUORVEX_GEMINI_BASE_URL;
    this.processes = [];
  }

  // Saves what the program must find at its first start: loopback targets
  // only, the given log files as the only watched locations, a pause long
  // enough that only the suite's own checks scan.
  async prepare({ logFiles = [], playbooks = '', pollSeconds = 3600 } = {}) {
    this.target = await startLoopbackTarget();
    const defaults = this.cliJson('latency', 'list', '--json');
    // Added first: a list left empty would fall back to the defaults.
    this.cli('latency', 'add', this.target.url, '--label', 'Loopback');
    for (const target of defaults) this.cli('latency', 'remove', target.url);
    for (const location of this.cliJson('config', 'get').file_log_paths) {
      this.cli('sources', 'watch', 'remove', location);
    }
    for (const file of logFiles) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, '');
      this.cli('sources', 'watch', 'add', file);
    }
    this.cli('config', 'poll', String(pollSeconds));
    if (playbooks) {
      // The built-in catalogue with the suite's entries after it.
      const builtIn = fs.readFileSync(path.join(SOURCE_DIR, 'playbooks', 'playbooks.yaml'), 'utf8');
      fs.writeFileSync(path.join(this.data, 'playbooks.yaml'), `${builtIn.trimEnd()}\n${playbooks}`, { mode: 0o600 });
    }
  }

  cli(...args) {
    const options = typeof args.at(-1) === 'object' ? args.pop() : {};
    const done = spawnSync(CLI, ['--data-dir', this.data, ...args], {
      env: this.env,
      encoding: 'utf8',
      timeout: options.timeout ?? 60000,
    });
    if ((options.check ?? true) && done.status !== 0) {
      throw new Error(`quorvex-cli ${args.join(' ')} failed (${done.status ?? done.signal}): ${done.stderr}`);
    }
    return done;
  }

  cliJson(...args) {
    return JSON.parse(this.cli(...args).stdout);
  }

  setting(key) {
    return this.cliJson('config', 'get')[key];
  }

  openIssues() {
    return this.cliJson('issues', 'list', '--json');
  }

  // The activity log's messages, oldest first. The tool has no command for
  // them, so they are read from the database, read-only.
  activityMessages() {
    const query =
      'import json,sqlite3,sys\n' +
      'c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)\n' +
      'print(json.dumps([m for (m,) in c.execute("select message from activity_log order by id")]))';
    const done = spawnSync('/usr/bin/python3', ['-c', query, path.join(this.data, 'quorvex.db')], {
      encoding: 'utf8',
      timeout: 20000,
    });
    if (done.status !== 0) throw new Error(`reading the activity log failed: ${done.stderr}`);
    return JSON.parse(done.stdout);
  }

  track(process) {
    this.processes.push(process);
    return process;
  }

  startProcess(args, name, env = this.env) {
    return this.track(new Process(args, env, this.logs, name));
  }

  // A fake of tests/desktop/fake_services.py; waits until its name is owned.
  async startFake(kind, record, ...capabilities) {
    const fake = this.startProcess(
      ['/usr/bin/python3', path.join(DESKTOP_TESTS, 'fake_services.py'), kind, record, ...capabilities],
      `fake-${kind}`,
    );
    await waitFor(
      () => {
        if (!fake.alive()) throw new Error(`fake ${kind} ended: ${fake.output()}`);
        return fake.output().includes('ready');
      },
      { timeout: 10000, what: `the fake ${kind}` },
    );
    return fake;
  }

  async startGemini() {
    const gemini = this.track(new FakeGemini([FAKE_GEMINI], this.env, this.logs, 'fake-gemini'));
    await gemini.ready();
    this.env.QUORVEX_GEMINI_BASE_URL = gemini.baseUrl;
    return gemini;
  }

  start(args = [], { debugPort, name = 'quorvex' } = {}) {
    const env = { ...this.env };
    if (debugPort) env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${debugPort}`;
    return this.startProcess([PROGRAM, ...args], name, env);
  }

  pidFile() {
    return path.join(this.data, PID_FILE);
  }

  readPidFile() {
    try {
      return fs.readFileSync(this.pidFile(), 'utf8').trim();
    } catch {
      return '';
    }
  }

  // The pid file is written after the first scan of setup.
  async waitUntilSetUp(program, timeout = 90000) {
    await waitFor(
      () => {
        if (!program.alive()) throw new Error(`the program ended early (${program.exitCode}): ${program.output()}`);
        return this.readPidFile() !== '';
      },
      { timeout, what: 'the pid file' },
    );
  }

  async tray(record, program) {
    const tray = this.track(new Tray(['/usr/bin/python3', TRAY_HELPER, record, String(program.pid)], this.env,
      this.logs, `tray-${program.name}`));
    return tray.ready();
  }

  async close() {
    for (const process of [...this.processes].reverse()) await process.stop(5000);
    this.target?.server.close();
    if (!process.env.QUORVEX_E2E_KEEP) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// Records written one JSON object a line by the fakes.
export function readRecords(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
}

// Ids of the mapped top-level windows of process `pid`.
export function windowsOf(pid) {
  const done = spawnSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', ''], {
    encoding: 'utf8',
    timeout: 10000,
  });
  return done.stdout.split(/\s+/).filter(Boolean).map(Number);
}

// A close request as a window manager's close button sends it.
export function closeWindow(window) {
  const done = spawnSync(CLOSE_WINDOW, [String(window)], { timeout: 10000 });
  if (done.status !== 0) throw new Error(`close_window failed: ${done.stderr}`);
}

// Answers the program's own file dialog (Qt's widget dialog under Xvfb):
// found by its title, focused, the path typed into its name field.
// Whether it took the path shows in what the program stores, which the
// callers check.
export async function answerFileDialog(title, chosen) {
  const window = await waitFor(
    () => {
      const done = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
        encoding: 'utf8',
        timeout: 10000,
      });
      return done.stdout.split(/\s+/).filter(Boolean)[0];
    },
    { timeout: 30000, what: `the dialog "${title}"` },
  );
  const xdotool = (...args) => {
    const done = spawnSync('xdotool', args, { encoding: 'utf8', timeout: 20000 });
    if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${done.stderr}`);
  };
  xdotool('windowfocus', '--sync', window);
  // The name field has the focus; a folder dialog still shows the folder it
  // opened in, so its text is replaced, not appended to.
  xdotool('key', '--window', window, 'ctrl+a');
  xdotool('type', '--window', window, '--delay', '5', chosen);
  // The dialog takes the path on the key's press and can be gone before its
  // release is sent, which xdotool then reports as a failure.
  spawnSync('xdotool', ['key', '--window', window, 'Return'], { timeout: 20000 });
  await waitFor(
    () => spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).stdout.trim() === '',
    { timeout: 10000, what: `the dialog "${title}" to close` },
  );
}

// The page of the program's window over the engine's debugging port.
export async function attachPage(port, timeout = 60000) {
  const endpoint = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${endpoint}/json/version`)).ok, { timeout, what: 'the debugging port' });
  const browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
  const page = await waitFor(
    () => browser.contexts().flatMap((context) => context.pages()).find((p) => p.url().startsWith('quorvex://app/')),
    { timeout, what: 'the page of the window' },
  );
  return { browser, page };
}
