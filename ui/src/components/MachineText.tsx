// Text that comes from the machine (paths, file names, log lines, titles,
// summaries, replies): set apart from the page's own words around it, and
// with each directional control drawn as a mark in a box of its own, so no
// name can pose as another. The control stays in the text, so copying and
// searching give what the machine wrote; the mark itself is drawn by the
// stylesheet and is never part of the text.
import type { ReactNode } from 'react';
import { hasDirectionalControl, splitDirectionalControls } from '../bidi';

/** The text with its directional controls boxed and marked, for a place that is already an isolated block. */
export function DirectionalMarks({ text }: { text: string }) {
  return (
    <>
      {splitDirectionalControls(text).map((piece, index) =>
        piece.kind === 'text' ? (
          piece.text
        ) : (
          <bdi key={index} className="bidi-control" data-mark={piece.mark}>
            {piece.text}
          </bdi>
        ),
      )}
    </>
  );
}

// Text without a control is the element's lone text, which React sets
// directly: nothing more to make, or to take down when a long list goes. A
// call, not a component, so that the string is the element's own child.
function markedText(text: string): ReactNode {
  return hasDirectionalControl(text) ? <DirectionalMarks text={text} /> : text;
}

/** Machine text inside a line of the page's own text: isolated, its controls marked. */
export function MachineText({ text }: { text: string }) {
  return <bdi className="machine-text">{markedText(text)}</bdi>;
}

/**
 * Machine text that fills a box of its own which cuts it for width: the box
 * takes the direction of the text's first strong letter, so right-to-left
 * text is cut at its end as left-to-right text is, not at its beginning.
 */
export function CutMachineText({ text, className, title }: { text: string; className?: string; title?: string }) {
  return (
    <span className={className === undefined ? 'machine-text' : `machine-text ${className}`} dir="auto" title={title}>
      {markedText(text)}
    </span>
  );
}
