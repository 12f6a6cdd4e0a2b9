// The activity log: its loads, the live entries and the logs view's controls.
import * as shell from '../bridge';
import { appendLogEntry, newestLogEntries } from '../logs';
import type { LogEntry, LogLevelFilter } from '../types';
import type { ActionContext } from './context';
import { showToast } from './toast';

/** Replaces the list with the newest 2,000 entries; a failure changes nothing. */
export async function refreshLogs(ctx: ActionContext) {
  try {
    ctx.dispatch({ logEntries: newestLogEntries(await shell.getLogs()), logsListed: true });
  } catch {
    // The list stays as it was.
  }
}

export async function clearLogs(ctx: ActionContext) {
  try {
    await shell.clearLogs();
  } catch (error) {
    console.error('Could not clear logs', error);
    showToast(ctx, 'Could not clear logs');
    return;
  }
  ctx.dispatch({ logEntries: [], logsListed: true });
  showToast(ctx, 'Logs cleared');
}

/** "logs://entry": while paused, arriving entries are dropped, not queued. */
export function appendLiveEntry(ctx: ActionContext, entry: LogEntry) {
  if (ctx.state().logsPaused) return;
  ctx.dispatch((state) => ({ logEntries: appendLogEntry(state.logEntries, entry) }));
}

export function setLogLevelFilter(ctx: ActionContext, logLevelFilter: LogLevelFilter) {
  ctx.dispatch({ logLevelFilter });
}

export function setLogsPaused(ctx: ActionContext, logsPaused: boolean) {
  ctx.dispatch({ logsPaused });
}
