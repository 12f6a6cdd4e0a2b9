// Issues for the unit tests: a complete record with only what a case needs changed.
import type { Issue } from './types';

let counter = 0;

export function makeIssue(fields: Partial<Issue> = {}): Issue {
  counter += 1;
  return {
    id: `issue-${counter}`,
    fingerprint: `fp-${counter}`,
    title: `Issue ${counter}`,
    summary: 'Something happened.',
    severity: 'warning',
    category: 'other',
    occurrence_count: 1,
    first_seen: '2026-03-10T12:00:00+00:00',
    last_seen: '2026-03-10T12:00:00+00:00',
    acknowledged: false,
    recommendations: [],
    evidence: null,
    source: 'threshold',
    triage_status: 'none',
    triage_summary: null,
    triage_detail: null,
    triaged_at: null,
    triage_cost_usd: null,
    ...fields,
  };
}
