// The running program's page over its debugging port (QUORVEX_CDP_URL), for
// the suites that drive it. Chromium 102 lacks checkVisibility, so they read
// the page through evaluate and waitForFunction.
import { chromium, type Browser, type Page } from 'playwright-core';

export const cdpUrl = process.env.QUORVEX_CDP_URL ?? '';
export const ownOrigin = 'quorvex://app/';

export async function programPage(): Promise<{ browser: Browser; page: Page }> {
  const deadline = Date.now() + 30000;
  // The port opens only once the program has made its view.
  let browser: Browser | undefined;
  while (browser === undefined) {
    try {
      browser = await chromium.connectOverCDP(cdpUrl, { noDefaults: true, timeout: 30000 });
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  for (;;) {
    const page = browser
      .contexts()
      .flatMap((context) => context.pages())
      .find((candidate) => candidate.url().startsWith(ownOrigin));
    if (page) {
      await page.waitForFunction(() => window.__QUORVEX_BRIDGE__ !== undefined, null, { timeout: 30000 });
      return { browser, page };
    }
    if (Date.now() > deadline) throw new Error('no page of the program');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

export async function withPage<T>(test: (page: Page) => Promise<T>): Promise<T> {
  const { browser, page } = await programPage();
  try {
    return await test(page);
  } finally {
    await browser.close();
  }
}
