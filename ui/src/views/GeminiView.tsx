import { useMemo } from 'react';
import { assessmentIsStale, costText, decisionLabel, relativeTime, triageChip } from '../triage';
import type { GeminiActivity, GeminiQueue, GroupSummary, Issue } from '../types';
import { MachineText } from '../components/MachineText';
import { IssueRowButton } from '../components/IssueRow';
import { EmptyList, GeminiProgress, SectionHead } from '../components/ViewParts';

export interface GeminiViewProps {
  activity: GeminiActivity | null;
  queue: GeminiQueue | null;
  /** Keyed by the lowercased group key. */
  groupSummaries: ReadonlyMap<string, GroupSummary>;
  reviewingIssueId: string | null;
  /** Re-reads the activity, the queue and the group summaries at once. */
  onRefresh: () => void;
  onOpenIssue: (id: string) => void;
  onOpenSettings: () => void;
}

/** The group summaries, newest `generated_at` first. */
function sortedSummaries(summaries: ReadonlyMap<string, GroupSummary>): GroupSummary[] {
  return [...summaries.values()].sort((a, b) => {
    const left = a.generated_at ?? '';
    const right = b.generated_at ?? '';
    return left < right ? 1 : left > right ? -1 : 0;
  });
}

function callsLeftChip(activity: GeminiActivity): string {
  const left = Math.max(0, activity.daily_cap - activity.processed_today);
  return `${left} of ${activity.daily_cap} left today`;
}

function ActivityPanel({ activity }: { activity: GeminiActivity | null }) {
  const running = activity?.running === true;
  const title = activity?.current_issue_title ?? '';
  return (
    <div className={running ? 'gemini-panel is-loading' : 'gemini-panel'}>
      <div className="gemini-panel-head">
        <div>
          <h2>Now processing</h2>
          <p>
            {running && title !== '' ? (
              <>
                Gemini is reviewing “<MachineText text={title} />
                ”.
              </>
            ) : (
              'Idle — nothing is being reviewed right now.'
            )}
          </p>
        </div>
        {activity !== null && (
          <div className="gemini-queue-status">
            <span className="chip">Auto-triage {activity.auto_triage_enabled ? 'on' : 'off'}</span>
            <span className="chip">Key {activity.key_verified ? 'verified' : 'not verified'}</span>
            <span className="chip">{callsLeftChip(activity)}</span>
            <span className="chip">Spent today: {costText(activity.cost_today_usd)}</span>
          </div>
        )}
      </div>
      {running && <GeminiProgress text={title !== '' ? title : 'Starting…'} />}
    </div>
  );
}

function Notice({ activity, onOpenSettings }: { activity: GeminiActivity; onOpenSettings: () => void }) {
  if (activity.auto_triage_enabled && activity.key_verified) return null;
  return (
    <div className="empty gemini-notice">
      {activity.key_verified
        ? 'Auto-triage is off, so queued items will not be reviewed automatically. '
        : 'Add and verify a Gemini API key to enable automatic review. '}
      <button type="button" className="btn btn-ghost" onClick={onOpenSettings}>
        Open Settings
      </button>
    </div>
  );
}

function PendingRow({ issue, props }: { issue: Issue; props: GeminiViewProps }) {
  const chip = triageChip(issue, props.reviewingIssueId);
  return (
    <div className="issue-row-wrap">
      <IssueRowButton issue={issue} onOpenIssue={props.onOpenIssue} line={issue.summary} withFileLabel withCountBadge>
        {assessmentIsStale(issue) ? (
          <span className="chip triage">Re-checking · was {decisionLabel(issue.triage_status ?? null)}</span>
        ) : (
          chip !== null && <span className={chip.className}>{chip.label}</span>
        )}
        <span className="chip">{issue.occurrence_count}×</span>
      </IssueRowButton>
    </div>
  );
}

function ReviewedRow({ issue, onOpenIssue }: { issue: Issue; onOpenIssue: (id: string) => void }) {
  const verdict =
    issue.triage_summary != null && issue.triage_summary !== '' ? `Gemini: ${issue.triage_summary}` : null;
  return (
    <div className="issue-row-wrap">
      <IssueRowButton
        issue={issue}
        onOpenIssue={onOpenIssue}
        line={verdict}
        withFileLabel={false}
        withCountBadge={false}
      >
        <span className="chip triage-done">{decisionLabel(issue.triage_status ?? null)}</span>
        {issue.triaged_at != null && <span className="chip">{relativeTime(issue.triaged_at)}</span>}
        {issue.triage_cost_usd != null && <span className="chip">est. {costText(issue.triage_cost_usd)}</span>}
      </IssueRowButton>
    </div>
  );
}

function SummaryRow({ summary }: { summary: GroupSummary }) {
  // One plain paragraph: the summary's own line breaks and markup are not drawn.
  const text = summary.summary.replace(/\s+/g, ' ').trim();
  return (
    <div className="issue-row-wrap">
      <div className="issue-row issue-row-static">
        <div>
          <span className="issue-file-label">
            Service · <MachineText text={summary.label} />
          </span>
          <p>
            <MachineText text={text} />
          </p>
          <span className="issue-meta">
            <span className="chip triage-done">Service summary</span>
            {summary.generated_at != null && <span className="chip">{relativeTime(summary.generated_at)}</span>}
            {summary.cost_usd != null && <span className="chip">est. {costText(summary.cost_usd)}</span>}
          </span>
        </div>
      </div>
    </div>
  );
}

export function GeminiView(props: GeminiViewProps) {
  const { activity, queue } = props;
  const pending = queue?.pending ?? [];
  const recent = queue?.recent ?? [];
  const summaries = useMemo(() => sortedSummaries(props.groupSummaries), [props.groupSummaries]);
  return (
    <section className="panel">
      <SectionHead
        title="Gemini queue"
        line="What Gemini is triaging right now, what is waiting, and what it recently reviewed. Updates live during an auto-triage pass."
      >
        <button type="button" className="btn btn-ghost" onClick={props.onRefresh}>
          Refresh
        </button>
      </SectionHead>
      <ActivityPanel activity={activity} />
      {activity !== null && <Notice activity={activity} onOpenSettings={props.onOpenSettings} />}
      <h2 className="gemini-queue-h">Queued up</h2>
      {pending.length === 0 ? (
        <EmptyList listed={queue !== null} text="Nothing waiting for review." />
      ) : (
        <div className="issue-list">
          {pending.map((issue) => (
            <PendingRow key={issue.id} issue={issue} props={props} />
          ))}
        </div>
      )}
      <h2 className="gemini-queue-h">Recently reviewed</h2>
      {recent.length === 0 ? (
        <EmptyList listed={queue !== null} text="No issues reviewed yet." />
      ) : (
        <div className="issue-list">
          {recent.map((issue) => (
            <ReviewedRow key={issue.id} issue={issue} onOpenIssue={props.onOpenIssue} />
          ))}
        </div>
      )}
      <h2 className="gemini-queue-h">Recent service summaries</h2>
      {summaries.length === 0 ? (
        <div className="empty">No service summaries yet. They are generated after a service’s issues are assessed.</div>
      ) : (
        <div className="issue-list">
          {summaries.map((summary) => (
            <SummaryRow key={summary.group_key} summary={summary} />
          ))}
        </div>
      )}
    </section>
  );
}
