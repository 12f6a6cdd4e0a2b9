import { useEffect, useRef } from 'react';
import { breathAt } from '../breathing';
import { scoreLabel, scoreTone } from '../frame';
import { useWorkingButton } from '../keptFocus';
import { relativeTime } from '../triage';
import type { GeminiReply, HealthMetrics, HealthSummary, LatencyResult } from '../types';
import { diskUsedPercent, latencyTone, loadTone, percentText, wifiText, wifiTone, type MetricTone } from '../homeTones';
import { CutMachineText } from '../components/MachineText';
import { AskGeminiPanel } from '../components/ViewParts';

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

interface Tile {
  label: string;
  value: string;
  tone: MetricTone;
  tooltip: string;
  long?: boolean;
}

function metricTiles(metrics: HealthMetrics): Tile[] {
  const diskUsed = diskUsedPercent(metrics.disk_free_percent);
  return [
    {
      label: 'CPU',
      value: percentText(metrics.cpu_percent),
      tone: loadTone(metrics.cpu_percent, 70, 90),
      tooltip: 'Green under 70% · Yellow 70–89% · Red 90%+',
    },
    {
      label: 'Memory',
      value: percentText(metrics.memory_percent),
      tone: loadTone(metrics.memory_percent, 80, 94),
      tooltip: 'Green under 80% · Yellow 80–93% · Red 94%+',
    },
    {
      label: 'Disk used',
      value: percentText(diskUsed),
      tone: loadTone(diskUsed, 85, 95),
      tooltip: 'System drive used — Green under 85% · Yellow 85–94% · Red 95%+',
    },
    {
      // U+2011, so the label never breaks at its hyphen.
      label: 'Wi\u2011Fi signal',
      value: wifiText(metrics),
      tone: wifiTone(metrics),
      tooltip: 'Strength of your wireless connection',
      long: true,
    },
  ];
}

function latencyTile(result: LatencyResult): Tile {
  return {
    label: result.label,
    value: result.ok && result.rtt_ms != null ? `${result.rtt_ms} ms` : 'Failed',
    tone: latencyTone(result.ok, result.rtt_ms),
    tooltip: result.error ?? result.url,
  };
}

function MetricTile({ tile, className }: { tile: Tile; className?: string }) {
  return (
    <div className={`metric${className ?? ''} tone-${tile.tone}`} title={tile.tooltip}>
      <CutMachineText text={tile.label} />
      <strong className={tile.long === true ? 'metric-value-long' : undefined}>{tile.value}</strong>
    </div>
  );
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

// Each held size of the breath is drawn in an animation frame, so while the
// engine draws none (the window hidden, the tab in the background) the
// breath waits there and no timer runs. Where reduced motion is asked for,
// the badge stays at rest.
function useBreathing() {
  const badge = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = badge.current;
    if (element === null) return;
    const reducedMotion = window.matchMedia(REDUCED_MOTION);
    let timer: number | undefined;
    let frame: number | undefined;
    const draw = () => {
      const { scale, holdMs } = breathAt(performance.now());
      element.style.transform = scale === 1 ? '' : `scale(${scale})`;
      timer = window.setTimeout(() => (frame = requestAnimationFrame(draw)), holdMs);
    };
    const follow = () => {
      window.clearTimeout(timer);
      if (frame !== undefined) cancelAnimationFrame(frame);
      element.style.transform = '';
      if (!reducedMotion.matches) frame = requestAnimationFrame(draw);
    };
    follow();
    reducedMotion.addEventListener('change', follow);
    return () => {
      reducedMotion.removeEventListener('change', follow);
      window.clearTimeout(timer);
      if (frame !== undefined) cancelAnimationFrame(frame);
    };
  }, []);
  return badge;
}

export function HomeView(props: HomeViewProps) {
  const { summary } = props;
  const checkNowButton = useWorkingButton(props.scanning, props.onCheckNow);
  const badge = useBreathing();
  const tone = scoreTone(summary.score);
  const label = scoreLabel(tone);
  const latency = summary.metrics.latency;
  return (
    <section className="hero">
      <div className="score-wrap">
        <div ref={badge} className={`status-badge status-${tone}`} role="img" aria-label={`Health ${label}`}>
          <span className="status-dot" />
          <strong>{label}</strong>
          <small>Device health</small>
        </div>
      </div>
      <div className="hero-copy">
        <h1>Quorvex</h1>
        <p>{summary.status_line}</p>
        <p className="privacy-line">
          Stays on this laptop by default — Gemini is optional and only used when you ask or enable auto-triage.
        </p>
        <div className="cta-row">
          <button type="button" className="btn btn-primary" onClick={props.onReviewIssues}>
            Review issues
          </button>
          <button type="button" className="btn btn-ghost" {...checkNowButton}>
            {props.scanning ? 'Checking…' : 'Check now'}
          </button>
        </div>
        <p className="scan-hint">Quorvex checks automatically every few seconds. Use Check now to run immediately.</p>
        <p className="last-scan" title={summary.last_scan}>
          Last checked {relativeTime(summary.last_scan)}
        </p>
        <div className="metric-strip">
          {metricTiles(summary.metrics).map((tile) => (
            <MetricTile key={tile.label} tile={tile} />
          ))}
        </div>
        {latency.length > 0 && (
          <div className="latency-block">
            <div className="latency-head">
              <h2>Internet reachability</h2>
              <p>Round-trip time to common services on the public internet.</p>
            </div>
            <div className="latency-strip">
              {latency.map((result, index) => (
                <MetricTile key={`${index}:${result.url}`} tile={latencyTile(result)} className=" latency-metric" />
              ))}
            </div>
          </div>
        )}
        {props.geminiVerified && (
          <AskGeminiPanel
            heading="Gemini health check"
            text="Uses live metrics and your open Issues list. It will not invent problems from log folders that Quorvex has not raised as issues."
            buttonLabel="Ask Gemini"
            busy={props.systemEvalBusy}
            reply={props.systemEvalReply}
            onAsk={props.onAskGemini}
          />
        )}
      </div>
    </section>
  );
}
