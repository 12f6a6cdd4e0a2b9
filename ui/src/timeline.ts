import type { TimelinePoint } from './types';
import { readRfc3339 } from './time';

export interface TimelineTick {
  index: number;
  label: string;
  subLabel?: string;
}

// A day of samples at the default pause is thousands of points; the chart
// folds them into at most this many bars so it stays readable and cheap.
const DAY_BAR_CAPACITY = 48;
const WEEK_BAR_CAPACITY = 84;

function clampScore(score: number): number {
  return Math.min(100, Math.max(0, score));
}

// Called with non-empty buckets only.
function foldBucket(points: TimelinePoint[]): TimelinePoint {
  const newest = points[points.length - 1]!;
  const mean = points.reduce((sum, point) => sum + point.score, 0) / points.length;
  return {
    timestamp: newest.timestamp,
    score: clampScore(Math.round(mean)),
    critical_count: Math.max(...points.map((point) => point.critical_count)),
    warning_count: Math.max(...points.map((point) => point.warning_count)),
  };
}

// Bucket i holds start + i × width ≤ t < start + (i + 1) × width; the last one
// also holds the newest sample. The division only estimates the index, the
// comparisons with the bounds decide it.
function bucketIndex(time: number, start: number, width: number, capacity: number): number {
  let index = Math.min(capacity - 1, Math.max(0, Math.floor((time - start) / width)));
  while (index > 0 && time < start + index * width) index -= 1;
  while (index < capacity - 1 && time >= start + (index + 1) * width) index += 1;
  return index;
}

export function bucketTimeline(points: TimelinePoint[], hours: number): TimelinePoint[] {
  if (points.length === 0) return [];
  const capacity = hours <= 24 ? DAY_BAR_CAPACITY : WEEK_BAR_CAPACITY;
  if (points.length <= capacity) return points;

  // A sample whose time does not read cannot be placed in a bucket.
  const timed = points
    .map((point) => ({ point, time: readRfc3339(point.timestamp) }))
    .filter((entry): entry is { point: TimelinePoint; time: number } => entry.time !== null)
    .sort((a, b) => a.time - b.time);
  const oldest = timed[0];
  const newest = timed[timed.length - 1];
  if (oldest === undefined || newest === undefined) return [];

  // The buckets divide the span of the samples, not the requested range.
  const start = oldest.time;
  const end = newest.time;
  const width = Math.max(1, end - start) / capacity;
  const buckets: TimelinePoint[][] = Array.from({ length: capacity }, () => []);
  for (const { point, time } of timed) {
    buckets[bucketIndex(time, start, width, capacity)]!.push(point);
  }
  return buckets.filter((bucket) => bucket.length > 0).map(foldBucket);
}

export function barHeight(score: number): number {
  return 8 + clampScore(score) * 0.92;
}

// round(k × (n − 1) / (count − 1)) with halves upward, in integers so that
// 41.5 never lands on 41 through a floating-point remainder.
function tickIndex(k: number, bars: number, count: number): number {
  const denominator = count - 1;
  return Math.floor((2 * k * (bars - 1) + denominator) / (2 * denominator));
}

const dayTickFormat = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });
const weekTickFormat = new Intl.DateTimeFormat(undefined, { weekday: 'short', hour: 'numeric' });
const weekTickDayFormat = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });

function tickFor(bar: TimelinePoint, index: number, hours: number): TimelineTick {
  const time = readRfc3339(bar.timestamp);
  if (hours <= 24) {
    return { index, label: time === null ? '' : dayTickFormat.format(time) };
  }
  if (time === null) return { index, label: '', subLabel: '' };
  return { index, label: weekTickFormat.format(time), subLabel: weekTickDayFormat.format(time) };
}

export function timelineTicks(bars: TimelinePoint[], hours: number): TimelineTick[] {
  const n = bars.length;
  if (n === 0) return [];
  const count = Math.min(n, hours <= 24 ? 6 : 7);
  if (count === 1) return [tickFor(bars[0]!, 0, hours)];
  return Array.from({ length: count }, (_, k) => {
    const index = tickIndex(k, n, count);
    return tickFor(bars[index]!, index, hours);
  });
}

export interface TickPlacement {
  index: number;
  /** Pixels from the bar area's left edge to the label's left edge. */
  left: number;
}

export interface TickRoom {
  bars: number;
  /** Pixels from the first bar's left edge to the last bar's right edge. */
  barSpan: number;
  /** Width of the axis under the bars, which the labels must not leave. */
  areaWidth: number;
  /** Least space between two labels. */
  gap: number;
}

/**
 * Where each tick's label stands: at index / (bars − 1) of the bars' span,
 * the first by its left edge, the last by its right edge and the others
 * centred. The axis is the reference: bars that fill it may be laid out a
 * fraction of a pixel wider than it, and that fraction must not push the
 * last label out. The first tick always stands. The newest bar's label moves right,
 * past the first label, when the bars are too few to hold both; without room
 * for two labels only the first stands. Middle ticks stand when every one
 * fits; otherwise every second, every third… of them, so the kept ones stay
 * evenly spread and no two labels overlap.
 */
export function placeTicks(ticks: Array<{ index: number; width: number }>, room: TickRoom): TickPlacement[] {
  const first = ticks[0];
  if (first === undefined) return [];
  const firstPlaced = { index: first.index, left: 0 };
  const last = ticks[ticks.length - 1]!;
  if (ticks.length === 1) return [firstPlaced];

  const span = Math.min(room.barSpan, room.areaWidth);
  const anchor = (index: number) => (room.bars <= 1 ? 0 : (index / (room.bars - 1)) * span);
  const lastLeft = Math.max(anchor(last.index) - last.width, first.width + room.gap);
  if (lastLeft + last.width > room.areaWidth) return [firstPlaced];

  const middles = ticks.slice(1, -1).map((tick, k) => ({
    ordinal: k + 1,
    index: tick.index,
    left: anchor(tick.index) - tick.width / 2,
    width: tick.width,
  }));
  const fitInOrder = (chosen: typeof middles) => {
    let right = first.width;
    return chosen.every((tick) => {
      const fits = tick.left >= right + room.gap && tick.left + tick.width <= lastLeft - room.gap;
      right = tick.left + tick.width;
      return fits;
    });
  };
  let kept: typeof middles = [];
  for (let stride = 1; stride < ticks.length; stride += 1) {
    const chosen = middles.filter((tick) => tick.ordinal % stride === 0);
    if (fitInOrder(chosen)) {
      kept = chosen;
      break;
    }
  }
  return [firstPlaced, ...kept.map(({ index, left }) => ({ index, left })), { index: last.index, left: lastLeft }];
}
