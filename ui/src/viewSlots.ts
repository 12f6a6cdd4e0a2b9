// What the main area holds: the view shown and, out of sight beside it, the
// issue lists the user has left while they take their rows down a slice per
// task. At 100,000 rows, taking them all down in the click that leaves
// would keep the page from answering for seconds.
import { useCallback, useState } from 'react';
import type { ViewKey } from './types';

export interface ViewSlots {
  view: ViewKey;
  /** Views entered so far; it makes each entry's key. */
  entries: number;
  /** The shown view's key: a view entered again is drawn anew, never taken back half taken down. */
  shown: string;
  /** Keys of the issue lists being taken down, the last one left first. */
  leaving: readonly string[];
}

export function firstSlots(view: ViewKey): ViewSlots {
  return { view, entries: 0, shown: `${view} 0`, leaving: [] };
}

/** The slots once `view` is shown. */
export function showingView(slots: ViewSlots, view: ViewKey): ViewSlots {
  if (view === slots.view) return slots;
  const entries = slots.entries + 1;
  // The last one left goes first: React then keeps the rest where they stand
  // in the document, where moving them would cost as much as taking them down.
  const leaving = slots.view === 'issues' ? [slots.shown, ...slots.leaving] : slots.leaving;
  return { view, entries, shown: `${view} ${entries}`, leaving };
}

/** The slots once the list of `key` has been taken down. */
export function withoutLeft(slots: ViewSlots, key: string): ViewSlots {
  return slots.leaving.includes(key) ? { ...slots, leaving: slots.leaving.filter((left) => left !== key) } : slots;
}

/** The slots for `view`, and `left`, which drops a list once it has taken its rows down. */
export function useViewSlots(view: ViewKey): ViewSlots & { left: (key: string) => void } {
  const [slots, setSlots] = useState(() => firstSlots(view));
  const current = showingView(slots, view);
  if (current !== slots) setSlots(current);
  const left = useCallback((key: string) => setSlots((last) => withoutLeft(last, key)), []);
  return { ...current, left };
}
