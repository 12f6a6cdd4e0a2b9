import type { GeminiReply, HealthSummary } from '../types';

export interface HomeViewProps {
  /** None until the first refresh has answered: the view then shows its empty state. */
  summary: HealthSummary | null;
  geminiVerified: boolean;
  scanning: boolean;
  systemEvalReply: GeminiReply | null;
  systemEvalBusy: boolean;
  onReviewIssues: () => void;
  onCheckNow: () => void;
  /** `askGeminiHealthCheck`: runs the evaluation, stores the reply, shows its toasts. */
  onAskGemini: () => void;
}

export function HomeView(props: HomeViewProps) {
  return (
    <section className="panel">
      <h1>Quorvex</h1>
      {props.summary === null ? <p className="empty">No health data yet.</p> : <p>{props.summary.status_line}</p>}
    </section>
  );
}
