// The issue list's first drawing. Entering the view or changing its
// arrangement draws a few screens of rows in the frame that shows it; the
// rest follow in a render React may interrupt, so the first frame costs what
// is on screen, not what is in the list. Once that render is done every row is
// in the document, for find-in-page and the accessibility tree.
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
  if (issueIds.length === 0) return -1;
  const positions = new Map<string, number>();
  let before = 0;
  for (const section of sections) {
    if (section.collapsed) continue;
    section.issues.forEach((issue, at) => positions.set(issue.id, before + at));
    before += section.issues.length;
  }
  for (const id of issueIds) {
    const at = positions.get(id);
    if (at !== undefined) return at;
  }
  return -1;
}
