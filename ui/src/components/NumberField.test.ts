import { describe, expect, it } from 'vitest';
import { convertTypedNumber } from './NumberField';

describe('typed number conversion', () => {
  it.each([
    ['retention_days', '', 30],
    ['retention_days', '0', 30],
    ['retention_days', '3', 3],
    ['retention_days', '400', 400],
    ['retention_days', '7.5', 7.5],
    ['retention_days', '-3', -3],
    ['retention_days', 'abc', 30],
    ['gemini_daily_cap', '', 1],
    ['gemini_daily_cap', '-5', 1],
    ['gemini_daily_cap', '9999', 9999],
    ['gemini_scan_limit', '0', 1],
    ['gemini_scan_limit', '45', 45],
    ['gemini_retriage_cooldown_hours', '', 0],
    ['gemini_retriage_cooldown_hours', '-2', 0],
    ['gemini_retriage_cooldown_hours', '48', 48],
  ] as const)('%s typed %j is saved as %d', (field, text, value) => {
    expect(convertTypedNumber(field, text)).toBe(value);
  });
});
