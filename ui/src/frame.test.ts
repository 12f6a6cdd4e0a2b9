import { describe, expect, it } from 'vitest';
import { ambientClass, callsLeftToday, scoreLabel, scoreTone, systemMonitorLabel } from './frame';

describe('score tone', () => {
  it.each([
    [100, 'good', 'Good', 'ambient-healthy'],
    [85, 'good', 'Good', 'ambient-healthy'],
    [84, 'fair', 'Fair', 'ambient-watch'],
    [65, 'fair', 'Fair', 'ambient-watch'],
    [64, 'poor', 'Poor', 'ambient-alert'],
    [0, 'poor', 'Poor', 'ambient-alert'],
  ] as const)('%d is %s', (score, tone, label, ambient) => {
    expect(scoreTone(score)).toBe(tone);
    expect(scoreLabel(tone)).toBe(label);
    expect(ambientClass(score)).toBe(ambient);
  });

  it('counts no summary as healthy', () => {
    expect(ambientClass(undefined)).toBe('ambient-healthy');
  });
});

describe('callsLeftToday', () => {
  // 21:00 in New York on 9 March is already 10 March in UTC, the agent's day.
  const nineInTheEveningNewYork = new Date('2026-03-10T01:00:00Z').getTime();

  it.each([
    ['no cap and no day', { gemini_daily_cap: null }, 200],
    ['cap absent from the record', {}, 200],
    ['cap 0 as the agent reads it', { gemini_daily_cap: 0 }, 5],
    [
      'cap 0 with two used today',
      { gemini_daily_cap: 0, gemini_auto_triage_day: '2026-03-10', gemini_auto_triage_count: 2 },
      3,
    ],
    [
      'cap 50, 60 used today',
      { gemini_daily_cap: 50, gemini_auto_triage_day: '2026-03-10', gemini_auto_triage_count: 60 },
      0,
    ],
    [
      'cap 50, 10 used today',
      { gemini_daily_cap: 50, gemini_auto_triage_day: '2026-03-10', gemini_auto_triage_count: 10 },
      40,
    ],
    [
      'count from the local date, not the UTC day',
      { gemini_daily_cap: 50, gemini_auto_triage_day: '2026-03-09', gemini_auto_triage_count: 10 },
      50,
    ],
    ['today without a count', { gemini_daily_cap: 50, gemini_auto_triage_day: '2026-03-10' }, 50],
  ])('%s', (_name, settings, left) => {
    expect(callsLeftToday(settings, nineInTheEveningNewYork)).toBe(left);
  });
});

describe('texts', () => {
  it.each([
    ['macos', 'Open Activity Monitor'],
    ['windows', 'Open Task Manager'],
    ['linux', 'Open System Monitor'],
    ['other', 'Open System Monitor'],
  ])('systemMonitorLabel(%j)', (platform, label) => {
    expect(systemMonitorLabel(platform)).toBe(label);
  });
});
