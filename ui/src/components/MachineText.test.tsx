import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { CutMachineText, MachineText } from './MachineText';

describe('MachineText', () => {
  it.each([
    ['plain text is isolated whole', 'app.log', '<bdi class="machine-text">app.log</bdi>'],
    [
      'each control gets a box of its own that keeps the control',
      'invoice\u202Egpj.exe',
      '<bdi class="machine-text">invoice<bdi class="bidi-control" data-mark="U+202E">\u202E</bdi>gpj.exe</bdi>',
    ],
    [
      'markup-like text stays text',
      '<b>\u2067x',
      '<bdi class="machine-text">&lt;b&gt;<bdi class="bidi-control" data-mark="U+2067">\u2067</bdi>x</bdi>',
    ],
  ])('%s', (_name, text, markup) => {
    expect(renderToStaticMarkup(<MachineText text={text} />)).toBe(markup);
  });
});

describe('CutMachineText', () => {
  it.each([
    [
      'takes the direction of its text',
      'שרת הגיבוי',
      undefined,
      '<span class="machine-text" dir="auto">שרת הגיבוי</span>',
    ],
    [
      'keeps its own class and boxes each control',
      'agent\u202Etxt',
      'log-target',
      '<span class="machine-text log-target" dir="auto">agent<bdi class="bidi-control" data-mark="U+202E">\u202E</bdi>txt</span>',
    ],
  ])('%s', (_name, text, className, markup) => {
    expect(renderToStaticMarkup(<CutMachineText text={text} className={className} />)).toBe(markup);
  });
});
