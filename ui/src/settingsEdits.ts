// Pure edits of the settings lists, shared by the settings view and App.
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
