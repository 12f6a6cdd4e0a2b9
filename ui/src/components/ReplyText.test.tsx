import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { GeminiUsage } from '../types';
import { inlineMarkup, labelledItems, replyChunks, ReplyText, UsageLine } from './ReplyText';

const html = (text: string) => renderToStaticMarkup(<ReplyText text={text} />);
const inside = (body: string) =>
  `<div class="gemini-result" role="region" aria-label="Gemini reply" tabindex="0">${body}</div>`;

describe('ReplyText', () => {
  it.each([
    [
      'a level-two heading over two numbered lines',
      '## Next steps\n1. Restart\n2. Update',
      '<div class="gemini-block"><h4 class="gemini-h">Next steps</h4><ol class="gemini-list" start="1"><li>Restart</li><li>Update</li></ol></div>',
    ],
    [
      'plain and numbered lines alternating',
      'Intro\n1. First\nMiddle\n2. Second',
      '<div class="gemini-block"><p class="gemini-p">Intro</p><ol class="gemini-list" start="1"><li>First</li></ol><p class="gemini-p">Middle</p><ol class="gemini-list" start="2"><li>Second</li></ol></div>',
    ],
    [
      'a short numbered first line becomes a heading without its number',
      '3. Check the disk\nIt is nearly full.',
      '<div class="gemini-block"><h4 class="gemini-h">Check the disk</h4><p class="gemini-p">It is nearly full.</p></div>',
    ],
    [
      'two short numbered lines apart are two headings',
      '1. One\n\n2. Two',
      '<div class="gemini-block"><h4 class="gemini-h">One</h4></div><div class="gemini-block"><h4 class="gemini-h">Two</h4></div>',
    ],
    [
      'a heading right after a plain line starts a new block',
      'Summary line\n# Title\nBody',
      '<p class="gemini-p">Summary line</p><div class="gemini-block"><h3 class="gemini-h">Title</h3><p class="gemini-p">Body</p></div>',
    ],
    ['four hashes are no heading', '#### Not a heading', '<p class="gemini-p">#### Not a heading</p>'],
    [
      'bold labels with the colon inside make one paragraph',
      '**Cause:** disk\r\n**Fix:** clean up',
      '<p class="gemini-p"><strong>Cause:</strong> disk <strong>Fix:</strong> clean up</p>',
    ],
    [
      'two labels with the colon outside on one line make a list',
      '**Cause**: disk **Fix**: clean up',
      '<ul class="gemini-list"><li><strong>Cause</strong>: disk</li><li><strong>Fix</strong>: clean up</li></ul>',
    ],
    [
      'a bullet holding two labels makes two items',
      '- **Cause**: disk **Fix**: clean',
      '<ul class="gemini-list"><li><strong>Cause</strong>: disk</li><li><strong>Fix</strong>: clean</li></ul>',
    ],
    [
      'each bullet line is a list of its own',
      '* one\n• two',
      '<div class="gemini-block"><ul class="gemini-list"><li>one</li></ul><ul class="gemini-list"><li>two</li></ul></div>',
    ],
    [
      'code spans, and a lone ** stays as written',
      'Run `df -h` now ** really',
      '<p class="gemini-p">Run <code class="gemini-code">df -h</code> now ** really</p>',
    ],
    [
      'paragraph lines join with single spaces',
      '  first   line\n   second\tline  ',
      '<p class="gemini-p">first line second line</p>',
    ],
    [
      'markup-looking text stays text',
      '<img src=x onerror=alert(1)> & "quotes"',
      '<p class="gemini-p">&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quotes&quot;</p>',
    ],
    [
      'a directional control in a quoted file name is boxed with its mark',
      'Open `invoice\u202Egpj.exe` and **not\u2067 it**',
      '<p class="gemini-p">Open <code class="gemini-code">invoice<bdi class="bidi-control" data-mark="U+202E">\u202E</bdi>gpj.exe</code> and <strong>not<bdi class="bidi-control" data-mark="U+2067">\u2067</bdi> it</strong></p>',
    ],
    ['an empty reply renders an empty container', '  \n\n ', ''],
  ])('%s', (_name, text, body) => {
    expect(html(text)).toBe(inside(body));
  });
});

describe('reply pieces', () => {
  it.each([
    [
      ['a', ' b ', '', 'c', '- d', 'e'],
      ['a b', 'c', '- d', 'e'],
    ],
    [
      ['## h', '  1) x  ', '**L**: v', 'tail'],
      ['## h', '1) x', '**L**: v', 'tail'],
    ],
  ])('replyChunks(%j)', (lines, chunks) => {
    expect(replyChunks(lines)).toEqual(chunks);
  });

  it.each([
    ['', []],
    ['plain', ['plain']],
    ['**A**: 1 **B** : 2', ['**A**: 1', '**B** : 2']],
    ['lead **A**: 1 **B**: 2', ['lead **A**: 1 **B**: 2']],
    ['**A:** 1 **B:** 2', ['**A:** 1 **B:** 2']],
  ])('labelledItems(%j)', (text, items) => {
    expect(labelledItems(text)).toEqual(items);
  });

  it.each([
    [
      'a **b** `c` d',
      [
        ['plain', 'a '],
        ['bold', 'b'],
        ['plain', ' '],
        ['code', 'c'],
        ['plain', ' d'],
      ],
    ],
    ['*single* _under_ [link](x)', [['plain', '*single* _under_ [link](x)']]],
    ['**unclosed and `tick', [['plain', '**unclosed and `tick']]],
  ])('inlineMarkup(%j)', (text, spans) => {
    expect(inlineMarkup(text).map((span) => [span.kind, span.text])).toEqual(spans);
  });
});

describe('UsageLine', () => {
  const usage: GeminiUsage = {
    prompt_tokens: 1234,
    output_tokens: 567,
    total_tokens: 1801,
    input_rate_per_m: 0.3,
    output_rate_per_m: 2.5,
    estimated_cost_usd: 0.0012,
    model: 'gemini-3.5-flash',
  };

  it.each([
    [0.0012, '1,234 in + 567 out tokens · est. ~$0.001200 (gemini-3.5-flash)'],
    [0.0123, '1,234 in + 567 out tokens · est. $0.0123 (gemini-3.5-flash)'],
    [null, '1,234 in + 567 out tokens · cost n/a for gemini-3.5-flash'],
  ])('with cost %j', (cost, text) => {
    const markup = renderToStaticMarkup(<UsageLine usage={{ ...usage, estimated_cost_usd: cost }} />);
    expect(markup).toBe(`<p class="gemini-cost">${text}</p>`);
  });
});
