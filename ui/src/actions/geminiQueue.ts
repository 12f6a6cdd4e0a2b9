// The Gemini view's data: the activity of automatic triage and its queue.
import * as shell from '../bridge';
import type { GeminiActivity } from '../types';
import { ignore, type ActionContext } from './context';
import { fullRefresh, reloadGroupSummaries } from './fullRefresh';

function loadQueue(ctx: ActionContext) {
  shell.geminiQueue().then((geminiQueue) => ctx.dispatch({ geminiQueue }), ignore);
}

/** Entering the Gemini view: the activity and the queue. */
export function loadGeminiQueue(ctx: ActionContext) {
  shell.geminiActivity().then((geminiActivity) => ctx.dispatch({ geminiActivity }), ignore);
  loadQueue(ctx);
}

/** The view's "Refresh": activity, queue and group summaries at once. */
export function refreshGemini(ctx: ActionContext) {
  loadGeminiQueue(ctx);
  void reloadGroupSummaries(ctx);
}

/** "gemini://activity": the last payload of a pass (no longer running) also refreshes everything. */
export function geminiActivityArrived(ctx: ActionContext, activity: GeminiActivity) {
  ctx.dispatch({ geminiActivity: activity });
  loadQueue(ctx);
  void reloadGroupSummaries(ctx);
  if (!activity.running) void fullRefresh(ctx);
}
