import { describe, expect, it } from 'vitest';
import { markDirectionalControls, splitDirectionalControls, type BidiPiece } from './bidi';

const text = (value: string): BidiPiece => ({ kind: 'text', text: value });
const control = (value: string, mark: string): BidiPiece => ({ kind: 'control', text: value, mark });

describe('splitDirectionalControls', () => {
  it.each<[string, string, BidiPiece[]]>([
    ['plain text stays one piece', '/var/log/syslog', [text('/var/log/syslog')]],
    ['empty text gives nothing', '', []],
    [
      'a right-to-left override inside a file name',
      'invoice\u202Egpj.exe',
      [text('invoice'), control('\u202E', 'U+202E'), text('gpj.exe')],
    ],
    [
      'controls at both ends and side by side',
      '\u2066\u2069a\u200E',
      [control('\u2066', 'U+2066'), control('\u2069', 'U+2069'), text('a'), control('\u200E', 'U+200E')],
    ],
    ['the Arabic letter mark', 'x\u061Cy', [text('x'), control('\u061C', 'U+061C'), text('y')]],
    [
      'every embedding, override and isolate control',
      '\u202A\u202B\u202C\u202D\u2067\u2068',
      ['202A', '202B', '202C', '202D', '2067', '2068'].map((hex) =>
        control(String.fromCodePoint(parseInt(hex, 16)), `U+${hex}`),
      ),
    ],
    ['right-to-left letters are no controls', 'קובץ.log', [text('קובץ.log')]],
    ['neighbours of the ranges are no controls', '\u200D\u2029\u2065\u206A', [text('\u200D\u2029\u2065\u206A')]],
  ])('%s', (_name, input, pieces) => {
    const split = splitDirectionalControls(input);
    expect(split).toEqual(pieces);
    expect(split.map((piece) => piece.text).join('')).toBe(input);
  });
});

describe('markDirectionalControls', () => {
  it.each([
    ['invoice\u202Egpj.exe', 'invoice⟨U+202E⟩gpj.exe'],
    ['\u200Fa\u200Eb', '⟨U+200F⟩a⟨U+200E⟩b'],
    ['/var/log/syslog', '/var/log/syslog'],
  ])('%j reads %j', (input, marked) => {
    expect(markDirectionalControls(input)).toBe(marked);
  });
});
