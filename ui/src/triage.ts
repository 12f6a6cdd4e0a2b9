// How an issue's triage fields, a Gemini cost and a timestamp read in the
// views. Pure functions: no state, no command.
import { formatDateTime, readRfc3339 } from './time';
import type { Issue } from './types';

export interface Chip {
  label: string;
  className: 'chip triage' | 'chip triage pending' | 'chip triage-done' | 'chip triage-ok';
}

type TriageFields = Pick<Issue, 'id' | 'severity' | 'triage_status' | 'recommendations'>;

export function triageChip(issue: TriageFields, reviewingIssueId: string | null): Chip | null {
  const status = issue.triage_status ?? 'none';
  const info = issue.severity === 'info';
  if (status === 'dismiss') return { label: 'Gemini: non-issue', className: 'chip triage-ok' };
  if (info && status === 'pending') {
    return issue.id === reviewingIssueId
      ? { label: 'Reviewing…', className: 'chip triage' }
      : { label: 'Pending', className: 'chip triage pending' };
  }
  if (info && (status === 'none' || status === 'uncertain')) return { label: 'Needs review', className: 'chip triage' };
  if (status === 'keep') return { label: 'Gemini: confirmed', className: 'chip triage-done' };
  if (status === 'uncertain' || issue.recommendations.some((step) => step.startsWith('Gemini:'))) {
    return { label: 'Gemini reviewed', className: 'chip triage-done' };
  }
  return null;
}

const decided = new Set(['keep', 'dismiss', 'uncertain']);

export function assessmentIsStale(issue: Pick<Issue, 'triage_status' | 'triaged_at' | 'last_seen'>): boolean {
  const { triaged_at: triagedAt, last_seen: lastSeen } = issue;
  if (!decided.has(issue.triage_status ?? 'none')) return false;
  if (triagedAt === null || triagedAt === undefined || triagedAt === '' || lastSeen === '') return false;
  return triagedAt < lastSeen;
}

const decisionLabels = new Map([
  ['keep', 'Kept'],
  ['dismiss', 'Dismissed'],
  ['uncertain', 'Uncertain'],
]);

export function decisionLabel(decision: string | null | undefined): string {
  return decisionLabels.get(decision ?? '') ?? 'Reviewed';
}

export function costText(amount: number | null | undefined): string {
  if (amount === null || amount === undefined || !Number.isFinite(amount)) return 'cost n/a';
  if (amount === 0) return '$0.00';
  if (amount < 0.01) return `~$${amount.toFixed(6)}`;
  return `$${amount.toFixed(4)}`;
}

/** Rounds halves upward, as every count the page shows does. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

export function relativeTime(timestamp: string, now: number = Date.now()): string {
  const instant = readRfc3339(timestamp);
  if (instant === null) return formatDateTime(timestamp);
  const seconds = roundHalfUp((now - instant) / 1000);
  if (seconds < 45) return 'just now';
  if (seconds < 3600) return `${Math.max(1, roundHalfUp(seconds / 60))} min ago`;
  if (seconds < 86_400) return `${roundHalfUp(seconds / 3600)}h ago`;
  return formatDateTime(timestamp);
}
