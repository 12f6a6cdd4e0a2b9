import * as shell from '../bridge';
import { askGemini } from './askGemini';
import type { ActionContext } from './context';

/** The home view's Gemini health check. */
export function askGeminiHealthCheck(ctx: ActionContext) {
  return askGemini(
    ctx,
    {
      busy: 'systemEvalBusy',
      reply: 'systemEvalReply',
      ready: 'Gemini evaluation ready',
      failed: 'Gemini evaluation failed',
    },
    shell.geminiSystemEval,
  );
}
