// Directional controls in text from the machine. A file named
// "invoice" + U+202E + "gpj.exe" draws as "invoice" followed by "exe.jpg":
// the override turns the rest of the name round, so one name poses as
// another. The page keeps every such control in the text (copy and search
// give the original) but draws each one in a box of its own with a visible
// mark, where it can turn nothing round.

/** U+200E, U+200F, U+061C, U+202A–U+202E and U+2066–U+2069. */
const DIRECTIONAL_CONTROL = /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/g;

/** Whether the text holds a directional control at all. */
export function hasDirectionalControl(text: string): boolean {
  return /[\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/.test(text);
}

export type BidiPiece = { kind: 'text'; text: string } | { kind: 'control'; text: string; mark: string };

/** The mark drawn for a control: "U+202E" (without the brackets, which the stylesheet adds). */
export function controlMark(control: string): string {
  return `U+${(control.codePointAt(0) ?? 0).toString(16).toUpperCase().padStart(4, '0')}`;
}

/** Cuts text into plain runs and single directional controls, in order; joined they give the text back. */
export function splitDirectionalControls(text: string): BidiPiece[] {
  const pieces: BidiPiece[] = [];
  let start = 0;
  for (const found of text.matchAll(DIRECTIONAL_CONTROL)) {
    const at = found.index;
    if (at > start) pieces.push({ kind: 'text', text: text.slice(start, at) });
    pieces.push({ kind: 'control', text: found[0], mark: controlMark(found[0]) });
    start = at + found[0].length;
  }
  if (start < text.length) pieces.push({ kind: 'text', text: text.slice(start) });
  return pieces;
}

/** The text as a notification or a tooltip shows it: each control replaced by its mark in brackets. */
export function markDirectionalControls(text: string): string {
  return text.replace(DIRECTIONAL_CONTROL, (control) => `⟨${controlMark(control)}⟩`);
}
