import type { ActionContext } from './context';

export function showToast(ctx: ActionContext, text: string) {
  ctx.dispatch({ toastText: text });
}

/** The toast's timer ran out. */
export function clearToast(ctx: ActionContext) {
  ctx.dispatch({ toastText: null });
}
