// The actions on groups and log files of the issues view, also used by the
// issue page; each reports by its own toast and never rejects.
import * as shell from '../bridge';
import { groupFolderPath } from '../grouping';
import type { ServiceGroup } from '../types';
import { settingsCommand } from './applySettingsResult';
import type { ActionContext } from './context';
import { fullRefresh } from './fullRefresh';
import { showToast } from './toast';

/** The toast of the two "Mark seen" actions. */
export function markedSeenText(count: number): string {
  if (count === 0) return 'Nothing to mark';
  return `Marked ${count} issue${count === 1 ? '' : 's'} seen`;
}

async function markSeen(ctx: ActionContext, call: () => Promise<number>) {
  let count: number;
  try {
    count = await call();
  } catch (error) {
    console.error('Could not mark seen', error);
    showToast(ctx, 'Could not mark seen');
    return;
  }
  showToast(ctx, markedSeenText(count));
  await fullRefresh(ctx);
}

const leaveFocus = (ctx: ActionContext) => () => ctx.dispatch({ focusedGroupKey: null });

export async function toggleFavoriteGroup(ctx: ActionContext, key: string) {
  await settingsCommand(ctx, () => shell.toggleFavoriteGroup(key), {
    success: 'Favorites updated',
    failure: 'Could not update favorite',
  });
}

export function markGroupSeen(ctx: ActionContext, key: string) {
  return markSeen(ctx, () => shell.markGroupSeen(key));
}

export async function ignoreSection(ctx: ActionContext, key: string) {
  await settingsCommand(
    ctx,
    () => shell.ignoreGroup(key),
    { success: 'Section ignored', failure: 'Could not ignore section' },
    leaveFocus(ctx),
  );
}

export async function excludeFolder(ctx: ActionContext, group: ServiceGroup) {
  const folder = groupFolderPath(group);
  if (folder === null) return;
  await settingsCommand(
    ctx,
    () => shell.excludeLogPath(folder),
    { success: 'Folder excluded from scans', failure: 'Could not exclude folder' },
    leaveFocus(ctx),
  );
}

export function markLogSeen(ctx: ActionContext, path: string) {
  return markSeen(ctx, () => shell.markLogSeen(path));
}

export async function ignoreLog(ctx: ActionContext, path: string) {
  await settingsCommand(ctx, () => shell.ignoreLogPath(path), {
    success: 'Log file ignored',
    failure: 'Could not ignore log',
  });
}

export async function excludeLog(ctx: ActionContext, path: string) {
  await settingsCommand(ctx, () => shell.excludeLogPath(path), {
    success: 'Log file excluded from scans',
    failure: 'Could not exclude log',
  });
}
