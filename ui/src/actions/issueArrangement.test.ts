import { afterEach, describe, expect, it, vi } from 'vitest';
import { focusGroup, setGroupBy, setSortWithin, toggleSection } from './issueArrangement';
import { bench } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('the arrangement of the issues view', () => {
  it('sets the grouping, the order and the focused group', () => {
    const { ctx, state } = bench({});
    setGroupBy(ctx, 'severity');
    setSortWithin(ctx, 'frequent');
    focusGroup(ctx, 'log:/var/log/app');
    expect(state()).toMatchObject({ groupBy: 'severity', sortWithin: 'frequent', focusedGroupKey: 'log:/var/log/app' });
    focusGroup(ctx, null);
    expect(state().focusedGroupKey).toBeNull();
  });

  it('toggles a bucket from what it shows, Gemini non-issues starting collapsed', () => {
    const { ctx, state } = bench({}, { collapsedSections: { 'severity:critical': true } });
    toggleSection(ctx, 'severity:critical');
    toggleSection(ctx, 'gemini:nonissue');
    toggleSection(ctx, 'severity:warning');
    expect(state().collapsedSections).toEqual({
      'severity:critical': false,
      'gemini:nonissue': false,
      'severity:warning': true,
    });
  });
});
