import { describe, expect, it } from 'vitest';
import { firstSlots, showingView, withoutLeft, type ViewSlots } from './viewSlots';
import type { ViewKey } from './types';

const walk = (views: ViewKey[]): ViewSlots => views.slice(1).reduce(showingView, firstSlots(views[0]!));

describe('the views the main area holds', () => {
  it.each([
    ['keeps the issue list left beside the view shown', ['issues', 'home'], 'home 1', ['issues 0']],
    ['holds nothing beside a view left that is not the list', ['home', 'settings', 'home'], 'home 2', []],
    ['draws the list anew when it is entered again', ['issues', 'home', 'issues'], 'issues 2', ['issues 0']],
    [
      'keeps every list left while it is taken down, the last one left first',
      ['issues', 'detail', 'issues', 'home'],
      'home 3',
      ['issues 2', 'issues 0'],
    ],
  ] as const)('%s', (_, views, shown, leaving) => {
    expect(walk([...views])).toMatchObject({ shown, leaving });
  });

  it('stays the same for the view already shown', () => {
    const slots = walk(['issues', 'home']);
    expect(showingView(slots, 'home')).toBe(slots);
  });

  it('drops a list once it is taken down, and only that one', () => {
    const slots = walk(['issues', 'detail', 'issues', 'home']);
    expect(withoutLeft(slots, 'issues 0').leaving).toEqual(['issues 2']);
    expect(withoutLeft(slots, 'home 3')).toBe(slots);
  });
});
