import * as shell from '../bridge';
import type { TimelineHours, TimelineHover } from '../types';
import { ignore, type ActionContext } from './context';

export function loadTimeline(ctx: ActionContext) {
  shell
    .getTimeline(ctx.state().timelineHours)
    .then((timelinePoints) => ctx.dispatch({ timelinePoints, timelineListed: true }), ignore);
}

/** A new range; its points load through the view-entry step. */
export function setTimelineHours(ctx: ActionContext, timelineHours: TimelineHours) {
  ctx.dispatch({ timelineHours, timelineHover: null });
}

export function setTimelineHover(ctx: ActionContext, timelineHover: TimelineHover | null) {
  ctx.dispatch({ timelineHover });
}
