// The settings record the page shows, kept in step with the ledger: every
// call that answers a whole record is numbered when sent, and an answer
// older than the record shown is not shown.
import * as shell from '../bridge';
import type { AppSettings } from '../types';
import { ignore, type ActionContext } from './context';

/** Shows a record answered by a numbered call, unless a newer one is shown already. */
export function acceptSettings(ctx: ActionContext, seq: number, record: AppSettings) {
  if (ctx.ledger.answered(seq, record)) ctx.dispatch({ settings: record });
}

export function rereadSettings(ctx: ActionContext) {
  const seq = ctx.ledger.begin();
  shell.getSettings().then((record) => acceptSettings(ctx, seq, record), ignore);
}
