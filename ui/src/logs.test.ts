import { describe, expect, it } from 'vitest';
import type { LogEntry } from './types';
import { appendLogEntry, filterLogEntries, logBlocks, logTarget } from './logs';

describe('logTarget', () => {
  it.each([
    ['quorvex_lib::collectors::latency', 'collectors::latency'],
    ['quorvex_lib::agent', 'agent'],
    ['quorvex_lib', 'quorvex_lib'],
    ['quorvex_lib:store', 'store'],
    ['quorvex_lib::', 'quorvex_lib::'],
    ['other::module', 'other::module'],
    ['quorvex_library', 'quorvex_library'],
  ])('shows %s as %s', (target, shown) => {
    expect(logTarget(target)).toBe(shown);
  });
});

describe('filterLogEntries', () => {
  const entry = (id: number, level: string): LogEntry => ({
    id,
    ts: '2026-12-16T10:00:00+00:00',
    level,
    target: 'quorvex_lib',
    message: `entry ${id}`,
    fields: null,
  });
  const entries = [
    entry(1, 'ERROR'),
    entry(2, 'WARN'),
    entry(3, 'INFO'),
    entry(4, 'DEBUG'),
    entry(5, 'TRACE'),
    entry(6, 'warn'),
  ];

  it.each([
    ['all', [1, 2, 3, 4, 5, 6]],
    ['warn', [2, 6]],
    ['error', [1]],
    ['info', [3]],
    ['debug', [4]],
  ] as const)('with the filter %s shows %j', (filter, ids) => {
    expect(filterLogEntries(entries, filter).map((e) => e.id)).toEqual(ids);
  });
});

describe('appendLogEntry', () => {
  const ids = (count: number, from = 1) => Array.from({ length: count }, (_, i) => from + i);

  it.each([
    [0, [1]],
    [1999, ids(2000)],
    [2000, ids(2000, 2)],
  ])('after %d entries the next one keeps the newest 2,000', (before, expected) => {
    const next = appendLogEntry(ids(before), before + 1);
    expect(next).toEqual(expected);
  });
});

describe('logBlocks', () => {
  const entries = (ids: number[]): LogEntry[] =>
    ids.map((id) => ({
      id,
      ts: '2026-12-16T10:00:00+00:00',
      level: 'INFO',
      target: 'quorvex_lib',
      message: `entry ${id}`,
      fields: null,
    }));
  const shape = (ids: number[]) => logBlocks(entries(ids)).map((block) => [block.key, block.entries.map((e) => e.id)]);

  it.each([
    ['no entries', [], []],
    ['one block', [1, 2, 63], [['0', [1, 2, 63]]]],
    [
      'at the block edge',
      [63, 64, 127, 128],
      [
        ['0', [63]],
        ['1', [64, 127]],
        ['2', [128]],
      ],
    ],
    [
      'with gaps from a filter',
      [3, 200, 201],
      [
        ['0', [3]],
        ['3', [200, 201]],
      ],
    ],
    [
      'ids that went back',
      [64, 1, 65],
      [
        ['1', [64]],
        ['0', [1]],
        ['1.1', [65]],
      ],
    ],
  ] as const)('%s', (_case, ids, expected) => {
    expect(shape([...ids])).toEqual(expected);
  });

  it('keeps the middle blocks as they were when a live entry pushes out the oldest', () => {
    const before = logBlocks(entries(Array.from({ length: 2000 }, (_, i) => i + 1)));
    const after = logBlocks(entries(Array.from({ length: 2000 }, (_, i) => i + 2)));
    expect(after.map((block) => block.key)).toEqual(before.map((block) => block.key));
    const sizes = (blocks: typeof before) => blocks.map((block) => block.entries.length);
    expect(sizes(after).slice(1, -1)).toEqual(sizes(before).slice(1, -1));
    expect([sizes(after)[0], sizes(after).at(-1)]).toEqual([sizes(before)[0]! - 1, sizes(before).at(-1)! + 1]);
  });
});
