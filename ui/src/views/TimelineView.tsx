import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { formatDateTime } from '../time';
import { scoreLabel, scoreTone } from '../frame';
import {
  barHeight,
  bucketTimeline,
  placeTicks,
  timelineTicks,
  type TickPlacement,
  type TimelineTick,
} from '../timeline';
import type { TimelineHours, TimelineHover, TimelinePoint } from '../types';
import { EmptyList, SectionHead } from '../components/ViewParts';

export interface TimelineViewProps {
  points: TimelinePoint[];
  /** get_timeline has answered: until then no points are no samples. */
  listed: boolean;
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

// Heights in the bar area, which is this many pixels high.
const BAR_AREA_PX = 220;

// Least space between two tick labels.
const TICK_GAP_PX = 8;

/**
 * Places the tick labels by their drawn widths. Every tick is first drawn
 * unplaced and hidden to be measured; the placement then keeps those that
 * fit. Both happen before the browser paints, and again when the area's width
 * changes or a web font arrives (the labels' widths change with it).
 */
function useTickPlacement(ticks: TimelineTick[], bars: number) {
  const axisRef = useRef<HTMLDivElement>(null);
  const chartRef = useRef<HTMLDivElement>(null);
  // A placement holds for the ticks and the measuring round it was made in.
  const [round, setRound] = useState(0);
  const [made, setMade] = useState<{ ticks: TimelineTick[]; round: number; placed: TickPlacement[] } | null>(null);
  const placement = made !== null && made.ticks === ticks && made.round === round ? made.placed : null;

  useLayoutEffect(() => {
    const axis = axisRef.current;
    const firstBar = chartRef.current?.firstElementChild;
    const lastBar = chartRef.current?.lastElementChild;
    if (placement !== null || axis === null || !firstBar || !lastBar) return;
    const widths = [...axis.children].map((label) => label.getBoundingClientRect().width);
    // All in the same fractional pixels: a whole-pixel axis under bars laid
    // out to a fraction would never hold the last label.
    const room = {
      bars,
      barSpan: lastBar.getBoundingClientRect().right - firstBar.getBoundingClientRect().left,
      areaWidth: axis.getBoundingClientRect().width,
      gap: TICK_GAP_PX,
    };
    const placed = placeTicks(
      ticks.map((tick, i) => ({ index: tick.index, width: widths[i] ?? 0 })),
      room,
    );
    setMade({ ticks, round, placed });
  }, [placement, ticks, bars, round]);

  // The axis is drawn only once there are bars, which come after the view
  // is first drawn: the watch starts with it.
  const drawn = ticks.length > 0;
  useEffect(() => {
    const axis = axisRef.current;
    if (!drawn || axis === null) return;
    let width = axis.getBoundingClientRect().width;
    const remeasure = () => setRound((previous) => previous + 1);
    const resized = new ResizeObserver(() => {
      const now = axis.getBoundingClientRect().width;
      if (now === width) return;
      width = now;
      remeasure();
    });
    resized.observe(axis);
    document.fonts.addEventListener('loadingdone', remeasure);
    return () => {
      resized.disconnect();
      document.fonts.removeEventListener('loadingdone', remeasure);
    };
  }, [drawn]);

  return { axisRef, chartRef, placement };
}

function TimeAxis(props: {
  ticks: TimelineTick[];
  placement: TickPlacement[] | null;
  axisRef: RefObject<HTMLDivElement | null>;
}) {
  const { ticks, placement } = props;
  const byIndex = new Map(ticks.map((tick) => [tick.index, tick]));
  const shown =
    placement === null
      ? ticks.map((tick) => ({ tick, style: { visibility: 'hidden' } as CSSProperties }))
      : placement.map(({ index, left }) => ({ tick: byIndex.get(index)!, style: { left: `${left}px` } }));
  return (
    <div className="timeline-x" aria-hidden="true" ref={props.axisRef}>
      {shown.map(({ tick, style }) => (
        <span key={tick.index} className="timeline-tick" style={style}>
          {tick.label}
          {tick.subLabel !== undefined && <small>{tick.subLabel}</small>}
        </span>
      ))}
    </div>
  );
}

export function TimelineView(props: TimelineViewProps) {
  const { points, hours, hover } = props;
  const bars = useMemo(() => bucketTimeline(points, hours), [points, hours]);
  const ticks = useMemo(() => timelineTicks(bars, hours), [bars, hours]);
  const { axisRef, chartRef, placement } = useTickPlacement(ticks, bars.length);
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
        <EmptyList listed={props.listed} text="Collecting samples… check back after a few scans." />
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
                  ref={chartRef}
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
              <TimeAxis ticks={ticks} placement={placement} axisRef={axisRef} />
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
