import { describe, expect, it } from 'vitest';
import type { TimelinePoint } from './types';
import { barHeight, bucketTimeline, placeTicks, timelineTicks } from './timeline';

const BASE = Date.UTC(2026, 11, 16, 0, 0, 0);

function point(offsetMs: number, score: number, critical = 0, warning = 0): TimelinePoint {
  return {
    timestamp: new Date(BASE + offsetMs).toISOString().replace('Z', '+00:00'),
    score,
    critical_count: critical,
    warning_count: warning,
  };
}

function series(count: number, stepMs: number, score = 90): TimelinePoint[] {
  return Array.from({ length: count }, (_, i) => point(i * stepMs, score));
}

const MINUTE = 60_000;

describe('bucketTimeline', () => {
  it('gives no bars without samples', () => {
    expect(bucketTimeline([], 24)).toEqual([]);
  });

  it.each([
    [48, 24],
    [84, 168],
  ])('keeps %i samples as they are in the %ih range', (count, hours) => {
    const points = series(count, 30 * MINUTE);
    expect(bucketTimeline(points, hours)).toBe(points);
  });

  it.each([
    [49, 24, 48],
    [85, 168, 84],
    [5000, 24, 48],
  ])('folds %i samples of the %ih range into at most %i bars', (count, hours, capacity) => {
    const bars = bucketTimeline(series(count, 15_000), hours);
    expect(bars.length).toBeGreaterThan(0);
    expect(bars.length).toBeLessThanOrEqual(capacity);
  });

  it('puts the newest sample in the last bar and stamps each bar with its newest sample', () => {
    const points = series(49, MINUTE);
    const bars = bucketTimeline(points, 24);
    expect(bars.at(-1)?.timestamp).toBe(points[48]?.timestamp);
  });

  it.each([
    [[84, 85], 85],
    [[64, 65], 65],
    [[10, 11, 13], 11],
  ])('a bucket of the scores %j shows %i', (scores, expected) => {
    // 48 spread samples plus the bucket's extra samples stacked on the first one's time.
    const extra = scores.slice(1).map((score) => point(0, score));
    const points = [point(0, scores[0]!), ...extra, ...series(48, MINUTE).slice(1)];
    expect(bucketTimeline(points, 24)[0]?.score).toBe(expected);
  });

  it('takes the largest issue counts of a bucket, not their sum', () => {
    const points = [point(0, 70, 0, 1), point(0, 70, 2, 0), point(0, 70, 1, 3), ...series(48, MINUTE).slice(1)];
    const first = bucketTimeline(points, 24)[0];
    expect([first?.critical_count, first?.warning_count]).toEqual([2, 3]);
  });

  it('divides the span of the samples and closes up a stretch without samples', () => {
    // Three hours of samples every 15 s with the middle hour missing.
    const points = series(721, 15_000).filter((_, i) => i < 240 || i >= 480);
    const bars = bucketTimeline(points, 24);
    // 3 h / 48 = 3.75 min per bucket; the missing hour empties 16 buckets.
    expect(bars).toHaveLength(32);
    expect(bars[0]?.timestamp).toBe(point(3.75 * MINUTE - 15_000, 90).timestamp);
  });

  it('sorts the samples by time before folding', () => {
    const points = series(60, MINUTE).reverse();
    const bars = bucketTimeline(points, 24);
    const stamps = bars.map((bar) => bar.timestamp);
    expect(stamps).toEqual([...stamps].sort());
    expect(stamps.at(-1)).toBe(point(59 * MINUTE, 90).timestamp);
  });
});

describe('barHeight', () => {
  it.each([
    [0, 8],
    [65, 67.8],
    [85, 86.2],
    [100, 100],
    [-20, 8],
    [140, 100],
  ])('score %d stands at %d percent of the bar area', (score, height) => {
    expect(barHeight(score)).toBeCloseTo(height, 10);
  });
});

describe('timelineTicks', () => {
  it('gives no ticks without bars', () => {
    expect(timelineTicks([], 24)).toEqual([]);
  });

  it.each([
    [1, 24, [0]],
    [3, 168, [0, 1, 2]],
    [48, 24, [0, 9, 19, 28, 38, 47]],
    [84, 168, [0, 14, 28, 42, 55, 69, 83]],
    [5, 24, [0, 1, 2, 3, 4]],
  ])('%i bars in the %ih range put ticks at %j', (count, hours, indices) => {
    const ticks = timelineTicks(series(count, 30 * MINUTE), hours);
    expect(ticks.map((tick) => tick.index)).toEqual(indices);
  });

  it('gives a day sub-label only in the 7-day range', () => {
    const bars = series(3, 24 * 60 * MINUTE);
    expect(timelineTicks(bars, 168).every((tick) => (tick.subLabel ?? '') !== '')).toBe(true);
    expect(timelineTicks(bars, 24).every((tick) => tick.subLabel === undefined)).toBe(true);
  });

  it('labels a tick whose time does not read with an empty text', () => {
    const bar = { timestamp: 'not a time', score: 50, critical_count: 0, warning_count: 0 };
    expect(timelineTicks([bar], 24)).toEqual([{ index: 0, label: '' }]);
  });
});

describe('placeTicks', () => {
  const labels = (indices: number[], width: number) => indices.map((index) => ({ index, width }));
  const room = (bars: number, barSpan: number, areaWidth: number) => ({ bars, barSpan, areaWidth, gap: 8 });
  const everyTickOfADay = [
    [0, 0],
    [9, 110],
    [19, 260],
    [28, 395],
    [38, 545],
    [47, 655],
  ];

  it.each([
    ['no tick', [], room(0, 0, 700), []],
    ['one bar: its tick at the left edge', labels([0], 47), room(1, 28, 700), [[0, 0]]],
    [
      'two bars: the newest label moves past the first',
      labels([0, 1], 47),
      room(2, 58, 700),
      [
        [0, 0],
        [1, 55],
      ],
    ],
    ['two bars without room for two labels: only the first', labels([0, 1], 47), room(2, 58, 90), [[0, 0]]],
    [
      'three bars: the middle label has no room',
      labels([0, 1, 2], 47),
      room(3, 88, 700),
      [
        [0, 0],
        [2, 55],
      ],
    ],
    [
      'wide bars: every tick, the last by its right edge',
      labels([0, 9, 19, 28, 38, 47], 50),
      room(48, 705, 705),
      everyTickOfADay,
    ],
    [
      'bars laid out a fraction of a pixel wider than the axis: every tick still stands',
      labels([0, 9, 19, 28, 38, 47], 50),
      room(48, 705.25, 705),
      everyTickOfADay,
    ],
    [
      'every second middle tick when not all fit',
      labels([0, 1, 2, 3, 4, 5, 6], 40),
      room(7, 300, 700),
      [
        [0, 0],
        [2, 80],
        [4, 180],
        [6, 260],
      ],
    ],
  ])('%s', (_, ticks, area, expected) => {
    const placed = placeTicks(ticks, area).map(({ index, left }) => [index, Math.round(left)]);
    expect(placed).toEqual(expected);
  });
});
