// Where the user is in the main area. Views open at their top; "← Back to
// issues" brings the list back with the row that was opened where it stood
// in the window, found by the row itself (lazily drawn rows change the
// list's height) and measured as laid out (views and rows rise into place
// when drawn). After an action on the opened issue (Dismiss, Ignore or
// Exclude this log) the list comes back at that same place, with the row
// that now stands there focused: the next one still listed, or at the list's
// end the one before. The main area scrolls by itself in wide windows and the
// page in narrow ones, so every move scrolls both. This is the window's
// business, not the page's state: it lives here, beside the DOM it reads.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { takeReturn, type Return } from './returnMarks';
import type { ViewKey } from './types';

/** How far entry animations still hold the element down, in pixels: its view's and its own. */
function entryShift(element: Element): number {
  let shift = 0;
  for (let box: Element | null = element; box !== null && !box.matches('.main'); box = box.parentElement) {
    const transform = getComputedStyle(box).transform;
    if (transform !== 'none') shift += new DOMMatrixReadOnly(transform).m42;
  }
  return shift;
}

/** The element's top in the window once its view has risen into place. */
function settledTop(element: Element): number {
  return element.getBoundingClientRect().top - entryShift(element);
}

function scrollToTop(main: HTMLElement) {
  main.scrollTo(0, 0);
  window.scrollTo(0, 0);
}

/** The issue row of an issue id, when the list shows it. */
function issueRow(main: HTMLElement, issueId: string): HTMLElement | null {
  return main.querySelector<HTMLElement>(`[data-issue-id="${CSS.escape(issueId)}"]`);
}

/** The issue rows the list shows, by issue id. */
function issueRows(main: HTMLElement): Map<string, HTMLElement> {
  const rows = new Map<string, HTMLElement>();
  for (const row of main.querySelectorAll<HTMLElement>('[data-issue-id]')) rows.set(row.dataset.issueId!, row);
  return rows;
}

/**
 * The rows to come back to, in order of preference: the opened one, those
 * after it in the list's order, then those before it, nearest first.
 */
function rowsToComeBackTo(main: HTMLElement, openedId: string): string[] {
  const order = [...issueRows(main).keys()];
  const at = order.indexOf(openedId);
  return [openedId, ...order.slice(at + 1), ...order.slice(0, Math.max(at, 0)).reverse()];
}

// Rows drawn lazily change height once they come into sight, moving the row
// again; a few frames of correction bring it back.
const CORRECTION_FRAMES = 3;

/** Scrolls until the element's top stands `top` pixels below the window's top. */
function scrollElementTo(main: HTMLElement, element: Element, top: number, frames = CORRECTION_FRAMES) {
  main.scrollTop += settledTop(element) - top;
  window.scrollBy(0, settledTop(element) - top);
  if (frames > 0 && element.isConnected) requestAnimationFrame(() => scrollElementTo(main, element, top, frames - 1));
}

interface Opened {
  issueId: string;
  top: number;
  /** See rowsToComeBackTo. */
  comeBackTo: string[];
}

/** The first of `ids` whose row the list shows. */
function firstShown(rows: Map<string, HTMLElement>, ids: readonly string[]): HTMLElement | null {
  for (const id of ids) {
    const row = rows.get(id);
    if (row !== undefined) return row;
  }
  return null;
}

/** The row to put back in place and the row to focus, for a return of `how`. */
function returnRows(
  main: HTMLElement,
  opened: Opened,
  how: Return,
): { placed: HTMLElement | null; focused: HTMLElement | null } {
  if (how === 'opened row') {
    const row = issueRow(main, opened.issueId);
    return { placed: row, focused: row };
  }
  const rows = issueRows(main);
  const placed = firstShown(rows, opened.comeBackTo);
  return { placed, focused: how === 'place' ? placed : firstShown(rows, opened.comeBackTo.slice(1)) };
}

/**
 * Once the refresh takes `leaving` out of the list, puts `next` where it
 * stood. Mostly `next` has moved up into that place by itself; where the
 * refresh rearranged the list (a group that lost its critical issue moves
 * down), it went elsewhere with its group.
 */
function takePlaceWhenGone(main: HTMLElement, leaving: HTMLElement, next: HTMLElement, top: number): () => void {
  const observer = new MutationObserver(() => {
    if (leaving.isConnected) return;
    observer.disconnect();
    if (next.isConnected) scrollElementTo(main, next, top);
  });
  observer.observe(main, { childList: true, subtree: true });
  return () => observer.disconnect();
}

const nothingToComeBackTo: readonly string[] = [];

/**
 * Keeps the place in the main area that `mainRef` is given to. `comeBackTo`
 * names the rows the issue list comes back to (see rowsToComeBackTo), so the
 * list draws the first of them at once.
 */
export function useViewPlace(view: ViewKey): { mainRef: RefObject<HTMLElement | null>; comeBackTo: readonly string[] } {
  const mainRef = useRef<HTMLElement>(null);
  const viewShown = useRef(view);
  const opened = useRef<Opened | null>(null);
  const [comeBackTo, setComeBackTo] = useState(nothingToComeBackTo);

  // A row clicked in the issue list is the one to come back to.
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main === null) return;
    const note = (event: MouseEvent) => {
      const row = event.target instanceof Element ? event.target.closest<HTMLElement>('[data-issue-id]') : null;
      if (row === null || viewShown.current !== 'issues') return;
      const issueId = row.dataset.issueId!;
      opened.current = { issueId, top: settledTop(row), comeBackTo: rowsToComeBackTo(main, issueId) };
      setComeBackTo(opened.current.comeBackTo);
    };
    main.addEventListener('click', note, true);
    return () => main.removeEventListener('click', note, true);
  }, []);

  useLayoutEffect(() => {
    // An issue opened from elsewhere (the Gemini queue) was not left in the list.
    if (view === 'detail' && viewShown.current !== 'issues') {
      opened.current = null;
      setComeBackTo(nothingToComeBackTo);
    }
    viewShown.current = view;
    const how = takeReturn(view === 'issues');
    const main = mainRef.current;
    const left = opened.current;
    if (main === null) return;
    const place = how === null || left === null ? null : returnRows(main, left, how);
    if (left === null || place?.placed == null) {
      scrollToTop(main);
      return;
    }
    scrollElementTo(main, place.placed, left.top);
    place.focused?.focus({ preventScroll: true });
    if (how !== 'place of a leaving row' || place.focused === null || place.placed === place.focused) return;
    return takePlaceWhenGone(main, place.placed, place.focused, left.top);
  }, [view]);

  return { mainRef, comeBackTo };
}
