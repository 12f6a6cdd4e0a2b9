import type { GeminiActivity, GeminiQueue, GroupSummary } from '../types';

export interface GeminiViewProps {
  activity: GeminiActivity | null;
  queue: GeminiQueue | null;
  /** The group summaries, newest `generated_at` first. */
  sortedSummaries: GroupSummary[];
  reviewingIssueId: string | null;
  /** Re-reads the activity, the queue and the group summaries at once. */
  onRefresh: () => void;
  onOpenIssue: (id: string) => void;
  onOpenSettings: () => void;
}

export function GeminiView(props: GeminiViewProps) {
  return (
    <section className="panel">
      <h1>Gemini queue</h1>
      {props.queue === null && <div className="empty">Nothing waiting for review.</div>}
    </section>
  );
}
