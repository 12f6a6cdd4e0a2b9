// The issue list of each arrangement is drawn into a box of its own, and only
// the box of the arrangement shown is in the document. Taking 1,500 rows down
// costs React far more than drawing the first screens of the next
// arrangement, so the arrangement the user left leaves the document in the
// frame that shows the new one, but its rows are taken down only once the new
// one has every row drawn. Nothing of it stays to be found, focused or read
// meanwhile: it is in no document.
import { memo, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

export function ListLayers(props: {
  /** The arrangement shown: its layer's box is the one in the document. */
  shown: string;
  /** The arrangement left behind, kept as it was drawn until it is dropped; null when none is. */
  leaving: string | null;
  /** Set once the user has left the view: no layer is in the document. */
  away: boolean;
  children: ReactNode;
}) {
  // The slot comes before the layers, so its ref is set when their layout effects run.
  const slot = useRef<HTMLDivElement>(null);
  return (
    <>
      <div className="list-slot" ref={slot} />
      {props.leaving !== null && props.leaving !== props.shown && (
        <Layer key={props.leaving} slot={slot} leaving away={props.away} />
      )}
      <Layer key={props.shown} slot={slot} leaving={false} away={props.away}>
        {props.children}
      </Layer>
    </>
  );
}

// A leaving layer never draws again: it keeps what it last drew, and is
// handed nothing to draw, until it is dropped.
const Layer = memo(
  function Layer(props: {
    slot: RefObject<HTMLDivElement | null>;
    leaving: boolean;
    away: boolean;
    children?: ReactNode;
  }) {
    const { slot, leaving, away } = props;
    const [box] = useState(() => {
      const element = document.createElement('div');
      element.className = 'list-layer';
      return element;
    });
    // The shown layer's box takes the slot, which puts the last one out of the
    // document. Checked on each drawing, not on a change of `leaving`: a layer
    // taken back before it was dropped never drew as a leaving one, so to its
    // effects it was shown all along, while the box it left is in the slot.
    useLayoutEffect(() => {
      if (away) box.remove();
      else if (!leaving && box.parentNode !== slot.current) slot.current?.replaceChildren(box);
    });
    useLayoutEffect(() => () => box.remove(), [box]);
    return createPortal(props.children, box);
  },
  (_previous, next) => next.leaving,
);
