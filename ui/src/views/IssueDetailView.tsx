import type { GeminiReply, Issue } from '../types';

export interface IssueDetailViewProps {
  issue: Issue;
  platform: string;
  /** "Open Activity Monitor", "Open Task Manager" or "Open System Monitor". */
  systemMonitorLabel: string;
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

export function IssueDetailView(props: IssueDetailViewProps) {
  return (
    <section className="detail">
      <h1>{props.issue.title}</h1>
    </section>
  );
}
