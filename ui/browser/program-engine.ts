// The page in the program's own web engine (Qt WebEngine, Chromium 102)
// through the host bench/tools/webengine_page: one window with one
// view that injects the fake bridge at document creation into the main world,
// as the program injects its own, driven over the engine's debugging port.
// Without an X display the host runs under xvfb-run. The page bench and the
// browser tests that need that engine both open it here.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { installFakeBridge, type FakeBridgeConfig } from './fake-bridge';

/**
 * The host the tests open: the one QUORVEX_PAGE_HOST names (scripts/test names
 * the one it built), else the test build's.
 */
export const programEngineHost =
  process.env.QUORVEX_PAGE_HOST ?? resolve(import.meta.dirname, '..', '..', 'build', 'ci', 'bin', 'webengine_page');

/** Whether the run was given a host: its cases must then run, not be skipped. */
export const programEngineRequired = process.env.QUORVEX_PAGE_HOST !== undefined;

/** Whether the host is built and can be given a display. */
export function programEngineAvailable(host = programEngineHost): boolean {
  return existsSync(host) && (process.env.DISPLAY !== undefined || existsSync('/usr/bin/xvfb-run'));
}

export interface EnginePage {
  page: Page;
  close(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === 'object' && address !== null ? address.port : 0));
    });
  });
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Opens `url` in the host with the fake bridge of `bridge`. */
export async function openInProgramEngine(
  url: string,
  bridge: FakeBridgeConfig,
  host = programEngineHost,
): Promise<EnginePage> {
  if (!existsSync(host)) throw new Error(`no page host at ${host}: build the webengine_page target`);
  const scratch = mkdtempSync(join(tmpdir(), 'program-engine-'));
  const script = join(scratch, 'bridge.js');
  writeFileSync(script, `(${installFakeBridge.toString()})(${JSON.stringify(bridge)});`);
  const port = await freePort();
  const command = process.env.DISPLAY !== undefined ? [host, url, script] : ['xvfb-run', '-a', host, url, script];
  // A group of its own, so that closing ends the host and any X server started for it.
  const child = spawn(command[0]!, command.slice(1), {
    detached: true,
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_DISABLE_SANDBOX: '1' },
  });
  const stop = () => {
    if (child.pid !== undefined && child.exitCode === null) process.kill(-child.pid, 'SIGTERM');
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const deadline = Date.now() + 30_000;
    let browser: Browser | undefined;
    while (browser === undefined) {
      try {
        browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true, timeout: 5000 });
      } catch (error) {
        // The port opens only once the view exists.
        if (Date.now() > deadline) throw error;
        await sleep(100);
      }
    }
    const connected = browser;
    let page: Page | undefined;
    while (page === undefined) {
      page = connected.contexts().flatMap((context) => context.pages())[0];
      if (page === undefined) await sleep(50);
    }
    return {
      page,
      close: async () => {
        await connected.close().catch(() => {});
        stop();
      },
    };
  } catch (error) {
    stop();
    throw error;
  }
}
