// The keyboard in the program's own engine (Chromium 102 in Qt WebEngine):
// the boxes of text that scroll, which it scrolls from the keyboard only
// while they have the focus, and the focus after an action that takes its
// own button away or works a while (a button disabled under the focus loses
// it there). The engine comes through the host
// that the test build makes; scripts/test names it, and a run by hand without
// it skips these cases.
import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { expectedFocus, focusActions, pressAndFollowFocus } from './focus-actions';
import { openInProgramEngine, programEngineAvailable, programEngineRequired } from './program-engine';
import { scrollBoxes, tabTo } from './scroll-boxes';
import { viewBridge } from './view-fixtures';

/** The box's scroll offset from its top, and how far it can go. */
const offset = (page: Page, selector: string) =>
  page.evaluate((wanted) => {
    const box = document.querySelector(wanted)!;
    return { top: box.scrollTop, end: box.scrollHeight - box.clientHeight };
  }, selector);

describe.skipIf(!programEngineRequired && !programEngineAvailable())(
  "text boxes that scroll, in the program's engine",
  () => {
    it.each(scrollBoxes.map((box) => [box.name, box] as const))(
      '%s is reached with Tab and scrolled with the arrow keys',
      async (_case, box) => {
        const { page, close } = await openInProgramEngine(inject('pageUrl'), viewBridge(box.answers));
        try {
          await page.waitForFunction(() => document.querySelector('.hero') !== null, undefined, { timeout: 30_000 });
          await box.show(page);
          await page.waitForFunction((wanted) => document.querySelector(wanted) !== null, box.selector, {
            timeout: 15_000,
          });
          expect(
            await page.evaluate((wanted) => document.querySelector(wanted)!.getAttribute('aria-label'), box.selector),
          ).toBe(box.label);
          expect(await tabTo(page, box.selector)).not.toBeNull();
          // The log list stands at its end, the others at their top: scroll back, or on.
          const before = await offset(page, box.selector);
          const atEnd = before.top >= before.end - 1;
          for (let press = 0; press < 3; press += 1) await page.keyboard.press(atEnd ? 'ArrowUp' : 'ArrowDown');
          await page.waitForFunction(
            ([wanted, from]) => document.querySelector(wanted)!.scrollTop !== from,
            [box.selector, before.top] as const,
            { timeout: 5000 },
          );
          const after = await offset(page, box.selector);
          expect(atEnd ? after.top < before.top : after.top > before.top).toBe(true);
        } finally {
          await close();
        }
      },
      60_000,
    );
  },
);

describe.skipIf(!programEngineRequired && !programEngineAvailable())(
  "the focus after an action pressed with Enter, in the program's engine",
  () => {
    it.each(focusActions.map((action) => [action.name, action] as const))(
      '%s takes it',
      async (_case, action) => {
        const { page, close } = await openInProgramEngine(inject('pageUrl'), viewBridge(action.answers));
        try {
          await page.waitForFunction(() => document.querySelector('.hero') !== null, undefined, { timeout: 30_000 });
          expect(await pressAndFollowFocus(page, action)).toEqual(expectedFocus(action));
        } finally {
          await close();
        }
      },
      60_000,
    );
  },
);
