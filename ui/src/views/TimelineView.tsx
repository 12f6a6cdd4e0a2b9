import { useMemo, type CSSProperties } from 'react';
import { formatDateTime } from '../time';
import { scoreLabel, scoreTone } from '../frame';
import { barHeight, bucketTimeline, timelineTicks, type TimelineTick } from '../timeline';
import type { TimelineHours, TimelineHover, TimelinePoint } from '../types';
import { SectionHead } from '../components/ViewParts';

export interface TimelineViewProps {
  points: TimelinePoint[];
  hours: TimelineHours;
  hover: TimelineHover | null;
  /** Sets the range and clears the hover; App then loads the range. */
  onHoursChange: (hours: TimelineHours) => void;
  onHoverChange: (hover: TimelineHover | null) => void;
}

const LEGEND = [
  { band: 'good', text: 'Good (85+)' },
  { band: 'fair', text: 'Fair (65–84)' },
  { band: 'poor', text: 'Poor (<65)' },
];

const AXIS_LABELS = [
  { className: 'y-top', text: '100', score: 100 },
  { className: 'y-good', text: '85', score: 85 },
  { className: 'y-fair', text: '65', score: 65 },
  { className: 'y-bottom', text: '0', score: 0 },
];

function issueText(point: TimelinePoint): string {
  const parts: string[] = [];
  if (point.critical_count > 0) parts.push(`${point.critical_count} critical`);
  if (point.warning_count > 0) parts.push(`${point.warning_count} warning`);
  return parts.join(' · ');
}

function Readout({ hover }: { hover: TimelineHover | null }) {
  if (hover === null) {
    return (
      <div className="timeline-readout" aria-live="polite">
        <span className="timeline-readout-hint">Hover a bar to see time and score</span>
      </div>
    );
  }
  const { point } = hover;
  const tone = scoreTone(point.score);
  const issues = issueText(point);
  return (
    <div className="timeline-readout" aria-live="polite">
      <span className={`band-text band-${tone}`}>{scoreLabel(tone)}</span>
      <span className="timeline-readout-score">Score {point.score}</span>
      <span className="timeline-readout-when">{formatDateTime(point.timestamp)}</span>
      {issues !== '' && <span className="timeline-readout-issues">{issues}</span>}
    </div>
  );
}

// The stylesheet aligns the first tick by its left edge and the last by its right.
function tickStyle(tick: TimelineTick, count: number): CSSProperties {
  return { left: `${(tick.index / Math.max(1, count - 1)) * 100}%` };
}

// Heights in the bar area, which is this many pixels high.
const BAR_AREA_PX = 220;

// Bars are at most 28 pixels wide with 2 between them, so a few bars fill only
// the left of the chart; the time axis spans the bars, not the whole chart,
// so that each tick stands under its own bar.
const BAR_MAX_PX = 28;
const BAR_GAP_PX = 2;

function axisWidth(bars: number): string {
  return `min(100%, ${bars * (BAR_MAX_PX + BAR_GAP_PX) - BAR_GAP_PX}px)`;
}

// Over a few narrow bars the ticks would stand closer than their labels are
// wide; keep only ticks this far apart (the newest one always), so no label
// overlaps another. Many bars spread far wider and keep every tick.
const MIN_TICK_GAP_PX = 84;

function spacedTicks(ticks: TimelineTick[]): TimelineTick[] {
  const minIndexGap = MIN_TICK_GAP_PX / (BAR_MAX_PX + BAR_GAP_PX);
  const kept: TimelineTick[] = [];
  for (const tick of ticks) {
    const previous = kept[kept.length - 1];
    if (previous === undefined || tick.index - previous.index >= minIndexGap) {
      kept.push(tick);
      continue;
    }
    if (tick === ticks[ticks.length - 1] && kept.length > 1) kept[kept.length - 1] = tick;
  }
  return kept;
}

export function TimelineView(props: TimelineViewProps) {
  const { points, hours, hover } = props;
  const bars = useMemo(() => bucketTimeline(points, hours), [points, hours]);
  const ticks = useMemo(() => spacedTicks(timelineTicks(bars, hours)), [bars, hours]);
  const first = bars[0];
  const last = bars[bars.length - 1];
  const range =
    first !== undefined && last !== undefined
      ? `${formatDateTime(first.timestamp)} → ${formatDateTime(last.timestamp)}`
      : null;
  const select = (point: TimelinePoint, index: number) => props.onHoverChange({ point, index });
  return (
    <section className="panel">
      <SectionHead
        title="Timeline"
        line="Health score over time — taller bars are healthier. Hover a bar for the exact moment."
      >
        <div className="cta-row">
          {([24, 168] as const).map((option) => (
            <button
              key={option}
              type="button"
              className={option === hours ? 'btn btn-primary' : 'btn btn-ghost'}
              aria-pressed={option === hours}
              onClick={() => props.onHoursChange(option)}
            >
              {option === 24 ? '24h' : '7d'}
            </button>
          ))}
        </div>
      </SectionHead>
      <div className="timeline-legend">
        {LEGEND.map((item) => (
          <span key={item.band}>
            <i className={`lg ${item.band}`} />
            {item.text}
          </span>
        ))}
        {points.length > 0 && (
          <span className="timeline-sample-meta">
            {points.length} checks{range !== null ? ` · ${range}` : ''}
          </span>
        )}
      </div>
      {bars.length === 0 ? (
        <div className="empty">Collecting samples… check back after a few scans.</div>
      ) : (
        <div className="timeline-shell" onMouseLeave={() => props.onHoverChange(null)}>
          <Readout hover={hover} />
          <div className="timeline-plot">
            <div className="timeline-y" aria-hidden="true">
              {AXIS_LABELS.map((label) => (
                <span
                  key={label.text}
                  className={label.className}
                  style={{ bottom: `${(barHeight(label.score) * BAR_AREA_PX) / 100}px` }}
                >
                  {label.text}
                </span>
              ))}
            </div>
            <div className="timeline-plot-main">
              <div className="timeline-area">
              <div className="timeline-guides" aria-hidden="true">
                <span className="timeline-guide guide-good" />
                <span className="timeline-guide guide-fair" />
              </div>
              <div
                className="timeline-chart"
                role="group"
                aria-label={`Health timeline for the last ${hours === 24 ? '24 hours' : '7 days'}`}
              >
                {bars.map((bar, index) => {
                  const tone = scoreTone(bar.score);
                  const hasIssue = bar.critical_count + bar.warning_count > 0;
                  const active = hover?.index === index;
                  const height = barHeight(bar.score) * (active ? 1.02 : 1);
                  return (
                    <button
                      key={`${index}:${bar.timestamp}`}
                      type="button"
                      className={`bar ${tone}${hasIssue ? ' has-issue' : ''}${active ? ' is-active' : ''}`}
                      style={{ height: `${Math.min(100, height)}%` }}
                      aria-label={`${formatDateTime(bar.timestamp)}, ${scoreLabel(tone)}, score ${bar.score}`}
                      onMouseEnter={() => select(bar, index)}
                      onFocus={() => select(bar, index)}
                      onClick={() => select(bar, index)}
                    />
                  );
                })}
              </div>
              </div>
              <div className="timeline-x" aria-hidden="true" style={{ width: axisWidth(bars.length) }}>
                {ticks.map((tick) => (
                  <span key={tick.index} className="timeline-tick" style={tickStyle(tick, bars.length)}>
                    {tick.label}
                    {tick.subLabel !== undefined && <small>{tick.subLabel}</small>}
                  </span>
                ))}
              </div>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
