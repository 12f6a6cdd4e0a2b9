import { describe, expect, it } from 'vitest';
import { keepEqual } from './keepEqual';
import { makeIssue } from './test-data';

describe('keepEqual', () => {
  it.each([
    ['a number', 3, 3],
    ['a text', 'a', 'a'],
    ['null', null, null],
    ['a record', { a: 1, b: { c: [1, 2] } }, { a: 1, b: { c: [1, 2] } }],
    ['a list of records', [{ id: 'x', n: 1 }], [{ id: 'x', n: 1 }]],
    ['a map', new Map([['k', { v: 1 }]]), new Map([['k', { v: 1 }]])],
  ])('an equal %s gives the previous one', (_case, previous, next) => {
    expect(keepEqual(previous, next)).toBe(previous);
  });

  it.each([
    ['a changed field', { a: 1, b: 2 }, { a: 1, b: 3 }],
    ['a field more', { a: 1 }, { a: 1, b: undefined }],
    ['a field less', { a: 1, b: 2 }, { a: 1 }],
    ['a longer list', [1, 2], [1, 2, 3]],
    [
      'another order of map keys',
      new Map([
        ['a', 1],
        ['b', 2],
      ]),
      new Map([
        ['b', 2],
        ['a', 1],
      ]),
    ],
    ['another kind', [1], { 0: 1 }],
  ])('%s gives an equal new value', (_case, previous, next) => {
    const kept = keepEqual(previous, next);
    expect(kept).not.toBe(previous);
    expect(kept).toEqual(next);
  });

  it('keeps the unchanged records of a list, matched by id wherever they moved', () => {
    const [a, b, c] = [makeIssue({ id: 'a' }), makeIssue({ id: 'b' }), makeIssue({ id: 'c' })];
    const changedB = { ...b!, occurrence_count: 9 };
    const fresh = makeIssue({ id: 'd' });
    const next = keepEqual([a, b, c], [fresh, structuredClone(c), changedB, structuredClone(a)]);
    expect(next[0]).toBe(fresh);
    expect(next[1]).toBe(c);
    expect(next[2]).not.toBe(b);
    expect(next[2]).toEqual(changedB);
    expect(next[3]).toBe(a);
  });

  it('keeps the unchanged parts of a changed record', () => {
    const previous = { score: 80, metrics: { latency: [{ url: 'https://a', rtt_ms: 20 }] } };
    const next = keepEqual(previous, { score: 81, metrics: { latency: [{ url: 'https://a', rtt_ms: 20 }] } });
    expect(next.score).toBe(81);
    expect(next.metrics).toBe(previous.metrics);
  });

  it('keeps the unchanged entries of a changed map', () => {
    const kept = { summary: 'same' };
    const previous = new Map([
      ['a', kept],
      ['b', { summary: 'old' }],
    ]);
    const next = keepEqual(
      previous,
      new Map([
        ['a', { summary: 'same' }],
        ['b', { summary: 'new' }],
      ]),
    );
    expect(next).not.toBe(previous);
    expect(next.get('a')).toBe(kept);
    expect(next.get('b')).toEqual({ summary: 'new' });
  });
});
