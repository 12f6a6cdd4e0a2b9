// How the issues view arranges the issues: grouping, order, collapsed
// buckets and the one service group it may be narrowed to.
import { toggleCollapsed } from '../grouping';
import type { GroupByMode, SortWithinMode } from '../types';
import type { ActionContext } from './context';

export function setGroupBy(ctx: ActionContext, groupBy: GroupByMode) {
  ctx.dispatch({ groupBy });
}

export function setSortWithin(ctx: ActionContext, sortWithin: SortWithinMode) {
  ctx.dispatch({ sortWithin });
}

export function toggleSection(ctx: ActionContext, bucketKey: string) {
  ctx.dispatch((state) => ({ collapsedSections: toggleCollapsed(state.collapsedSections, bucketKey) }));
}

export function focusGroup(ctx: ActionContext, key: string | null) {
  ctx.dispatch({ focusedGroupKey: key });
}
