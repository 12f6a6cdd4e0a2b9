import * as shell from '../bridge';
import { asciiLower } from '../text';
import type { GroupSummary } from '../types';
import { ignore, type ActionContext } from './context';
import { acceptSettings } from './settingsRecord';
import { showToast } from './toast';

export async function reloadGroupSummaries(ctx: ActionContext) {
  try {
    const list = await shell.groupSummaries();
    const map = new Map<string, GroupSummary>();
    for (const entry of list) map.set(asciiLower(entry.group_key), entry);
    ctx.dispatch({ groupSummaries: map });
  } catch {
    // The map stays as it was.
  }
}

/** Summary, issues and settings together or none of them; then the activity and, unawaited, the group summaries. */
export async function fullRefresh(ctx: ActionContext) {
  const seq = ctx.ledger.begin();
  try {
    const [summary, issues, settings] = await Promise.all([
      shell.getHealthSummary(),
      shell.listIssues(),
      shell.getSettings(),
    ]);
    ctx.dispatch({ summary, issues, issuesListed: true });
    acceptSettings(ctx, seq, settings);
  } catch (error) {
    console.error('Failed to refresh Quorvex data', error);
    showToast(ctx, 'Could not refresh health data');
  }
  try {
    ctx.dispatch({ geminiActivity: await shell.geminiActivity() });
  } catch {
    // Keeps the last activity.
  }
  void reloadGroupSummaries(ctx);
}

/** The page's start: the first refresh and the platform name. */
export function startUp(ctx: ActionContext) {
  void fullRefresh(ctx);
  shell.getPlatform().then((platform) => ctx.dispatch({ platform }), ignore);
}
