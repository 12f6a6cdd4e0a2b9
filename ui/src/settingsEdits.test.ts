import { describe, expect, it } from 'vitest';
import { isKeyMask, keyFieldText, mergePathList, removePath } from './settingsEdits';

describe('settings list edits', () => {
  it.each([
    [['~/Logs'], ['  /var/log  ', ''], ['~/Logs', '/var/log']],
    [['/Var/Log'], ['/var/log', '/VAR/LOG/'], ['/Var/Log', '/VAR/LOG/']],
    [[], ['/a', '/A', '/b'], ['/a', '/b']],
    [['/Ärger'], ['/ärger'], ['/Ärger', '/ärger']],
  ])('mergePathList(%j, %j)', (list, additions, expected) => {
    expect(mergePathList(list, additions)).toEqual(expected);
  });

  it('removes every entry equal ignoring ASCII case', () => {
    expect(removePath(['/Logs', '/x', '/LOGS'], '/logs')).toEqual(['/x']);
  });
});

describe('key field text', () => {
  const mask = '•'.repeat(16);

  it.each([
    [mask, mask, true],
    ['', '', false],
    [`${mask}AIza-new`, 'AIza-new', false],
    [`••AIza•-new••`, 'AIza-new', false],
    [`${mask}  `, '  ', false],
    ['AIza-new', 'AIza-new', false],
  ])('%j keeps %j (mask: %s)', (typed, kept, mask) => {
    expect(keyFieldText(typed)).toBe(kept);
    expect(isKeyMask(typed)).toBe(mask);
  });
});
