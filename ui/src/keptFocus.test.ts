import { describe, expect, it } from 'vitest';
import { neighbourOrder } from './keptFocus';

describe('the rows that take the focus from a row that goes', () => {
  it.each([
    [
      'the rows after it first, then those before it, nearest first',
      ['a', 'b', 'c', 'd', 'e'],
      'c',
      ['d', 'e', 'b', 'a'],
    ],
    ['from the first row, those after it in order', ['a', 'b', 'c'], 'a', ['b', 'c']],
    ['from the last row, those before it, nearest first', ['a', 'b', 'c'], 'c', ['b', 'a']],
    ['from the only row, none', ['a'], 'a', []],
    ['from a row no longer listed, every row in order', ['a', 'b'], 'x', ['a', 'b']],
  ] as const)('%s', (_, keys, pressed, order) => {
    expect(neighbourOrder(keys, pressed)).toEqual(order);
  });
});
