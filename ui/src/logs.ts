// The activity log as the page shows it: targets, the level filter, the
// live list's bound and its blocks.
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

/** Entries whose ids fall in one block of `LOG_BLOCK_IDS` ids, drawn as one box of the list. */
export interface LogBlock {
  key: string;
  entries: LogEntry[];
}

export const LOG_BLOCK_IDS = 64;

/**
 * The shown entries in runs of consecutive entries whose ids share a block.
 * Ids grow with every entry, so a live entry changes only the last block and
 * the entry it pushes out only the first: the blocks between keep their keys
 * and their entries. A block number met again (ids that went back) gets a
 * key of its own.
 */
export function logBlocks(entries: readonly LogEntry[]): LogBlock[] {
  const blocks: LogBlock[] = [];
  const seen = new Map<number, number>();
  let block = Number.NaN;
  for (const entry of entries) {
    const number = Math.floor(entry.id / LOG_BLOCK_IDS);
    if (number !== block) {
      block = number;
      const times = seen.get(number) ?? 0;
      seen.set(number, times + 1);
      blocks.push({ key: times === 0 ? String(number) : `${number}.${times}`, entries: [] });
    }
    blocks.at(-1)!.entries.push(entry);
  }
  return blocks;
}
