import { describe, expect, it } from 'vitest';
import { BREATH_MS, BREATH_PEAK, breathAt } from './breathing';

// The smooth breath the held sizes stand for.
const eased = (ms: number) => 1 + ((BREATH_PEAK - 1) * (1 - Math.cos((2 * Math.PI * ms) / BREATH_MS))) / 2;
const BADGE_PX = 220;

describe('the badge breath', () => {
  it.each([
    [0, 1],
    [BREATH_MS / 2, BREATH_PEAK],
    [BREATH_MS - 1, 1],
    [BREATH_MS, 1],
    [BREATH_MS * 7 + BREATH_MS / 2, BREATH_PEAK],
  ])('at %d ms holds the size %d', (ms, scale) => {
    expect(breathAt(ms).scale).toBeCloseTo(scale, 6);
  });

  it('keeps each edge of a 220-pixel badge within a third of a pixel of the smooth breath', () => {
    for (let ms = 0; ms < BREATH_MS; ms += 1) {
      expect((Math.abs(breathAt(ms).scale - eased(ms)) * BADGE_PX) / 2).toBeLessThanOrEqual(1 / 3);
    }
  });

  it('changes size at most 6 times a breath, once at the end of each hold', () => {
    let changes = 0;
    for (let ms = 0; ms < BREATH_MS; ms += 1) {
      const { scale, holdMs } = breathAt(ms);
      expect(breathAt(ms + holdMs - 0.5).scale).toBe(scale);
      if (breathAt(ms + 1).scale !== scale) {
        changes += 1;
        expect(holdMs).toBeLessThanOrEqual(1);
      }
    }
    expect(changes).toBeLessThanOrEqual(6);
  });

  it('rises and falls through the same sizes', () => {
    for (let ms = 0.5; ms < BREATH_MS / 2; ms += 1) {
      expect(breathAt(BREATH_MS - ms).scale).toBeCloseTo(breathAt(ms).scale, 9);
    }
  });
});
