// The activity log as the page shows it: targets, the level filter and the
// live list's bound.
import type { LogEntry, LogLevelFilter } from './types';

const LIBRARY_ROOT = 'quorvex_lib';

export function logTarget(target: string): string {
  for (const prefix of [`${LIBRARY_ROOT}::`, `${LIBRARY_ROOT}:`]) {
    if (target.startsWith(prefix)) {
      const rest = target.slice(prefix.length);
      return rest === '' ? target : rest;
    }
  }
  return target;
}

export function filterLogEntries(entries: LogEntry[], filter: LogLevelFilter): LogEntry[] {
  if (filter === 'all') return entries;
  const wanted = filter.toUpperCase();
  return entries.filter((entry) => entry.level.toUpperCase() === wanted);
}

export const LOG_ENTRY_LIMIT = 2000;

/** Appends one live log entry, keeping only the newest 2,000. */
export function appendLogEntry<T>(entries: readonly T[], entry: T): T[] {
  const next = [...entries, entry];
  return next.length > LOG_ENTRY_LIMIT ? next.slice(next.length - LOG_ENTRY_LIMIT) : next;
}

/** A whole answer of stored entries, of which the list keeps only the newest 2,000. */
export function newestLogEntries<T>(entries: T[]): T[] {
  return entries.length > LOG_ENTRY_LIMIT ? entries.slice(entries.length - LOG_ENTRY_LIMIT) : entries;
}
