// Structural sharing for records that arrive again and again: a refresh that
// brings what the page already holds keeps the old objects, so memoized
// lists and rows see the same identities and draw nothing anew.

type Plain = Record<string, unknown>;

function isPlainObject(value: unknown): value is Plain {
  if (typeof value !== 'object' || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function idOf(value: unknown): unknown {
  return isPlainObject(value) ? value.id : undefined;
}

// Entries with an id are matched by it, so an entry added at the front
// leaves the others shared (and a new one is taken as it is); entries
// without one are matched by position.
function keepEqualArray(previous: readonly unknown[], next: readonly unknown[]): readonly unknown[] {
  const byId = new Map<unknown, unknown>();
  for (const entry of previous) {
    const id = idOf(entry);
    if (id !== undefined) byId.set(id, entry);
  }
  let same = previous.length === next.length;
  const merged = next.map((entry, index) => {
    const id = idOf(entry);
    const match = id !== undefined ? byId.get(id) : previous[index];
    const kept = keepEqual(match, entry);
    if (kept !== previous[index]) same = false;
    return kept;
  });
  return same ? previous : merged;
}

function keepEqualMap(previous: ReadonlyMap<unknown, unknown>, next: ReadonlyMap<unknown, unknown>) {
  const before = [...previous.keys()];
  let same = previous.size === next.size;
  const merged = new Map<unknown, unknown>();
  let index = 0;
  for (const [key, value] of next) {
    const kept = keepEqual(previous.get(key), value);
    if (before[index] !== key || kept !== previous.get(key)) same = false;
    merged.set(key, kept);
    index += 1;
  }
  return same ? previous : merged;
}

function keepEqualObject(previous: Plain, next: Plain): Plain {
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(previous).length;
  const merged: Plain = {};
  for (const key of keys) {
    const kept = keepEqual(previous[key], next[key]);
    if (kept !== previous[key] || !(key in previous)) same = false;
    merged[key] = kept;
  }
  return same ? previous : merged;
}

/** `next`, with every part that equals the matching part of `previous` replaced by that part. */
export function keepEqual<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) return keepEqualArray(previous, next) as T;
  if (previous instanceof Map && next instanceof Map) return keepEqualMap(previous, next) as T;
  if (isPlainObject(previous) && isPlainObject(next)) return keepEqualObject(previous, next) as T;
  return next;
}
