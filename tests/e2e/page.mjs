// Reading and driving the page inside the program's engine. Chromium 102
// has no checkVisibility, on which playwright's role and label selectors and
// its actionability checks rely; so controls are found with plain DOM
// queries by their text or accessible label, clicked with the element's own
// click(), and fields are set as typing sets them, through the native value
// setter and an input event (React keeps its own copy of the value).
import fs from 'node:fs';
import path from 'node:path';

import { waitFor } from './desktop.mjs';

const CONTROLS = 'button, [role="button"], [role="radio"], [role="switch"], [role="option"], a';

// Clicks the first enabled control inside `scope` whose text or aria-label
// is `name`, waiting for one to appear.
export async function click(page, name, scope = 'body') {
  await waitFor(
    () =>
      page.evaluate(
        ([wanted, scopeSelector, controls]) => {
          for (const root of document.querySelectorAll(scopeSelector)) {
            for (const element of root.querySelectorAll(controls)) {
              const text = (element.textContent ?? '').trim();
              if (text !== wanted && element.getAttribute('aria-label') !== wanted) continue;
              if (element.disabled) continue;
              element.click();
              return true;
            }
          }
          return false;
        },
        [name, scope, CONTROLS],
      ),
    { timeout: 30000, what: `a control named "${name}"` },
  );
}

export async function navigate(page, label) {
  await click(page, label, 'nav');
}

// What a step acts on: the elements matching `selector` whose text holds
// `hasText` (when given), or the elements matching `inner` inside them.
export function target(selector, { hasText, inner } = {}) {
  return { selector, hasText, inner };
}

// Runs `action` on the target inside the page. Playwright's own text
// filters check visibility too, so the matching happens here.
function act(page, where, action, argument) {
  return page.evaluate(
    ([{ selector, hasText, inner }, what, value]) => {
      let found = [...document.querySelectorAll(selector)];
      if (hasText !== undefined) found = found.filter((e) => (e.textContent ?? '').includes(hasText));
      if (inner !== undefined) found = found.flatMap((e) => [...e.querySelectorAll(inner)]);
      if (what === 'count') return found.length;
      if (what === 'texts') return found.map((e) => e.textContent ?? '');
      const element = found[0];
      if (element === undefined) return null;
      if (what === 'attribute') return element.getAttribute(value);
      if (what === 'value') return element.value;
      if (what === 'click') {
        if (element.disabled) return null;
        element.click();
        return true;
      }
      if (what === 'set') {
        // As typing sets it: React keeps its own copy of the value.
        element.focus();
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value').set.call(element, value.text);
        element.dispatchEvent(new Event(element.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
        if (value.leave) element.blur();
        return true;
      }
      throw new Error(`unknown action ${what}`);
    },
    [where, action, argument],
  );
}

const described = (where) => `${where.selector}${where.hasText ? ` with "${where.hasText}"` : ''}${where.inner ? ` ${where.inner}` : ''}`;

export async function press(page, where) {
  await waitFor(() => act(page, where, 'click'), { timeout: 30000, what: `${described(where)} to click` });
}

export const count = (page, where) => act(page, where, 'count');
export const texts = (page, where) => act(page, where, 'texts');
export const attribute = (page, where, name) => act(page, where, 'attribute', name);
export const valueOf = (page, where) => act(page, where, 'value');

export async function textOf(page, where) {
  const all = await texts(page, where);
  if (all.length === 0) throw new Error(`no ${described(where)}`);
  return all[0];
}

// A field by the text of its <label> or by its aria-label.
export async function field(page, name) {
  const selector = await waitFor(
    () =>
      page.evaluate((wanted) => {
        for (const label of document.querySelectorAll('label')) {
          if ((label.textContent ?? '').trim() === wanted && label.htmlFor) return `#${CSS.escape(label.htmlFor)}`;
        }
        const named = [...document.querySelectorAll('[aria-label]')].find((e) => e.getAttribute('aria-label') === wanted);
        return named ? `[aria-label="${CSS.escape(wanted)}"]` : '';
      }, name),
    { timeout: 30000, what: `the field "${name}"` },
  );
  return target(selector);
}

export const byPlaceholder = (placeholder) => target(`[placeholder="${placeholder.replace(/"/g, '\\"')}"]`);

// Sets a text field, number field or list box as a user does; `leave` then
// takes the focus away, which is when number fields save.
export async function setValue(page, where, text, { leave = false } = {}) {
  await waitFor(() => act(page, where, 'set', { text, leave }), { timeout: 30000, what: `${described(where)} to fill` });
}

// The page's text as in the document, before CSS capitalises chips.
export function pageText(page) {
  return page.evaluate(() => document.body.textContent ?? '');
}

export async function waitForText(page, text, timeout = 30000) {
  await page.waitForFunction((wanted) => (document.body.textContent ?? '').includes(wanted), text, {
    timeout,
    polling: 100,
  });
}

export async function waitForNoText(page, text, timeout = 30000) {
  await page.waitForFunction((unwanted) => !(document.body.textContent ?? '').includes(unwanted), text, {
    timeout,
    polling: 100,
  });
}

// The heading of the view the main area shows.
export async function waitForView(page, heading, timeout = 30000) {
  await page.waitForFunction(
    (wanted) => [...document.querySelectorAll('main h1, main h2')].some((h) => h.textContent?.trim() === wanted),
    heading,
    { timeout, polling: 100 },
  );
}

// A flag set in the running document: still there later means the page was
// updated in place, not reloaded.
export async function markDocument(page) {
  await page.evaluate(() => {
    window.__e2eDocumentMark = true;
  });
}

export async function documentStillMarked(page) {
  return page.evaluate(() => window.__e2eDocumentMark === true);
}

// The switch of the settings row titled `title`.
export const settingSwitch = (title) => target('.setting', { hasText: title, inner: '.toggle' });

export async function switchIsOn(page, title) {
  const classes = await waitFor(() => attribute(page, settingSwitch(title), 'class'), { what: `the switch "${title}"` });
  return classes.split(/\s+/).includes('on');
}

// Screenshots of the views, kept outside the repository when asked for.
export async function screenshot(page, name) {
  const folder = process.env.QUORVEX_E2E_SCREENSHOTS;
  if (!folder) return;
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, `${name}.png`) });
}
