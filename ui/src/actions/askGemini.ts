// The two questions the user asks Gemini on request (the home view's health
// check and the issue page's lookup) run alike: busy while waiting, the
// reply kept for the view, a toast either way.
import { failureText } from '../bridge';
import type { GeminiReply } from '../types';
import type { ActionContext } from './context';
import { showToast } from './toast';

export interface GeminiQuestion {
  busy: 'systemEvalBusy' | 'issueLookupBusy';
  reply: 'systemEvalReply' | 'issueLookupReply';
  ready: string;
  failed: string;
}

export async function askGemini(ctx: ActionContext, question: GeminiQuestion, call: () => Promise<GeminiReply>) {
  ctx.dispatch({ [question.busy]: true });
  try {
    ctx.dispatch({ [question.reply]: await call() });
    showToast(ctx, question.ready);
  } catch (error) {
    console.error(question.failed, error);
    showToast(ctx, failureText(error, question.failed));
  } finally {
    ctx.dispatch({ [question.busy]: false });
  }
}
