// Clicks that wait for their element. They query the document themselves, so
// they run in the program's engine too, where playwright's role and text
// locators fail.
import type { Page } from 'playwright-core';

/** Clicks the first element `selector` finds whose text is `text`, once there is one. */
export async function clickText(page: Page, selector: string, text: string): Promise<void> {
  await page.waitForFunction(
    ([wanted, name]) => {
      const element = [...document.querySelectorAll<HTMLElement>(wanted)].find(
        (node) => node.textContent?.trim() === name,
      );
      element?.click();
      return element !== undefined;
    },
    [selector, text] as const,
    { timeout: 15_000 },
  );
}

/** Clicks the first element `selector` finds, once there is one. */
export async function clickFirst(page: Page, selector: string): Promise<void> {
  await page.waitForFunction(
    (wanted) => {
      const element = document.querySelector<HTMLElement>(wanted);
      element?.click();
      return element !== null;
    },
    selector,
    { timeout: 15_000 },
  );
}
