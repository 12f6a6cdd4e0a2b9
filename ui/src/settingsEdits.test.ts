import { describe, expect, it } from 'vitest';
import { mergePathList, removePath } from './settingsEdits';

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
