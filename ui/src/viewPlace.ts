// Where the user is in the main area. Views open at their top; "← Back to
// issues" brings the list back with the row that was opened where it stood
// in the window, found by the row itself (lazily drawn rows change the
// list's height) and measured as laid out (views and rows rise into place
// when drawn). The main area scrolls by itself in wide windows and the page
// in narrow ones, so every move scrolls both. This is the window's business,
// not the page's state: it lives here, beside the DOM it reads.
import { useLayoutEffect, useRef, type RefObject } from 'react';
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

// Rows drawn lazily change height once they come into sight, moving the row
// again; a few frames of correction bring it back.
const CORRECTION_FRAMES = 3;

/** Scrolls until the element's top stands `top` pixels below the window's top. */
function scrollElementTo(main: HTMLElement, element: Element, top: number, frames = CORRECTION_FRAMES) {
  main.scrollTop += settledTop(element) - top;
  window.scrollBy(0, settledTop(element) - top);
  if (frames > 0 && element.isConnected) requestAnimationFrame(() => scrollElementTo(main, element, top, frames - 1));
}

let returningToIssues = false;

/** "← Back to issues": the next view change brings the list back as it was left. */
export function markReturnToIssues() {
  returningToIssues = true;
}

/** Keeps the place in the main area that `ref` is given to. */
export function useViewPlace(view: ViewKey): RefObject<HTMLElement | null> {
  const mainRef = useRef<HTMLElement>(null);
  const viewShown = useRef(view);
  const opened = useRef<{ issueId: string; top: number } | null>(null);

  // A row clicked in the issue list is the one to come back to.
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main === null) return;
    const note = (event: MouseEvent) => {
      const row = event.target instanceof Element ? event.target.closest<HTMLElement>('[data-issue-id]') : null;
      if (row === null || viewShown.current !== 'issues') return;
      opened.current = { issueId: row.dataset.issueId!, top: settledTop(row) };
    };
    main.addEventListener('click', note, true);
    return () => main.removeEventListener('click', note, true);
  }, []);

  useLayoutEffect(() => {
    // An issue opened from elsewhere (the Gemini queue) was not left in the list.
    if (view === 'detail' && viewShown.current !== 'issues') opened.current = null;
    viewShown.current = view;
    const place = returningToIssues && view === 'issues' ? opened.current : null;
    returningToIssues = false;
    const main = mainRef.current;
    if (main === null) return;
    const row = place === null ? null : issueRow(main, place.issueId);
    if (place === null || row === null) {
      scrollToTop(main);
      return;
    }
    scrollElementTo(main, row, place.top);
    row.focus({ preventScroll: true });
  }, [view]);

  return mainRef;
}
