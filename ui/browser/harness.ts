// Pages for the browser tests: a fresh context per page with a fixed locale,
// zone and clock, an optional fake bridge, and a record of every request
// that would leave the page's origin (none may).
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';
import { installFakeBridge, type FakeBridgeConfig } from './fake-bridge';

export const fixedNow = new Date('2026-03-10T15:30:00Z');

export interface OpenOptions {
  bridge?: FakeBridgeConfig;
  width?: number;
  height?: number;
  dev?: boolean;
  now?: Date;
  /** Holds the clock from the start: timers fire only through page.clock.runFor. */
  pausedClock?: boolean;
  /** Records into window.__emptyStatesSeen every empty-state text the page shows. */
  recordEmptyState?: boolean;
  /**
   * Counts into window.__rowRenders every time an issue row or a log row is
   * drawn anew, and keeps in window.__rowsKept the rows of the last commit's tree.
   */
  countRowRenders?: boolean;
  timezoneId?: string;
  /** Holds every web-font answer until this settles, as a slow first load does. */
  fontsAfter?: Promise<void>;
}

export interface TestPage {
  page: Page;
  context: BrowserContext;
  /** Requests that went anywhere but the page's own origin. */
  foreignRequests: string[];
  consoleLines: string[];
  close(): Promise<void>;
}

let browser: Browser | undefined;

/** Connects this test file to the run's one browser. */
export function useBrowser() {
  beforeAll(async () => {
    browser = await chromium.connect(inject('wsEndpoint'));
  });
  afterAll(async () => {
    await browser?.close();
    browser = undefined;
  });
}

export async function openPage(options: OpenOptions = {}): Promise<TestPage> {
  if (browser === undefined) throw new Error('useBrowser() first');
  const base = options.dev === true ? inject('devPageUrl') : inject('pageUrl');
  const origin = new URL(base).origin;
  const context = await browser.newContext({
    locale: 'en-US',
    timezoneId: options.timezoneId ?? 'America/New_York',
    viewport: { width: options.width ?? 1080, height: options.height ?? 720 },
  });
  const foreignRequests: string[] = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (new URL(url).origin === origin) return route.continue();
    foreignRequests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const fontsAfter = options.fontsAfter;
  if (fontsAfter !== undefined) {
    await page.route('**/*.woff2', async (route) => {
      await fontsAfter;
      await route.fallback();
    });
  }
  const consoleLines: string[] = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  const now = options.now ?? fixedNow;
  await page.clock.install({ time: now });
  // The installed clock is already running: pause a moment ahead of it, never behind.
  if (options.pausedClock === true) await page.clock.pauseAt(new Date(now.getTime() + 1000));
  if (options.bridge !== undefined) await page.addInitScript(installFakeBridge, options.bridge);
  if (options.recordEmptyState === true) await page.addInitScript(recordEmptyStates);
  if (options.countRowRenders === true) await page.addInitScript(countRowRenders);
  // Held fonts are preloaded by the page, so its load event waits for them.
  await page.goto(base, fontsAfter === undefined ? undefined : { waitUntil: 'domcontentloaded' });
  return { page, context, foreignRequests, consoleLines, close: () => context.close() };
}

declare global {
  interface Window {
    __emptyStatesSeen: string[];
    __rowRenders: number;
    __rowsKept: number;
  }
}

/** Runs in the page before it loads: notes every ".empty" text as it appears. */
function recordEmptyStates() {
  window.__emptyStatesSeen = [];
  new MutationObserver(() => {
    for (const element of document.querySelectorAll('.empty')) {
      const text = element.textContent ?? '';
      if (!window.__emptyStatesSeen.includes(text)) window.__emptyStatesSeen.push(text);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

/**
 * Runs in the page before it loads: stands in for the developer tools'
 * hook, which React tells of every commit. A component rendered in a
 * commit is a fiber that was not in the previous commit's tree and carries
 * React's "performed work" flag; a row is the component whose own element
 * is an issue row's ".issue-row-wrap" or a log row's ".log-row". Rows kept
 * are those in the tree, in the document or not.
 */
function countRowRenders() {
  interface Fiber {
    tag: number;
    flags: number;
    child: Fiber | null;
    sibling: Fiber | null;
    stateNode: unknown;
  }
  const HOST_COMPONENT = 5;
  const PERFORMED_WORK = 1;
  window.__rowRenders = 0;
  window.__rowsKept = 0;
  let previous = new Set<Fiber>();
  const isRow = (fiber: Fiber) => {
    const host = fiber.child;
    return (
      fiber.tag !== HOST_COMPONENT &&
      host !== null &&
      host.tag === HOST_COMPONENT &&
      host.stateNode instanceof Element &&
      (host.stateNode.classList.contains('issue-row-wrap') || host.stateNode.classList.contains('log-row'))
    );
  };
  (window as unknown as Record<string, unknown>).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_renderer: number, root: { current: Fiber }) => {
      const seen = new Set<Fiber>();
      const stack: Fiber[] = [root.current];
      let kept = 0;
      while (stack.length > 0) {
        const fiber = stack.pop()!;
        seen.add(fiber);
        if (isRow(fiber)) {
          kept += 1;
          if (!previous.has(fiber) && (fiber.flags & PERFORMED_WORK) !== 0) window.__rowRenders += 1;
        }
        if (fiber.child !== null) stack.push(fiber.child);
        if (fiber.sibling !== null) stack.push(fiber.sibling);
      }
      previous = seen;
      window.__rowsKept = kept;
    },
  };
}

/** The commands the page invoked, in order, without the event plumbing. */
export async function invokedCommands(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    window.__fakeBridge.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:event')),
  );
}

/** How often the page invoked a command. */
export async function callCount(page: Page, cmd: string): Promise<number> {
  return page.evaluate((name) => window.__fakeBridge.calls.filter((call) => call.cmd === name).length, cmd);
}

/** Waits (bounded) until the page has invoked a command at least `times` times. */
export async function waitForCalls(page: Page, cmd: string, times = 1): Promise<void> {
  await page.waitForFunction(
    ([name, count]) => window.__fakeBridge.calls.filter((call) => call.cmd === name).length >= count,
    [cmd, times] as const,
    // Interval polling: animation frames stop while a test holds the clock.
    { timeout: 5000, polling: 25 },
  );
}

/**
 * Lets pending answers and renders settle without moving the page's clock
 * (timers and animation frames are the clock's; message events are not).
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    for (let round = 0; round < 20; round += 1) {
      await new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(0);
      });
    }
  });
}

export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(([name, value]) => window.__fakeBridge.emit(name, value), [event, payload] as const);
}

export async function mainText(page: Page): Promise<string> {
  return (await page.locator('main').textContent()) ?? '';
}

/** Opens a view with its button in the sidebar. */
export function nav(page: Page, name: string): Promise<void> {
  return page.locator('nav').getByRole('button', { name, exact: true }).click();
}
