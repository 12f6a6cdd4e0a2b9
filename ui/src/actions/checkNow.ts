import * as shell from '../bridge';
import type { ActionContext } from './context';
import { showToast } from './toast';

/** The manual check: a whole scan, then the open issues. */
export async function checkNow(ctx: ActionContext) {
  ctx.dispatch({ scanning: true });
  try {
    ctx.dispatch({ summary: await shell.runScanNow() });
    ctx.dispatch({ issues: await shell.listIssues(), issuesListed: true });
    showToast(ctx, 'Check complete');
  } catch (error) {
    console.error('Check failed', error);
    showToast(ctx, 'Check failed');
  } finally {
    ctx.dispatch({ scanning: false });
  }
}
