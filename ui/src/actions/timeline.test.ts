import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleTimeline } from '../demo';
import { bench, settle } from './testing';
import { loadTimeline, setTimelineHours, setTimelineHover } from './timeline';

afterEach(() => vi.restoreAllMocks());

describe('the timeline', () => {
  it('loads the points of the range shown; a failure keeps the last ones', async () => {
    const points = sampleTimeline();
    const { ctx, state, calls } = bench({ get_timeline: { ok: points } }, { timelineHours: 168 });
    loadTimeline(ctx);
    await settle();
    expect(calls).toEqual([['get_timeline', { hours: 168 }]]);
    expect(state()).toMatchObject({ timelinePoints: points, timelineListed: true });

    const failing = bench({ get_timeline: { fail: 'busy' } }, { timelinePoints: points });
    loadTimeline(failing.ctx);
    await settle();
    expect(failing.state()).toMatchObject({ timelinePoints: points, timelineListed: false });
  });

  it('a new range clears the bar under the pointer', () => {
    const [point] = sampleTimeline();
    const { ctx, state } = bench({});
    setTimelineHover(ctx, { point: point!, index: 0 });
    expect(state().timelineHover?.index).toBe(0);
    setTimelineHours(ctx, 168);
    expect(state()).toMatchObject({ timelineHours: 168, timelineHover: null });
  });
});
