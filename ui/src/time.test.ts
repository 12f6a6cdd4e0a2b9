import { describe, expect, it } from 'vitest';
import lineTimes from '../../tests/fixtures/log_line_times.json';
import {
  formatDateTime,
  logTime,
  readIsoStart,
  readLineStart,
  readMonthNameStart,
  readRfc3339,
  utcDayKey,
} from './time';

const utc = (text: string) => new Date(text).getTime();

describe('readRfc3339', () => {
  it.each([
    ['2026-03-10T15:30:00Z', '2026-03-10T15:30:00.000Z'],
    ['2026-03-10T15:30:00+00:00', '2026-03-10T15:30:00.000Z'],
    ['2026-03-10T10:30:00-05:00', '2026-03-10T15:30:00.000Z'],
    ['2026-03-10T21:00:00+05:30', '2026-03-10T15:30:00.000Z'],
    ['2026-03-10t15:30:00.5z', '2026-03-10T15:30:00.500Z'],
    ['2026-03-10T15:30:00.123456789+00:00', '2026-03-10T15:30:00.123Z'],
    ['2024-02-29T00:00:00Z', '2024-02-29T00:00:00.000Z'],
    ['2026-12-31T23:59:60Z', '2026-12-31T23:59:59.999Z'],
    ['  2026-03-10T15:30:00Z  ', '2026-03-10T15:30:00.000Z'],
    ['0001-01-01T00:00:00Z', '0001-01-01T00:00:00.000Z'],
  ])('reads %j', (text, expected) => {
    expect(new Date(readRfc3339(text)!).toISOString()).toBe(expected);
  });

  it.each([
    '2026-02-30T00:00:00Z',
    '2026-02-29T00:00:00Z',
    '2026-13-01T00:00:00Z',
    '2026-04-31T00:00:00Z',
    '2026-03-10T24:00:00Z',
    '2026-03-10T23:60:00Z',
    '2026-03-10T23:59:61Z',
    '2026-03-10T15:30:00+24:00',
    '2026-03-10T15:30:00',
    '2026-03-10 15:30:00Z',
    '2026-03-10T15:30Z',
    '0000-01-01T00:00:00Z',
    'Tue, 10 Mar 2026 15:30:00 GMT',
    'none',
    '',
  ])('does not read %j', (text) => {
    expect(readRfc3339(text)).toBeNull();
  });
});

describe('readIsoStart in New York', () => {
  it.each([
    ['2026-03-10T15:30:00Z trailing text', '2026-03-10T15:30:00.000Z'],
    ['2026-03-10 15:30:00+0530 x', '2026-03-10T10:00:00.000Z'],
    ['2026-03-10 15:30:00-05:00', '2026-03-10T20:30:00.000Z'],
    ['2026-01-15 08:00:00 local winter', '2026-01-15T13:00:00.000Z'],
    ['2026-07-15T08:00:00.25 local summer', '2026-07-15T12:00:00.250Z'],
    ['2026-03-08 01:59:59 just before the jump', '2026-03-08T06:59:59.000Z'],
    ['2026-03-08 03:00:00 just after the jump', '2026-03-08T07:00:00.000Z'],
    ['2026-11-01 00:59:59 before the repeated hour', '2026-11-01T04:59:59.000Z'],
    ['2026-11-01 02:00:00 after the repeated hour', '2026-11-01T07:00:00.000Z'],
  ])('reads %j', (text, expected) => {
    expect(new Date(readIsoStart(text)!).toISOString()).toBe(expected);
  });

  it.each([
    ['2026-03-08 02:30:00', 'skipped by the spring-forward jump'],
    ['2026-03-08T02:00:00', 'the first skipped minute'],
    ['2026-11-01 01:30:00', 'repeated when clocks go back'],
    ['2026-02-30 10:00:00', 'no such day'],
    ['x 2026-03-10 15:30:00', 'not at the start'],
    ['2026-03-10', 'no time'],
  ])('does not read %j (%s)', (text) => {
    expect(readIsoStart(text)).toBeNull();
  });

  it('keeps the same instant when given in UTC', () => {
    expect(readIsoStart('2026-03-08 02:30:00Z')).toBe(utc('2026-03-08T02:30:00Z'));
  });
});

describe('readMonthNameStart in New York', () => {
  it.each([
    ['Mar 9, 2026 14:05:09 service started', '2026-03-09T18:05:09.000Z'],
    ['March 9 2026 4:05:09.250', '2026-03-09T08:05:09.250Z'],
    ['sept 1, 2026 00:00:00', '2026-09-01T04:00:00.000Z'],
    ['DECEMBER 31, 2026 23:59:60', '2027-01-01T04:59:59.999Z'],
  ])('reads %j', (text, expected) => {
    expect(new Date(readMonthNameStart(text)!).toISOString()).toBe(expected);
  });

  it.each([
    'Mar 8, 2026 2:30:00',
    'Feb 29, 2026 10:00:00',
    'Foo 9, 2026 10:00:00',
    'Ma 9, 2026 10:00:00',
    'Mar 9, 26 10:00:00',
    'Mar 9, 2026 10:00',
  ])('does not read %j', (text) => {
    expect(readMonthNameStart(text)).toBeNull();
  });
});

describe('log-line starts on the 12-hour clock (table shared with the library)', () => {
  it("runs in the table's zone", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(lineTimes.zone);
  });

  it.each(lineTimes.rows)('$line', ({ line, utc }) => {
    expect(readLineStart(line)).toBe(utc === null ? null : readRfc3339(utc));
  });
});

describe('writing times (en-US, New York)', () => {
  const spaces = (text: string) => text.replace(/\s/g, ' ');

  it.each([
    ['2026-03-10T15:30:00Z', 'Mar 10, 11:30 AM'],
    ['2026-01-10T04:05:00Z', 'Jan 9, 11:05 PM'],
    ['not a date', 'not a date'],
    ['2026-02-30T00:00:00Z', '2026-02-30T00:00:00Z'],
  ])('formatDateTime(%j) is %j', (text, expected) => {
    expect(spaces(formatDateTime(text))).toBe(expected);
  });

  it.each([
    ['2026-01-10T05:05:03.042Z', '00:05:03.042'],
    ['2026-03-10T18:00:00Z', '14:00:00.000'],
    ['2026-03-10T18:00:00.9999Z', '14:00:00.999'],
    ['garbage', 'garbage'],
  ])('logTime(%j) is %j', (text, expected) => {
    expect(logTime(text)).toBe(expected);
  });

  it.each([
    [utc('2026-03-10T23:59:59Z'), '2026-03-10'],
    [utc('2026-03-11T00:00:00Z'), '2026-03-11'],
  ])('utcDayKey(%d) is %j', (now, expected) => {
    expect(utcDayKey(now)).toBe(expected);
  });
});
