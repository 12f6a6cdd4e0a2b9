import { describe, expect, it } from 'vitest';
import { openPage, useBrowser } from './harness';

useBrowser();

describe('demo mode', () => {
  it('shows the sidebar and the sample home', async () => {
    const { page, close } = await openPage();
    await page.getByRole('button', { name: 'Home' }).waitFor();
    expect(await page.locator('main').textContent()).toContain('Mostly fine — a few things to watch');
    await close();
  });
});
