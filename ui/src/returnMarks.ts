// How the next change of view comes back to the issue list, as the actions
// mark it: the view's place keeping (viewPlace.ts) takes the mark when the
// view changes. A module without React, so the actions stay below the hooks.

/** How the next change to the issues view comes back, if it does: to the opened row, or to its place. */
export type Return = 'opened row' | 'place' | 'place of a leaving row';

let returning: Return | null = null;

/** "← Back to issues": the next view change brings the list back as it was left. */
export function markReturnToIssues() {
  returning = 'opened row';
}

/**
 * After an action on the opened issue: the next view change brings the list
 * back at its place, the row now standing there focused. `leaving` says the
 * opened issue is still listed but on its way out (dismissed, the refresh
 * still to come), so the focus goes to the row that will take its place.
 */
export function markReturnToPlace(leaving: boolean) {
  returning = leaving ? 'place of a leaving row' : 'place';
}

/** The mark for this change of view, cleared: none for a view other than the issue list. */
export function takeReturn(toIssues: boolean): Return | null {
  const how = toIssues ? returning : null;
  returning = null;
  return how;
}
