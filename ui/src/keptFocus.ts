// The keyboard's place when an action takes away the control it pressed.
// "Mark seen", "Ignore section" and the other actions of a group or a row
// take that group or row out of the list once the refresh after them has
// answered, a settings row's "Remove" takes its row, "All locations" its bar,
// "Add selected" its panel: the focused control goes with them, the focus
// would fall to the document, a screen reader would announce nothing and the
// next Tab start again at the window's top. It moves instead to the same
// control of the next row (or group) still listed, else of the one before,
// else to the list's heading, or to the first control of the field or card
// the control stood in. The order is the list's as the user pressed, and the
// rows are found again by their keys, since a refresh may draw them anew.
//
// A control that works for a while (a Gemini question, a key test, a
// discovery) stays where it is and focusable while it works: a disabled
// button under the focus loses it to the document. It refuses a second
// press instead, and hands the focus on to the result it brings once that
// shows, or keeps it.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

interface SectionKind {
  section: string;
  actions: string;
  key: (section: HTMLElement) => string | undefined;
  /** Where the order of the sections is taken: the list the pressed one is in, or the whole main area. */
  scope?: string;
}

const sectionKinds: SectionKind[] = [
  { section: '.issue-row-wrap', actions: '.issue-row-actions', key: (row) => rowButton(row)?.dataset.issueId },
  { section: '.issue-group', actions: '.issue-group-actions', key: (group) => group.dataset.groupKey },
  {
    section: '.pref-list > li',
    actions: '.pref-list > li',
    key: (row) => row.querySelector('[title]')?.getAttribute('title') ?? undefined,
    scope: '.pref-list',
  },
];

/** The boxes whose first control takes the focus when no row is left to take it, nearest first. */
const PLACES = '.field, .settings-card, .panel';

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], summary, [tabindex]';

// A control pressed: a button, or a button of the issue list, which is no
// form control (see listButton).
const BUTTONS = ':is(button, [role="button"])';

function rowButton(row: HTMLElement): HTMLElement | null {
  return row.querySelector<HTMLElement>('[data-issue-id]');
}

interface PressedRow {
  kind: SectionKind;
  scope: HTMLElement;
  /** Keys of the sections to go to, nearest first: those after the pressed one, then those before. */
  next: string[];
}

interface Pressed {
  button: HTMLElement;
  text: string;
  row: PressedRow | null;
  /** The fields, cards and view the control stood in, nearest first. */
  places: HTMLElement[];
}

function sectionsByKey(scope: HTMLElement, kind: SectionKind): Map<string, HTMLElement> {
  const sections = new Map<string, HTMLElement>();
  for (const section of scope.querySelectorAll<HTMLElement>(kind.section)) {
    const key = kind.key(section);
    if (key !== undefined) sections.set(key, section);
  }
  return sections;
}

/** The keys to try once `pressed` is gone, nearest first: those after it, then those before it, backwards. */
export function neighbourOrder(keys: readonly string[], pressed: string): string[] {
  const at = keys.indexOf(pressed);
  return [...keys.slice(at + 1), ...keys.slice(0, Math.max(at, 0)).reverse()];
}

function pressedRow(main: HTMLElement, button: HTMLElement): PressedRow | null {
  for (const kind of sectionKinds) {
    const section = button.closest(kind.actions) === null ? null : button.closest<HTMLElement>(kind.section);
    const key = section === null ? undefined : kind.key(section);
    if (section === null || key === undefined) continue;
    const scope = kind.scope === undefined ? main : (section.closest<HTMLElement>(kind.scope) ?? main);
    return { kind, scope, next: neighbourOrder([...sectionsByKey(scope, kind).keys()], key) };
  }
  return null;
}

function pressedControl(main: HTMLElement, target: EventTarget | null): Pressed | null {
  if (!(target instanceof Element)) return null;
  const button = target.closest<HTMLElement>(BUTTONS);
  if (button === null || !main.contains(button)) return null;
  const places: HTMLElement[] = [];
  for (let place = button.parentElement?.closest<HTMLElement>(PLACES); place != null && main.contains(place);) {
    places.push(place);
    place = place.parentElement?.closest<HTMLElement>(PLACES);
  }
  return { button, text: button.textContent ?? '', row: pressedRow(main, button), places };
}

/** A view's heading takes the focus for the view; a field or a card, its first control. */
function firstControl(place: HTMLElement): HTMLElement | null {
  if (place.matches('.panel')) return place.querySelector<HTMLElement>('h1[tabindex]');
  return place.querySelector<HTMLElement>(FOCUSABLE);
}

/** The control to take the focus once the pressed one is gone: its twin in the nearest row left, else a place's first control. */
function successor(pressed: Pressed): HTMLElement | null {
  const { row } = pressed;
  if (row !== null && row.scope.isConnected) {
    const sections = sectionsByKey(row.scope, row.kind);
    for (const key of row.next) {
      const buttons = sections.get(key)?.querySelectorAll<HTMLElement>(`${row.kind.actions} ${BUTTONS}`) ?? [];
      const twin = [...buttons].find((button) => button.textContent === pressed.text);
      if (twin !== undefined) return twin;
    }
  }
  for (const place of pressed.places) {
    const control = place.isConnected ? firstControl(place) : null;
    if (control !== null) return control;
  }
  return null;
}

/** True when nothing holds the keyboard's focus: it has fallen back on the document. */
export const focusOnDocument = () => document.activeElement === null || document.activeElement === document.body;

/**
 * Focuses `element` and brings it into sight the least way, with the room
 * that its scroll margin keeps for the focus ring.
 */
export function focusInView(element: HTMLElement) {
  element.focus({ preventScroll: true });
  element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

/** Keeps the focus in the main area that `mainRef` is given to when a pressed control goes away. */
export function useKeptFocus(mainRef: RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const main = mainRef.current;
    if (main === null) return;
    let pressed: Pressed | null = null;
    const observer = new MutationObserver(() => {
      if (pressed === null || pressed.button.isConnected) return;
      const left = pressed;
      forget();
      if (!focusOnDocument()) return;
      const next = successor(left);
      if (next !== null) focusInView(next);
    });
    const forget = () => {
      pressed = null;
      observer.disconnect();
    };
    const note = (event: MouseEvent) => {
      forget();
      pressed = pressedControl(main, event.target);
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

/**
 * Once the work of `button` ends, hands the focus from it to the result in
 * `resultRef` where one shows: to its first control, else to the result
 * itself. Without a result the button keeps the focus, in sight: the wait
 * drawn and taken away again may have moved it. Where the user has put the
 * focus elsewhere meanwhile, it stays there.
 */
function useFocusAfterWork(
  working: boolean,
  button: RefObject<HTMLButtonElement | null>,
  resultRef: RefObject<HTMLElement | null> | undefined,
) {
  const wasWorking = useRef(working);
  useEffect(() => {
    const ended = wasWorking.current && !working;
    wasWorking.current = working;
    if (!ended || (document.activeElement !== button.current && !focusOnDocument())) return;
    const result = resultRef?.current ?? null;
    if (result === null) {
      if (button.current !== null) focusInView(button.current);
      return;
    }
    const target = result.matches(FOCUSABLE) ? result : result.querySelector<HTMLElement>(FOCUSABLE);
    if (target === null) result.tabIndex = -1;
    focusInView(target ?? result);
  }, [working, button, resultRef]);
}

/**
 * The attributes of a button that works for a while, in place of `disabled`:
 * it keeps the focus and says it is unavailable, a press meanwhile does
 * nothing, and once the work ends the focus goes on as useFocusAfterWork says.
 */
export function useWorkingButton(working: boolean, onPress: () => void, resultRef?: RefObject<HTMLElement | null>) {
  const ref = useRef<HTMLButtonElement>(null);
  useFocusAfterWork(working, ref, resultRef);
  return {
    ref,
    'aria-disabled': working ? true : undefined,
    onClick: () => {
      if (!working) onPress();
    },
  };
}
