import { useEffect, useRef } from 'react';
import { systemMonitorLabel } from '../frame';
import { issueLogPath, issueTimeLabel, issueTone } from '../grouping';
import { formatDateTime } from '../time';
import { ReplyText } from '../components/ReplyText';
import { assessmentIsStale, costText, triageChip } from '../triage';
import type { GeminiReply, Issue } from '../types';
import { asciiLower } from '../text';
import { DirectionalMarks, MachineText } from '../components/MachineText';
import { AskGeminiPanel } from '../components/ViewParts';

export interface IssueDetailViewProps {
  issue: Issue;
  /** The platform name as get_platform answered; it names the system monitor. */
  platform: string;
  geminiVerified: boolean;
  reviewingIssueId: string | null;
  issueLookupReply: GeminiReply | null;
  issueLookupBusy: boolean;
  onBack: () => void;
  /** Acknowledges the issue, toasts, goes to the issues view and refreshes. */
  onDismiss: (id: string) => Promise<void>;
  onCopyForIt: () => Promise<void>;
  /** The Gemini log lookup of the shown issue, with its toasts. */
  onAskGemini: (id: string) => Promise<void>;
  onOpenSystemMonitor: () => Promise<void>;
  /** The issues view's `ignoreLog` / `excludeLog`, then the issues view. */
  onIgnoreLog: (path: string) => Promise<void>;
  onExcludeLog: (path: string) => Promise<void>;
}

const MONITOR_NAMES = ['activity monitor', 'task manager', 'system monitor'];

function mentionsSystemMonitor(steps: string[]): boolean {
  return steps.some((step) => {
    const folded = asciiLower(step);
    return MONITOR_NAMES.some((name) => folded.includes(name));
  });
}

function nonEmpty(text: string | null | undefined): text is string {
  return text != null && text !== '';
}

function VerdictNote({ issue }: { issue: Issue }) {
  if (!nonEmpty(issue.triage_summary)) return null;
  const cost = issue.triage_cost_usd != null ? ` · est. ${costText(issue.triage_cost_usd)}` : '';
  return (
    <p className="triage-note" title={issue.triaged_at ?? undefined}>
      Gemini: <MachineText text={issue.triage_summary} />
      {cost}
    </p>
  );
}

function AssessmentPanel({ issue }: { issue: Issue }) {
  if (!nonEmpty(issue.triage_detail)) return null;
  const when = nonEmpty(issue.triaged_at) ? ` · ${formatDateTime(issue.triaged_at)}` : '';
  return (
    <div className="gemini-panel gemini-panel-inline">
      <div className="gemini-panel-head">
        <div>
          <h2>Gemini assessment</h2>
          <p>Generated automatically from this issue and its recent log{when}.</p>
        </div>
      </div>
      {assessmentIsStale(issue) && (
        <p className="triage-note">
          This assessment predates the latest occurrence (last seen {formatDateTime(issue.last_seen)}); it is queued for
          re-review.
        </p>
      )}
      <ReplyText text={issue.triage_detail} label="Gemini assessment" />
      {issue.triage_cost_usd != null && (
        <p className="gemini-cost gemini-cost-inline">est. {costText(issue.triage_cost_usd)}</p>
      )}
    </div>
  );
}

export function IssueDetailView(props: IssueDetailViewProps) {
  const { issue } = props;
  // Opening an issue takes the focus to the page's first control, so the
  // keyboard goes on from there rather than from the top of the window.
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => back.current?.focus({ preventScroll: true }), []);
  const path = issueLogPath(issue);
  const chip = triageChip(issue, props.reviewingIssueId);
  const recheck = nonEmpty(issue.triage_detail);
  const showMonitor = props.platform !== 'other' && mentionsSystemMonitor(issue.recommendations);
  return (
    <section className="detail">
      <button ref={back} type="button" className="btn btn-ghost" onClick={props.onBack}>
        ← Back to issues
      </button>
      <article className={`detail-card tone-${issueTone(issue)}`}>
        <div className="issue-meta">
          <span className={`chip ${issue.severity}`}>{issue.severity}</span>
          <span className="chip">{issue.category}</span>
          <span className="chip">Seen {issue.occurrence_count}×</span>
          <span className="chip">{issueTimeLabel(issue)}</span>
          {chip !== null && <span className={chip.className}>{chip.label}</span>}
        </div>
        <VerdictNote issue={issue} />
        <h1>
          <MachineText text={issue.title} />
        </h1>
        <p className="lede">
          <MachineText text={issue.summary} />
        </p>
        {path !== null && (
          <p className="mono-path">
            <MachineText text={path} />
          </p>
        )}
        <p className="detail-seen">
          First seen {formatDateTime(issue.first_seen)} · Last seen {formatDateTime(issue.last_seen)}
        </p>
        <h2>What to try</h2>
        <ol className="steps">
          {issue.recommendations.map((step, index) => (
            <li key={index}>
              <MachineText text={step} />
            </li>
          ))}
        </ol>
        {showMonitor && (
          <button type="button" className="btn btn-ghost" onClick={() => void props.onOpenSystemMonitor()}>
            {systemMonitorLabel(props.platform)}
          </button>
        )}
        <AssessmentPanel issue={issue} />
        {props.geminiVerified && (
          <AskGeminiPanel
            inline
            heading={recheck ? 'Re-check with Gemini' : 'Gemini log lookup'}
            text="Ask whether this issue is worth investigating and how to fix it. Uses this issue plus a short log tail."
            buttonLabel={recheck ? 'Re-check' : 'Ask Gemini'}
            busy={props.issueLookupBusy}
            reply={props.issueLookupReply}
            onAsk={() => void props.onAskGemini(issue.id)}
          />
        )}
        <div className="cta-row">
          <button type="button" className="btn btn-primary" onClick={() => void props.onDismiss(issue.id)}>
            Dismiss
          </button>
          <button type="button" className="btn btn-ghost" onClick={() => void props.onCopyForIt()}>
            Copy for IT
          </button>
        </div>
        {path !== null && (
          <div className="cta-row">
            <button type="button" className="btn btn-ghost" onClick={() => void props.onIgnoreLog(path)}>
              Ignore this log
            </button>
            <button type="button" className="btn btn-ghost" onClick={() => void props.onExcludeLog(path)}>
              Exclude this log
            </button>
          </div>
        )}
        {nonEmpty(issue.evidence) && (
          <details className="tech">
            <summary>Technical details</summary>
            {/* A tab stop, so the keyboard can scroll the evidence in any engine. */}
            <pre role="region" aria-label="Technical details" tabIndex={0}>
              <DirectionalMarks text={issue.evidence} />
            </pre>
          </details>
        )}
      </article>
    </section>
  );
}
