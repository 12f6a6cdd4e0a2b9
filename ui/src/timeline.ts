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
