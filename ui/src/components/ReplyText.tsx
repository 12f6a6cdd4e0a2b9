// Gemini answers in a small subset of Markdown (headings, bold labels,
// bullets, numbered steps). This renders that subset as React elements, so
// every piece of the reply ends up as a text node: no HTML is built from it.
//
// Replies can run to megabytes, so the text is walked once: each line is cut
// out and looked at a fixed number of times, blocks are handed on as soon as
// they end, and paragraphs are joined once at their end. The elements are
// made directly, without a component per piece, which keeps a long reply's
// cost close to that of drawing its lines.
import type { ReactNode, Ref } from 'react';
import { hasDirectionalControl } from '../bidi';
import { costText } from '../triage';
import type { GeminiUsage } from '../types';
import { DirectionalMarks } from './MachineText';

const bulletLine = /^[-*•]\s/;
const bulletMarker = /^[-*•]\s+/;
const numberedLine = /^(\d+)[.)]\s+/;
const headingLine = /^(#{1,3})\s+(.*)$/;
// Only at the very start of a line does a heading break the block it follows.
const headingAtLineStart = /^#{1,3}[ \t]/;
const labelAtStart = /^\*\*[^*]+\*\*\s*:/;
const labelAnywhere = /\*\*[^*]+\*\*\s*:/g;
const inlineSpan = /\*\*([^*]+)\*\*|`([^`]+)`/g;
const whiteSpaceRun = /\s+/g;

/** The longest first numbered line that still reads as a block's heading, in characters. */
const NUMBERED_HEADING_LIMIT = 80;

function isStructureLine(trimmed: string): boolean {
  return (
    bulletLine.test(trimmed) || numberedLine.test(trimmed) || headingLine.test(trimmed) || labelAtStart.test(trimmed)
  );
}

function collapseWhiteSpace(text: string): string {
  return text.replace(whiteSpaceRun, ' ');
}

export function replyChunks(lines: readonly string[]): string[] {
  const chunks: string[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    if (paragraph.length > 0) chunks.push(collapseWhiteSpace(paragraph.join(' ')));
    paragraph = [];
  };
  for (const line of lines) {
    const trimmed = line.trim();
    if (trimmed === '') flush();
    else if (isStructureLine(trimmed)) {
      flush();
      chunks.push(trimmed);
    } else paragraph.push(trimmed);
  }
  flush();
  return chunks;
}

export function labelledItems(text: string): string[] {
  const trimmed = text.trim();
  if (trimmed === '') return [];
  const parts: string[] = [];
  let start = 0;
  for (const match of trimmed.matchAll(labelAnywhere)) {
    if (match.index === 0) continue;
    const part = trimmed.slice(start, match.index).trim();
    if (part !== '') parts.push(part);
    start = match.index;
  }
  const last = trimmed.slice(start).trim();
  if (last !== '') parts.push(last);
  if (parts.length >= 2 && parts.every((part) => labelAtStart.test(part))) return parts;
  return [trimmed];
}

export type InlineSpan = { kind: 'plain' | 'bold' | 'code'; text: string };

export function inlineMarkup(text: string): InlineSpan[] {
  const spans: InlineSpan[] = [];
  let plainFrom = 0;
  for (const match of text.matchAll(inlineSpan)) {
    if (match.index > plainFrom) spans.push({ kind: 'plain', text: text.slice(plainFrom, match.index) });
    spans.push(match[1] !== undefined ? { kind: 'bold', text: match[1] } : { kind: 'code', text: match[2]! });
    plainFrom = match.index + match[0].length;
  }
  if (plainFrom < text.length) spans.push({ kind: 'plain', text: text.slice(plainFrom) });
  return spans;
}

/** A span's text, its directional controls marked; text without one stays a bare string. */
function spanText(text: string, key?: number): ReactNode {
  return hasDirectionalControl(text) ? <DirectionalMarks key={key} text={text} /> : text;
}

function inline(text: string): ReactNode {
  const spans = inlineMarkup(text);
  // A lone text is set as the element's text at once, without a node of its own to reconcile.
  if (spans.length === 1 && spans[0]!.kind === 'plain') return spanText(spans[0]!.text);
  return spans.map((span, index) => {
    if (span.kind === 'bold') return <strong key={index}>{spanText(span.text)}</strong>;
    if (span.kind === 'code')
      return (
        <code key={index} className="gemini-code">
          {spanText(span.text)}
        </code>
      );
    return spanText(span.text, index);
  });
}

interface Step {
  number: number;
  text: string;
}

function numbered(trimmed: string): Step | null {
  const match = numberedLine.exec(trimmed);
  if (match === null) return null;
  return { number: Number(match[1]), text: trimmed.slice(match[0].length) };
}

function numberedList(steps: readonly Step[], key: number | string): ReactNode {
  return (
    <ol key={key} className="gemini-list" start={steps[0]?.number}>
      {steps.map((step, index) => (
        <li key={index}>{inline(step.text)}</li>
      ))}
    </ol>
  );
}

function bulletList(items: readonly string[], key: number | string): ReactNode {
  return (
    <ul key={key} className="gemini-list">
      {items.map((item, index) => (
        <li key={index}>{inline(item)}</li>
      ))}
    </ul>
  );
}

/** One chunk: a trimmed structure line or a paragraph already joined onto one line. */
function chunkElement(chunk: string, key: number | string): ReactNode {
  const trimmed = chunk.trim();
  if (trimmed === '') return null;
  const labelled = labelledItems(trimmed);
  if (labelled.length >= 2) return bulletList(labelled, key);
  const lines = trimmed.split('\n').filter((line) => line.trim() !== '');
  if (lines.every((line) => bulletLine.test(line.trim()))) {
    return bulletList(
      lines.flatMap((line) => labelledItems(line.trim().replace(bulletMarker, ''))),
      key,
    );
  }
  const steps = lines.map((line) => numbered(line.trim()));
  if (steps.every((step) => step !== null)) return numberedList(steps, key);
  if (labelAtStart.test(trimmed)) return bulletList([trimmed], key);
  return (
    <p key={key} className="gemini-p">
      {inline(collapseWhiteSpace(lines.map((line) => line.trim()).join(' ')))}
    </p>
  );
}

export function ReplyChunk({ chunk }: { chunk: string }) {
  return <>{chunkElement(chunk, 0)}</>;
}

/** Chunks one after another; a run of numbered chunks becomes one list counting up from its first number. */
function chunkSequence(chunks: readonly string[], out: ReactNode[]): void {
  let run: Step[] = [];
  const endRun = () => {
    if (run.length > 0) out.push(numberedList(run, out.length));
    run = [];
  };
  for (const chunk of chunks) {
    const step = numbered(chunk);
    if (step !== null) {
      run.push({ number: (run[0]?.number ?? step.number) + run.length, text: step.text });
      continue;
    }
    endRun();
    out.push(chunkElement(chunk, out.length));
  }
  endRun();
}

const headingTags = ['h3', 'h4', 'h5'] as const;

function heading(level: number, text: string): ReactNode {
  const Tag = headingTags[level - 1] ?? 'h4';
  return (
    <Tag key="heading" className="gemini-h">
      {inline(text)}
    </Tag>
  );
}

function headedBlock(title: ReactNode, rest: readonly string[], key: number): ReactNode {
  const children: ReactNode[] = [title];
  chunkSequence(replyChunks(rest), children);
  return (
    <div key={key} className="gemini-block">
      {children}
    </div>
  );
}

/** One block: its lines, without line breaks and with their ends trimmed. */
function blockElement(lines: readonly string[], key: number): ReactNode {
  const first = lines[0]!.trim();
  const rest = lines.slice(1);
  const title = headingLine.exec(first);
  if (title !== null) return headedBlock(heading(title[1]!.length, title[2]!), rest, key);
  const step = numbered(first);
  if (
    step !== null &&
    [...step.text].length < NUMBERED_HEADING_LIMIT &&
    !rest.some((line) => numberedLine.test(line.trim()))
  ) {
    return headedBlock(heading(2, step.text), rest, key);
  }
  const chunks = replyChunks(lines);
  if (chunks.length >= 2) {
    const children: ReactNode[] = [];
    chunkSequence(chunks, children);
    return (
      <div key={key} className="gemini-block">
        {children}
      </div>
    );
  }
  return chunks.length === 1 ? chunkElement(chunks[0]!, key) : null;
}

/**
 * Walks the reply's lines once and calls `onBlock` with the lines of each
 * block, their ends trimmed: blocks end at an empty line, and a heading at
 * the very start of a line that follows a line that is not empty starts a
 * block of its own. White space before the first text counts for nothing.
 */
function forEachBlock(text: string, onBlock: (lines: string[]) => void): void {
  let from = text.search(/\S/);
  if (from < 0) return;
  let block: string[] = [];
  const endBlock = () => {
    if (block.length > 0) onBlock(block);
    block = [];
  };
  while (from <= text.length) {
    const lineFeed = text.indexOf('\n', from);
    const end = lineFeed < 0 ? text.length : lineFeed;
    // A carriage return before the line feed belongs to the line break.
    const line = lineFeed > from && text.charCodeAt(end - 1) === 13 ? text.slice(from, end - 1) : text.slice(from, end);
    from = end + 1;
    if (line === '') endBlock();
    else {
      if (headingAtLineStart.test(line)) endBlock();
      block.push(line.trimEnd());
    }
  }
  endBlock();
}

/**
 * The reply in its box, which scrolls beyond its height: a tab stop named
 * `label` ("Gemini reply" unless given), so the keyboard can scroll it in any
 * engine.
 */
export function ReplyText({
  text,
  label = 'Gemini reply',
  ref,
}: {
  text: string;
  label?: string;
  ref?: Ref<HTMLDivElement>;
}) {
  const blocks: ReactNode[] = [];
  forEachBlock(text, (lines) => blocks.push(blockElement(lines, blocks.length)));
  return (
    <div ref={ref} className="gemini-result" role="region" aria-label={label} tabIndex={0}>
      {blocks}
    </div>
  );
}

export function UsageLine({ usage }: { usage: GeminiUsage }) {
  const counts = `${usage.prompt_tokens.toLocaleString()} in + ${usage.output_tokens.toLocaleString()} out tokens · `;
  const cost =
    usage.estimated_cost_usd === null || usage.estimated_cost_usd === undefined
      ? `cost n/a for ${usage.model}`
      : `est. ${costText(usage.estimated_cost_usd)} (${usage.model})`;
  return <p className="gemini-cost">{counts + cost}</p>;
}
