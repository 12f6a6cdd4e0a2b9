// The keyboard's place when an action takes away the button it pressed.
// "Mark seen", "Ignore section" and the other actions of a group or a row
// take that group or row out of the list once the refresh after them has
// answered, and the focused button with it: the focus would fall to the
// document and the next Tab start again at the window's top. It moves
// instead to the same button of the next group (or row) still listed, else
// of the one before, else to the list's heading. The order is the list's as
// the user pressed, and the sections are found again by their keys, since a
// refresh may draw them anew.
import { useLayoutEffect, type RefObject } from 'react';

interface SectionKind {
  section: string;
  actions: string;
  key: (section: HTMLElement) => string | undefined;
}

const sectionKinds: SectionKind[] = [
  { section: '.issue-row-wrap', actions: '.issue-row-actions', key: (row) => rowButton(row)?.dataset.issueId },
  { section: '.issue-group', actions: '.issue-group-actions', key: (group) => group.dataset.groupKey },
];

// The buttons of a group or a row: list buttons, which are no form controls (see ListButton).
const BUTTONS = ':is(button, [role="button"])';

function rowButton(row: HTMLElement): HTMLElement | null {
  return row.querySelector<HTMLElement>('[data-issue-id]');
}

interface Pressed {
  button: HTMLElement;
  kind: SectionKind;
  text: string;
  /** Keys of the sections to go to, nearest first: those after the pressed one, then those before. */
  next: string[];
  heading: HTMLElement | null;
}

function sectionsByKey(main: HTMLElement, kind: SectionKind): Map<string, HTMLElement> {
  const sections = new Map<string, HTMLElement>();
  for (const section of main.querySelectorAll<HTMLElement>(kind.section)) {
    const key = kind.key(section);
    if (key !== undefined) sections.set(key, section);
  }
  return sections;
}

function pressedAction(main: HTMLElement, target: EventTarget | null): Pressed | null {
  if (!(target instanceof Element)) return null;
  for (const kind of sectionKinds) {
    const button = target.closest<HTMLElement>(`${kind.actions} ${BUTTONS}`);
    const section = button?.closest<HTMLElement>(kind.section);
    const key = section === null || section === undefined ? undefined : kind.key(section);
    if (button == null || key === undefined) continue;
    const order = [...sectionsByKey(main, kind).keys()];
    const at = order.indexOf(key);
    return {
      button,
      kind,
      text: button.textContent ?? '',
      next: [...order.slice(at + 1), ...order.slice(0, Math.max(at, 0)).reverse()],
      heading: button.closest('.panel')?.querySelector<HTMLElement>('h1[tabindex]') ?? null,
    };
  }
  return null;
}

/** The button to take the focus once the pressed one is gone: its twin in the nearest section left, else the heading. */
function successor(main: HTMLElement, pressed: Pressed): HTMLElement | null {
  const sections = sectionsByKey(main, pressed.kind);
  for (const key of pressed.next) {
    const buttons = sections.get(key)?.querySelectorAll<HTMLElement>(`${pressed.kind.actions} ${BUTTONS}`) ?? [];
    const twin = [...buttons].find((button) => button.textContent === pressed.text);
    if (twin !== undefined) return twin;
  }
  return pressed.heading?.isConnected === true ? pressed.heading : null;
}

/** True when nothing holds the keyboard's focus: it has fallen back on the document. */
export const focusOnDocument = () => document.activeElement === null || document.activeElement === document.body;

/** Keeps the focus in the main area that `mainRef` is given to when a pressed group or row action goes away. */
export function useKeptFocus(mainRef: RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main === null) return;
    let pressed: Pressed | null = null;
    const observer = new MutationObserver(() => {
      if (pressed === null || pressed.button.isConnected) return;
      const left = pressed;
      forget();
      if (focusOnDocument()) successor(main, left)?.focus();
    });
    const forget = () => {
      pressed = null;
      observer.disconnect();
    };
    const note = (event: MouseEvent) => {
      forget();
      pressed = pressedAction(main, event.target);
      if (pressed !== null) observer.observe(main, { childList: true, subtree: true });
    };
    // The focus moved on by other means: the place is the user's again.
    const moved = (event: FocusEvent) => {
      if (pressed !== null && event.target !== pressed.button) forget();
    };
    main.addEventListener('click', note, true);
    document.addEventListener('focusin', moved);
    return () => {
      forget();
      main.removeEventListener('click', note, true);
      document.removeEventListener('focusin', moved);
    };
  }, [mainRef]);
}
