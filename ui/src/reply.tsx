// Gemini answers in a small subset of Markdown (headings, bold labels,
// bullets, numbered steps). This renders that subset as React elements, so
// every piece of the reply ends up as a text node: no HTML is built from it.
import type { ReactNode } from 'react';
import { DirectionalMarks } from './components/MachineText';
import { costText } from './triage';
import type { GeminiUsage } from './types';

const bulletLine = /^[-*•]\s/;
const numberedLine = /^(\d+)[.)]\s+/;
const headingLine = /^(#{1,3})\s+(.*)$/;
const labelAtStart = /^\*\*[^*]+\*\*\s*:/;
const labelAnywhere = /\*\*[^*]+\*\*\s*:/g;

function isStructureLine(trimmed: string): boolean {
  return (
    bulletLine.test(trimmed) || numberedLine.test(trimmed) || headingLine.test(trimmed) || labelAtStart.test(trimmed)
  );
}

function joinParagraph(lines: readonly string[]): string {
  return lines
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .join(' ')
    .replace(/\s+/g, ' ');
}

export function replyChunks(lines: readonly string[]): string[] {
  const chunks: string[] = [];
  let buffer: string[] = [];
  const flush = () => {
    const paragraph = joinParagraph(buffer);
    if (paragraph !== '') chunks.push(paragraph);
    buffer = [];
  };
  for (const raw of lines) {
    const line = raw.trimEnd();
    const trimmed = line.trim();
    if (trimmed === '') flush();
    else if (isStructureLine(trimmed)) {
      flush();
      chunks.push(trimmed);
    } else buffer.push(line);
  }
  flush();
  return chunks;
}

export function labelledItems(text: string): string[] {
  const trimmed = text.trim();
  if (trimmed === '') return [];
  const starts = [...trimmed.matchAll(labelAnywhere)].map((match) => match.index);
  const cuts = [0, ...starts.filter((index) => index > 0), trimmed.length];
  const parts = cuts
    .slice(0, -1)
    .map((start, i) => trimmed.slice(start, cuts[i + 1]).trim())
    .filter((part) => part !== '');
  if (parts.length >= 2 && parts.every((part) => labelAtStart.test(part))) return parts;
  return [trimmed];
}

export type InlineSpan = { kind: 'plain' | 'bold' | 'code'; text: string };

export function inlineMarkup(text: string): InlineSpan[] {
  return text
    .split(/(\*\*[^*]+\*\*|`[^`]+`)/)
    .filter((piece) => piece !== '')
    .map((piece): InlineSpan => {
      if (/^\*\*[^*]+\*\*$/.test(piece)) return { kind: 'bold', text: piece.slice(2, -2) };
      if (/^`[^`]+`$/.test(piece)) return { kind: 'code', text: piece.slice(1, -1) };
      return { kind: 'plain', text: piece };
    });
}

function Inline({ text }: { text: string }) {
  return (
    <>
      {inlineMarkup(text).map((span, index) => {
        const text = <DirectionalMarks text={span.text} />;
        if (span.kind === 'bold') return <strong key={index}>{text}</strong>;
        if (span.kind === 'code') return <code key={index} className="gemini-code">{text}</code>;
        return <DirectionalMarks key={index} text={span.text} />;
      })}
    </>
  );
}

function numbered(line: string): { number: number; text: string } | null {
  const trimmed = line.trim();
  const match = numberedLine.exec(trimmed);
  if (match === null) return null;
  return { number: Number(match[1]), text: trimmed.slice(match[0].length) };
}

function NumberedList({ items }: { items: ReadonlyArray<{ number: number; text: string }> }) {
  return (
    <ol className="gemini-list" start={items[0]?.number}>
      {items.map((item, index) => (
        <li key={index}>
          <Inline text={item.text} />
        </li>
      ))}
    </ol>
  );
}

function BulletList({ items }: { items: readonly string[] }) {
  return (
    <ul className="gemini-list">
      {items.map((item, index) => (
        <li key={index}>
          <Inline text={item} />
        </li>
      ))}
    </ul>
  );
}

export function ReplyChunk({ chunk }: { chunk: string }) {
  const trimmed = chunk.trim();
  if (trimmed === '') return null;
  const labelled = labelledItems(trimmed);
  if (labelled.length >= 2) return <BulletList items={labelled} />;
  const lines = trimmed.split('\n').filter((line) => line.trim() !== '');
  if (lines.every((line) => bulletLine.test(line.trim()))) {
    return <BulletList items={lines.flatMap((line) => labelledItems(line.trim().replace(/^[-*•]\s+/, '')))} />;
  }
  const steps = lines.map(numbered);
  if (steps.every((step) => step !== null)) return <NumberedList items={steps} />;
  if (labelAtStart.test(trimmed)) return <BulletList items={[trimmed]} />;
  return (
    <p className="gemini-p">
      <Inline text={joinParagraph(trimmed.split('\n'))} />
    </p>
  );
}

/** Chunks one after another; a run of numbered chunks becomes one list counting up from its first number. */
function ChunkSequence({ chunks }: { chunks: readonly string[] }) {
  const out: ReactNode[] = [];
  let run: Array<{ number: number; text: string }> = [];
  const endRun = () => {
    if (run.length > 0) out.push(<NumberedList key={`run-${out.length}`} items={run} />);
    run = [];
  };
  for (const chunk of chunks) {
    const step = numbered(chunk);
    if (step !== null) {
      run.push({ number: (run[0]?.number ?? step.number) + run.length, text: step.text });
      continue;
    }
    endRun();
    out.push(<ReplyChunk key={`chunk-${out.length}`} chunk={chunk} />);
  }
  endRun();
  return <>{out}</>;
}

const headingTags = ['h3', 'h4', 'h5'] as const;

function Heading({ level, text }: { level: number; text: string }) {
  const Tag = headingTags[level - 1] ?? 'h4';
  return (
    <Tag className="gemini-h">
      <Inline text={text} />
    </Tag>
  );
}

function ReplyBlock({ block }: { block: string }) {
  const lines = block.split('\n').map((line) => line.trimEnd());
  const first = (lines[0] ?? '').trim();
  const rest = lines.slice(1);
  const heading = headingLine.exec(first);
  if (heading !== null) {
    return (
      <div className="gemini-block">
        <Heading level={heading[1]!.length} text={heading[2]!} />
        <ChunkSequence chunks={replyChunks(rest)} />
      </div>
    );
  }
  const step = numbered(first);
  if (step !== null && [...step.text].length < 80 && !rest.some((line) => numbered(line) !== null)) {
    return (
      <div className="gemini-block">
        <Heading level={2} text={step.text} />
        <ChunkSequence chunks={replyChunks(rest)} />
      </div>
    );
  }
  const chunks = replyChunks(lines);
  if (chunks.length >= 2) {
    return (
      <div className="gemini-block">
        <ChunkSequence chunks={chunks} />
      </div>
    );
  }
  return <ReplyChunk chunk={chunks[0] ?? first} />;
}

/** Splits a reply into blocks; a heading line always starts a block of its own. */
export function replyBlocks(text: string): string[] {
  const normalised = text.replace(/\r\n/g, '\n').replace(/([^\n])\n(?=#{1,3}[ \t])/g, '$1\n\n');
  const trimmed = normalised.trim();
  return trimmed === '' ? [] : trimmed.split(/\n{2,}/);
}

export function ReplyText({ text }: { text: string }) {
  return (
    <div className="gemini-result">
      {replyBlocks(text).map((block, index) => (
        <ReplyBlock key={index} block={block} />
      ))}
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
