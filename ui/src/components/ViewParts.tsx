// Pieces several views draw alike: the head of a view, small action
// buttons, the box of a view's fields, the Gemini wait and the ask-Gemini
// panel.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { focusOnDocument, useWorkingButton } from '../keptFocus';
import type { GeminiReply } from '../types';
import { ReplyText, UsageLine } from './ReplyText';

/**
 * What Home, and each list in place of its rows, show until the list has
 * answered once: until then no list is known, so none is called empty.
 */
export const STARTING_TEXT = 'Starting Quorvex…';

/** The box a list shows while it has no rows: its own text once it has answered, the starting text before. */
export function EmptyList({ listed, text }: { listed: boolean; text: string }) {
  return <div className="empty">{listed ? text : STARTING_TEXT}</div>;
}

/**
 * `focusableHeading`: the heading takes the focus when the list under it
 * loses the focused button (keptFocus.ts), and when the view is entered by a
 * control of the view before it ("Review issues", "Open Settings"): that
 * control went with its view, and the focus would be left on the document,
 * the place lost and nothing announced. A sidebar button stays, and keeps it.
 */
export function SectionHead(props: { title: string; line: string; focusableHeading?: boolean; children?: ReactNode }) {
  const focusable = props.focusableHeading === true;
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (focusable && focusOnDocument()) heading.current?.focus({ preventScroll: true });
  }, [focusable]);
  return (
    <div className="section-head">
      <div>
        <h1 ref={heading} tabIndex={focusable ? -1 : undefined}>
          {props.title}
        </h1>
        <p>{props.line}</p>
      </div>
      {props.children}
    </div>
  );
}

export function TinyButton(props: { label: string; title?: string; onClick: () => void }) {
  return (
    <button type="button" className="btn btn-ghost btn-tiny" title={props.title} onClick={props.onClick}>
      {props.label}
    </button>
  );
}

/**
 * The attributes that make an element a button of the issue list, whose
 * slices bring rows and sections into the document long after the first
 * drawing: a button to the keyboard, the pointer and the accessibility tree,
 * but no form control. Each form control that comes into a document makes
 * the program's engine look for new fields 0.3 s later, and its form filler
 * looks by walking every element of the document: while a list of 40,000
 * issues went in, that walk through the rows already drawn came back every
 * few slices, longer each time, and frames waited for it. Enter and Space
 * press it as they press a button. Spread on the element itself, not drawn
 * by a component of its own: a row holds four of them.
 */
export function listButton(onClick: () => void) {
  return { role: 'button', tabIndex: 0, onClick, onKeyDown: pressOnKeyDown, onKeyUp: pressOnKeyUp } as const;
}

/** A small button of the issue list (see listButton). */
export function ListTinyButton(props: { label: string; title?: string; onClick: () => void }) {
  return (
    <div className="btn btn-ghost btn-tiny" title={props.title} {...listButton(props.onClick)}>
      {props.label}
    </div>
  );
}

// A button is pressed by Enter as the key goes down and by Space as it comes
// up; Space going down would scroll the page instead.
const pressedBy = (event: KeyboardEvent<HTMLDivElement>, key: string) =>
  event.key === key && event.target === event.currentTarget && !event.altKey && !event.ctrlKey && !event.metaKey;

function pressOnKeyDown(event: KeyboardEvent<HTMLDivElement>) {
  if (pressedBy(event, 'Enter')) {
    event.preventDefault();
    event.currentTarget.click();
  } else if (pressedBy(event, ' ')) {
    event.preventDefault();
  }
}

function pressOnKeyUp(event: KeyboardEvent<HTMLDivElement>) {
  if (pressedBy(event, ' ')) event.currentTarget.click();
}

/**
 * The box a view's fields sit in: a form, never sent. Enter in a field does
 * what it did outside one (its own key handler, and neither a submission nor
 * a validation bubble). The form is there for the program's engine: its form
 * filler notes each field outside a form whose value changes (a select's
 * first value counts), and once those have left the document with their
 * view, it gathers every control of the document again at each change of
 * focus, to see whether they were sent. A Tab through the issue list then
 * costs what the list holds. A field of a form leaves it reading that form.
 */
export function FieldForm({ className, children }: { className: string; children: ReactNode }) {
  return (
    <form className={className} noValidate onSubmit={(event) => event.preventDefault()}>
      {children}
    </form>
  );
}

/** A key handler that runs `action` on Enter. */
export function onEnter(action: () => void) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') action();
  };
}

export const TALKING_TO_GEMINI = 'Talking to Gemini… the rest of Quorvex stays responsive.';

// The indeterminate bar every Gemini wait shows, announced politely so a
// screen reader hears that the request is under way.
export function GeminiProgress({ text }: { text: string }) {
  return (
    <div className="gemini-pending" role="status" aria-live="polite">
      <div className="gemini-progress">
        <div className="gemini-progress-bar" />
      </div>
      {text !== '' && <p className="gemini-pending-text">{text}</p>}
    </div>
  );
}

/**
 * A panel that asks Gemini on request: a head with its button, the wait, then
 * the reply. The button keeps the focus while Gemini is asked, and hands it
 * to the reply once it shows.
 */
export function AskGeminiPanel(props: {
  heading: string;
  text: string;
  buttonLabel: string;
  busy: boolean;
  reply: GeminiReply | null;
  inline?: boolean;
  onAsk: () => void;
}) {
  const { busy, reply } = props;
  const result = useRef<HTMLDivElement>(null);
  const askButton = useWorkingButton(busy, props.onAsk, result);
  const classes = ['gemini-panel', props.inline === true ? 'gemini-panel-inline' : '', busy ? 'is-loading' : '']
    .filter((name) => name !== '')
    .join(' ');
  return (
    <div className={classes} aria-busy={busy || undefined}>
      <div className="gemini-panel-head">
        <div>
          <h2>{props.heading}</h2>
          <p>{props.text}</p>
        </div>
        <button type="button" className="btn btn-primary" {...askButton}>
          {busy ? 'Asking Gemini…' : props.buttonLabel}
        </button>
      </div>
      {busy && <GeminiProgress text={TALKING_TO_GEMINI} />}
      {!busy && reply !== null && (
        <>
          <ReplyText ref={result} text={reply.text} />
          <UsageLine usage={reply.usage} />
        </>
      )}
    </div>
  );
}
