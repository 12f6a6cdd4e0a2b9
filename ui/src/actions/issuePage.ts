// The issue page: its load and its own actions.
import * as shell from '../bridge';
import { failureText } from '../bridge';
import { askGemini } from './askGemini';
import { ignore, type ActionContext } from './context';
import { fullRefresh } from './fullRefresh';
import { excludeLog, ignoreLog } from './issueActions';
import { showIssuesAtPlace } from './navigation';
import { showToast } from './toast';

/** Loads the selected issue; an answer for an issue no longer selected is dropped. */
export function loadSelectedIssue(ctx: ActionContext) {
  const id = ctx.state().selectedIssueId;
  if (ctx.state().view !== 'detail' || id === null) return;
  ctx.dispatch({ issueLookupReply: null });
  shell.getIssue(id).then((issue) => {
    if (ctx.state().selectedIssueId === id) ctx.dispatch({ selectedIssue: issue });
  }, ignore);
}

export async function dismissIssue(ctx: ActionContext, id: string) {
  try {
    await shell.acknowledgeIssue(id);
  } catch (error) {
    console.error('Could not dismiss issue', error);
    showToast(ctx, 'Could not dismiss issue');
    return;
  }
  showToast(ctx, 'Issue dismissed');
  showIssuesAtPlace(ctx, true);
  await fullRefresh(ctx);
}

export function askGeminiAboutIssue(ctx: ActionContext, id: string) {
  return askGemini(
    ctx,
    {
      busy: 'issueLookupBusy',
      reply: 'issueLookupReply',
      ready: 'Gemini lookup ready',
      failed: 'Gemini lookup failed',
    },
    () => shell.geminiIssueLookup(id),
  );
}

export async function openSystemMonitor(ctx: ActionContext) {
  try {
    await shell.openSystemMonitor();
  } catch (error) {
    console.error('Could not open the system monitor', error);
    showToast(ctx, failureText(error, 'Could not open the system monitor'));
  }
}

function thenShowIssues(action: (ctx: ActionContext, path: string) => Promise<void>) {
  return async (ctx: ActionContext, path: string) => {
    await action(ctx, path);
    showIssuesAtPlace(ctx, false);
  };
}

/** "Ignore this log": the issues view's `ignoreLog`, then back to the issues. */
export const ignoreLogAndLeave = thenShowIssues(ignoreLog);

/** "Exclude this log": the issues view's `excludeLog`, then back to the issues. */
export const excludeLogAndLeave = thenShowIssues(excludeLog);
