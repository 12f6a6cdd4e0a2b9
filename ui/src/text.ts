// Case folding as the store does it: only the letters A to Z, so that the
// page's comparisons of paths, keys and URLs agree with the shell's.

export function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

export function equalsIgnoringAsciiCase(a: string, b: string): boolean {
  return a.length === b.length && asciiLower(a) === asciiLower(b);
}
