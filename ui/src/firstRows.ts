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
 * rows in all, and always through the row of `anchorId` (the row "← Back to
 * issues" returns to). Sections past the end of the array are not drawn yet.
 */
export function firstDrawing(sections: readonly DrawnSection[], budget: number, anchorId: string | null): number[] {
  const anchorAt = anchorId === null ? -1 : rowIndex(sections, anchorId);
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

/** The position of an issue among the rows drawn, counting only open sections; -1 when it has none. */
function rowIndex(sections: readonly DrawnSection[], issueId: string): number {
  let before = 0;
  for (const section of sections) {
    if (section.collapsed) continue;
    const at = section.issues.findIndex((issue) => issue.id === issueId);
    if (at >= 0) return before + at;
    before += section.issues.length;
  }
  return -1;
}
