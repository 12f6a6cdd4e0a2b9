// Pure edits of the settings lists and the key field, shared by the settings view and App.
import { equalsIgnoringAsciiCase } from './text';

/** A copy of the list with each addition, trimmed, appended unless empty or already listed (ASCII case folded). */
export function mergePathList(list: readonly string[], additions: readonly string[]): string[] {
  const merged = [...list];
  for (const addition of additions) {
    const path = addition.trim();
    if (path !== '' && !merged.some((entry) => equalsIgnoringAsciiCase(entry, path))) merged.push(path);
  }
  return merged;
}

/** The list without every entry equal to the path (ASCII case folded). */
export function removePath(list: readonly string[], path: string): string[] {
  return list.filter((entry) => !equalsIgnoringAsciiCase(entry, path));
}

/** True for a key field that shows only the stored key's mask. */
export function isKeyMask(text: string): boolean {
  return /^•+$/.test(text);
}

/**
 * What the key field keeps of a typed text. No key holds "•", so beside other
 * characters the bullets are what is left of the mask: typing into it or
 * pasting next to it must not send them.
 */
export function keyFieldText(typed: string): string {
  return isKeyMask(typed) ? typed : typed.replaceAll('•', '');
}
