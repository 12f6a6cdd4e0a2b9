import { issueLogFileName, issueLogPath, issueTimeLabel, issueTone } from '../grouping';
import { triageChip } from '../triage';
import { markDirectionalControls } from '../bidi';
import { MachineText } from './MachineText';
import { memo, type ReactNode } from 'react';
import type { BucketIconName, Issue } from '../types';
import { listButton, ListTinyButton } from './ViewParts';

export interface LogActions {
  markLogSeen: (path: string) => Promise<void>;
  ignoreLog: (path: string) => Promise<void>;
  excludeLog: (path: string) => Promise<void>;
}

export function LogFileLabel({ issue }: { issue: Issue }) {
  const name = issueLogFileName(issue);
  if (name === null) return null;
  const path = issueLogPath(issue);
  return (
    <span className="issue-file-label" title={path !== null ? markDirectionalControls(path) : undefined}>
      Log file · <MachineText text={name} />
    </span>
  );
}

/** The clickable part of an issue row: file label, title, one line of text, chips and the count (see listButton). */
export function IssueRowButton(props: {
  issue: Issue;
  onOpenIssue: (id: string) => void;
  line: string | null;
  withFileLabel: boolean;
  withCountBadge: boolean;
  children: ReactNode;
}) {
  const { issue } = props;
  return (
    <div
      className={`issue-row tone-${issueTone(issue)}`}
      data-issue-id={issue.id}
      {...listButton(() => props.onOpenIssue(issue.id))}
    >
      <div>
        {props.withFileLabel && <LogFileLabel issue={issue} />}
        <h3>
          <MachineText text={issue.title} />
        </h3>
        {props.line !== null && (
          <p>
            <MachineText text={props.line} />
          </p>
        )}
        <span className="issue-meta">
          <span className={`chip ${issue.severity}`}>{issue.severity}</span>
          {props.children}
        </span>
      </div>
      {props.withCountBadge && (
        <span className="count-badge" title="Times seen">
          {issue.occurrence_count}
        </span>
      )}
    </div>
  );
}

// Memoized: a refresh that keeps an issue's record (see keepEqual.ts) and the
// same callbacks leaves its row as drawn.
export const IssueRow = memo(function IssueRow(props: {
  issue: Issue;
  reviewingIssueId: string | null;
  onOpenIssue: (id: string) => void;
  actions: LogActions;
}) {
  const { issue, actions } = props;
  const path = issueLogPath(issue);
  const chip = triageChip(issue, props.reviewingIssueId);
  return (
    <div className="issue-row-wrap">
      <IssueRowButton issue={issue} onOpenIssue={props.onOpenIssue} line={issue.summary} withFileLabel withCountBadge>
        {chip !== null && <span className={chip.className}>{chip.label}</span>}
        <span className="chip" title="Timestamp from the log line">
          {issueTimeLabel(issue)}
        </span>
        <span className="chip">{`${issue.occurrence_count}×`}</span>
      </IssueRowButton>
      {path !== null && (
        <div className="issue-row-actions">
          <ListTinyButton
            label="Mark seen"
            title="Dismiss open issues from this log file until a new line appears"
            onClick={() => void actions.markLogSeen(path)}
          />
          <ListTinyButton
            label="Ignore log"
            title="Hide this log file from Issues until removed in Settings"
            onClick={() => void actions.ignoreLog(path)}
          />
          <ListTinyButton
            label="Exclude log"
            title="Stop scanning this log file"
            onClick={() => void actions.excludeLog(path)}
          />
        </div>
      )}
    </div>
  );
});

export function BucketIcon({ icon }: { icon: BucketIconName | string }) {
  const common = {
    className: 'bucket-icon',
    width: 15,
    height: 15,
    viewBox: '0 0 16 16',
    fill: 'none',
    stroke: 'currentColor',
    strokeWidth: 1.6,
    strokeLinecap: 'round' as const,
    strokeLinejoin: 'round' as const,
    'aria-hidden': true,
  };
  switch (icon) {
    case 'flag':
      return (
        <svg {...common}>
          <path d="M4 14V2.5" />
          <path d="M4 3h7.5l-1.3 2.4 1.3 2.4H4" fill="currentColor" stroke="none" />
        </svg>
      );
    case 'clock':
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="5.6" />
          <path d="M8 5v3l2 1.4" />
        </svg>
      );
    case 'check':
      return (
        <svg {...common}>
          <path d="M3 8.4l3 3 7-7" />
        </svg>
      );
    default:
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="3.2" fill="currentColor" stroke="none" />
        </svg>
      );
  }
}
