import type { GeminiReply, HealthSummary } from '../types';

export interface HomeViewProps {
  /** App shows the empty state instead of the view until the first summary arrives. */
  summary: HealthSummary;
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
      <p>{props.summary.status_line}</p>
    </section>
  );
}
