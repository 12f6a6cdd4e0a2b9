// The status badge's breathing: it grows to 101.5 % and back every 3.2 s,
// eased in and out, without end. A whole breath is 3.3 pixels on a
// 220-pixel badge, so the page draws it as a few held sizes, each taken
// where the eased curve passes half-way to it, and no edge is ever more than
// a third of a pixel off the smooth breath. Each new size costs the engine
// one frame and a held size none, where a running CSS animation, stepped or
// not, has it draw every display frame: with a software compositor that was
// most of a core.

export const BREATH_MS = 3200;
export const BREATH_PEAK = 1.015;
// Sizes above rest on the way up; as many on the way down.
const SIZES_UP = 3;

export interface HeldSize {
  /** Milliseconds into the breath at which this size is drawn. */
  from: number;
  scale: number;
}

function easedCrossing(fraction: number): number {
  // The half breath's eased curve is (1 - cos(pi u)) / 2; the moment it reaches `fraction`.
  return Math.acos(1 - 2 * fraction) / Math.PI;
}

function heldSizes(): HeldSize[] {
  const half = BREATH_MS / 2;
  const scaleAt = (size: number) => 1 + ((BREATH_PEAK - 1) * size) / SIZES_UP;
  const sizes: HeldSize[] = [{ from: 0, scale: 1 }];
  for (let size = 1; size <= SIZES_UP; size += 1) {
    sizes.push({ from: half * easedCrossing((size - 0.5) / SIZES_UP), scale: scaleAt(size) });
  }
  for (let size = SIZES_UP; size >= 1; size -= 1) {
    sizes.push({ from: BREATH_MS - half * easedCrossing((size - 0.5) / SIZES_UP), scale: scaleAt(size - 1) });
  }
  return sizes;
}

const HELD_SIZES = heldSizes();

/** The size held at `ms` on the page's clock, and how long it stays. */
export function breathAt(ms: number): { scale: number; holdMs: number } {
  const into = ((ms % BREATH_MS) + BREATH_MS) % BREATH_MS;
  let held = { scale: 1, holdMs: BREATH_MS - into };
  for (const size of HELD_SIZES) {
    if (size.from > into) return { scale: held.scale, holdMs: size.from - into };
    held = { scale: size.scale, holdMs: BREATH_MS - into };
  }
  return held;
}
