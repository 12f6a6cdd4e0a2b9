// How the issue list is drawn. Entering the view or changing its
// arrangement draws a few screens of rows in the frame that shows it; the
// rest follow in slices, one task each, so that a key, a click or an event
// from the shell waits for one slice at most, never for the whole list. Once
// the last slice is in every row is in the document, for find-in-page and the
// accessibility tree.
import type { Issue } from './types';

/** Rows in the first drawing: several screens even in a tall window (a row is 120–170 px). */
export const FIRST_ROWS = 30;

export interface DrawnSection {
  issues: readonly Issue[];
  /** A collapsed bucket draws its head only. */
  collapsed: boolean;
}

/**
 * How many rows of each section the first drawing shows, in order: `budget`
 * rows in all, and always through the row of the first of `anchorIds` that
 * is listed (the rows the list comes back to, in order of preference: the
 * opened issue's, then those that stood after it and before it). Sections
 * past the end of the array are not drawn yet.
 */
export function firstDrawing(
  sections: readonly DrawnSection[],
  budget: number,
  anchorIds: readonly string[],
): number[] {
  const anchorAt = firstListed(sections, anchorIds);
  let left = Math.max(budget, anchorAt + 1 + (anchorAt >= 0 ? budget >> 1 : 0));
  const counts: number[] = [];
  for (const section of sections) {
    if (left <= 0) break;
    const rows = section.collapsed ? 0 : Math.min(section.issues.length, left);
    counts.push(rows);
    left -= rows;
  }
  return counts;
}

/** Whether the first drawing already shows every row. */
export function drawsEverything(sections: readonly DrawnSection[], counts: readonly number[]): boolean {
  return (
    counts.length === sections.length &&
    sections.every((section, index) => section.collapsed || counts[index] === section.issues.length)
  );
}

/** The position among the rows drawn (open sections only) of the first of the issues listed there; -1 when none is. */
function firstListed(sections: readonly DrawnSection[], issueIds: readonly string[]): number {
  for (const id of issueIds) {
    let before = 0;
    for (const section of sections) {
      if (section.collapsed) continue;
      const at = section.issues.findIndex((issue) => issue.id === id);
      if (at >= 0) return before + at;
      before += section.issues.length;
    }
  }
  return -1;
}

/** Rows in the first slice after the first drawing. */
export const FIRST_SLICE_ROWS = 60;

/**
 * What one slice may spend drawing its rows; their style and layout follow in
 * the frame. Well under the tenth of a second in which a key still feels
 * answered, so an input that comes mid-slice is not kept waiting.
 */
export const SLICE_BUDGET_MS = 25;

const SLICE_ROWS_MIN = 20;
const SLICE_ROWS_MAX = 2000;

/**
 * The rows of the next slice, from what the last one cost: as many as fit the
 * budget at its pace per row, at most twice as many as it drew, so that one
 * fast slice (its rows all in collapsed cards) does not make the next too
 * long.
 */
export function nextSliceRows(lastRows: number, lastMs: number): number {
  const fit = lastMs > 0 ? Math.floor((SLICE_BUDGET_MS * lastRows) / lastMs) : SLICE_ROWS_MAX;
  return Math.max(SLICE_ROWS_MIN, Math.min(fit, lastRows * 2, SLICE_ROWS_MAX));
}
