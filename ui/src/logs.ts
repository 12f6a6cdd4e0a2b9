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
