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
  timezoneId?: string;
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
  const consoleLines: string[] = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.clock.install({ time: options.now ?? fixedNow });
  if (options.bridge !== undefined) await page.addInitScript(installFakeBridge, options.bridge);
  await page.goto(base);
  return { page, context, foreignRequests, consoleLines, close: () => context.close() };
}

/** The commands the page invoked, in order, without the event plumbing. */
export async function invokedCommands(page: Page): Promise<string[]> {
  return page.evaluate(() => window.__fakeBridge.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:event')));
}
