// The page without the desktop program: sample data, and nothing fetched
// from anywhere but the page's own origin.
import { describe, expect, it } from 'vitest';
import { mainText, openPage, settle, useBrowser } from './harness';

useBrowser();

describe('demo mode', () => {
  it('shows the brand and the sidebar in order, Home marked', async () => {
    const { page, close } = await openPage();
    await page.getByRole('button', { name: 'Home' }).waitFor();
    expect(await page.locator('.brand').textContent()).toBe('QuorvexDevice health, locally');
    expect(await page.locator('.brand-mark').getAttribute('alt')).toBe('');
    expect(await page.locator('.nav-links button').allTextContents()).toEqual([
      'Home',
      'Issues',
      'Timeline',
      'Gemini queue',
      'Settings',
    ]);
    expect(await page.locator('.nav-links .active').textContent()).toBe('Home');
    await close();
  });

  it('shows the empty home state first, then the sample home', async () => {
    const { page, close } = await openPage({ recordEmptyState: true });
    await page.getByRole('button', { name: 'Home' }).waitFor();
    await settle(page);
    expect(await mainText(page)).toContain('Mostly fine — a few things to watch');
    expect(await page.locator('.app').getAttribute('class')).toBe('app ambient-healthy');
    expect(await page.evaluate(() => window.__emptyStatesSeen)).toContain('Starting Quorvex…');
    await close();
  });

  it.each([
    [890, 'top bar'],
    [901, 'sidebar'],
  ])('at %d pixels wide shows the %s and loads everything from its own origin', async (width, layout) => {
    const { page, foreignRequests, close } = await openPage({ width, height: 600 });
    const fontFiles: string[] = [];
    page.on('requestfinished', (request) => {
      if (request.url().endsWith('.woff2')) fontFiles.push(new URL(request.url()).pathname);
    });
    // The fonts are preloaded with the page itself: watch a load from its start.
    await page.reload();
    await page.getByRole('button', { name: 'Home' }).waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const nav = (await page.locator('.nav').boundingBox())!;
    if (layout === 'sidebar') expect([nav.x, nav.width]).toEqual([0, 220]);
    else expect(nav.width).toBe(width);
    expect(await page.evaluate(() => document.fonts.check('16px Sora'))).toBe(true);
    expect(fontFiles.length).toBeGreaterThan(0);
    expect(foreignRequests).toEqual([]);
    await close();
  });
});
