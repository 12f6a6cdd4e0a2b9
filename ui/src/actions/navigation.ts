import type { ViewKey } from '../types';
import { markReturnToIssues, markReturnToPlace } from '../returnMarks';
import type { ActionContext } from './context';
import { showToast } from './toast';

const VIEW_FAILED_TOAST = 'Could not show this view';

/** The views "app://navigate" may name; "detail" is not one of them. */
const navigationTargets = new Set<string>(['home', 'issues', 'timeline', 'logs', 'gemini', 'settings']);

/** A sidebar button: the view already shown changes nothing. */
export function navigate(ctx: ActionContext, view: ViewKey) {
  if (view !== ctx.state().view) ctx.dispatch({ view });
}

export function showIssues(ctx: ActionContext) {
  ctx.dispatch({ view: 'issues' });
}

/**
 * The issues view after an action on the shown issue: the list where the
 * user left it, the row now in the issue's place focused. `leaving`: the
 * issue is still listed until the refresh that follows takes it away.
 */
export function showIssuesAtPlace(ctx: ActionContext, leaving: boolean) {
  markReturnToPlace(leaving);
  ctx.dispatch({ view: 'issues' });
}

/** "← Back to issues": the list as the user left it, the opened row in its place. */
export function backToIssues(ctx: ActionContext) {
  markReturnToIssues();
  ctx.dispatch({ view: 'issues' });
}

/** A view that failed to draw: the main area stays empty until the next view change. */
export function showViewFailure(ctx: ActionContext, error: unknown) {
  console.error('Could not show this view', error);
  showToast(ctx, VIEW_FAILED_TOAST);
}

export function showSettings(ctx: ActionContext) {
  ctx.dispatch({ view: 'settings' });
}

export function openIssue(ctx: ActionContext, id: string) {
  ctx.dispatch({ selectedIssueId: id, view: 'detail' });
}

/** "app://navigate": any payload that is no navigation target is ignored. */
export function followNavigation(ctx: ActionContext, payload: unknown) {
  if (typeof payload === 'string' && navigationTargets.has(payload)) ctx.dispatch({ view: payload as ViewKey });
}
