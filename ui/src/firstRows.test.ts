import { describe, expect, it } from 'vitest';
import { drawsEverything, firstDrawing, nextSliceRows, SLICE_BUDGET_MS, type DrawnSection } from './firstRows';
import { makeIssue } from './test-data';

const section = (prefix: string, rows: number, collapsed = false): DrawnSection => ({
  issues: Array.from({ length: rows }, (_, i) => makeIssue({ id: `${prefix}${i}` })),
  collapsed,
});

describe('the first drawing of the issue list', () => {
  const sections = [section('a', 4), section('b', 10, true), section('c', 5), section('d', 3)];

  it.each([
    ['stops at the budget inside a section', 6, [], [4, 0, 2]],
    ['skips the rows of a collapsed section', 9, [], [4, 0, 5]],
    ['draws every section when the budget covers them', 30, [], [4, 0, 5, 3]],
    ['reaches past the budget to the anchor row, and half a budget beyond', 2, ['d1'], [4, 0, 5, 3]],
    ['keeps the budget when the anchor is near the top', 6, ['a0'], [4, 0, 2]],
    ['ignores an anchor in a collapsed section', 2, ['b3'], [2]],
    ['ignores an anchor that is not listed', 2, ['gone'], [2]],
    ['takes the first anchor that is listed', 2, ['gone', 'b3', 'c4', 'a1'], [4, 0, 5, 1]],
  ] as const)('%s', (_, budget, anchors, counts) => {
    expect(firstDrawing(sections, budget, anchors)).toEqual(counts);
  });

  it('tells when the first drawing is already the whole list', () => {
    expect(drawsEverything(sections, firstDrawing(sections, 12, []))).toBe(true);
    expect(drawsEverything(sections, firstDrawing(sections, 11, []))).toBe(false);
    expect(drawsEverything([], firstDrawing([], 30, []))).toBe(true);
  });
});

describe('the slices after it', () => {
  it.each([
    ['fits the budget at the last slice’s pace', 100, SLICE_BUDGET_MS * 2, 50],
    ['grows at most twofold after a quick slice', 100, 1, 200],
    ['keeps going after a slice that a long pause made slow', 40, 10_000, 20],
    ['stays bounded however quick the slices', 1500, 0, 2000],
  ])('%s', (_, rows, ms, next) => {
    expect(nextSliceRows(rows, ms)).toBe(next);
  });
});
