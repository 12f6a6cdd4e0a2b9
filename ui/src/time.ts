// The page's one reader of times. Every time the page reads goes through
// these parsers (never Date.parse or new Date(text), whose leniency differs
// between engines): RFC 3339 instants from the shell, and the ISO and
// month-name forms that begin log lines. Fields are range-checked; a leap
// second reads as :59.999; a local time that daylight saving skips or
// repeats does not read, since it names no single instant. An "AM" or "PM"
// after a local time puts it on the 12-hour clock exactly as the library's
// log-timestamp parser does, so the page and the store place a line alike.

const MINUTE_MS = 60_000;
const DAY_MS = 86_400_000;

export interface WallTime {
  year: number;
  month: number; // 1-12
  day: number;
  hour: number;
  minute: number;
  second: number; // 0-60; 60 reads as 59.999
  millisecond: number;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function inRange(wall: WallTime): boolean {
  return (
    wall.year >= 1 &&
    wall.year <= 9999 &&
    wall.month >= 1 &&
    wall.month <= 12 &&
    wall.day >= 1 &&
    wall.day <= daysInMonth(wall.year, wall.month) &&
    wall.hour <= 23 &&
    wall.minute <= 59 &&
    wall.second <= 60
  );
}

/** Milliseconds of the wall time read as UTC; years below 100 are kept as written. */
function wallAsUtc(wall: WallTime): number {
  const leap = wall.second === 60;
  const date = new Date(0);
  date.setUTCFullYear(wall.year, wall.month - 1, wall.day);
  date.setUTCHours(wall.hour, wall.minute, leap ? 59 : wall.second, leap ? 999 : wall.millisecond);
  return date.getTime();
}

/** The instant of a wall time at a fixed offset east of UTC, in minutes. */
export function instantAtOffset(wall: WallTime, offsetMinutes: number): number | null {
  if (!inRange(wall)) return null;
  return wallAsUtc(wall) - offsetMinutes * MINUTE_MS;
}

/** The instant of a local wall time, or null when it is invalid, skipped or repeated. */
export function localInstant(wall: WallTime): number | null {
  if (!inRange(wall)) return null;
  const asUtc = wallAsUtc(wall);
  // getTimezoneOffset is minutes west of UTC. Try every offset in force
  // around that day; the wall time reads only when exactly one fits.
  const offsets = new Set([asUtc - DAY_MS, asUtc, asUtc + DAY_MS].map((t) => new Date(t).getTimezoneOffset()));
  const fits = new Set<number>();
  for (const offset of offsets) {
    const candidate = asUtc + offset * MINUTE_MS;
    if (new Date(candidate).getTimezoneOffset() === offset) fits.add(candidate);
  }
  return fits.size === 1 ? [...fits][0]! : null;
}

function milliseconds(fraction: string | undefined): number {
  return fraction === undefined || fraction === '' ? 0 : Number(fraction.slice(0, 3).padEnd(3, '0'));
}

function wallFrom(parts: Array<string | undefined>): WallTime {
  const [year, month, day, hour, minute, second, fraction] = parts;
  return {
    year: Number(year),
    month: Number(month),
    day: Number(day),
    hour: Number(hour),
    minute: Number(minute),
    second: Number(second),
    millisecond: milliseconds(fraction),
  };
}

function offsetMinutes(sign: string, hours: string, minutes: string): number | null {
  const h = Number(hours);
  const m = Number(minutes);
  if (h > 23 || m > 59) return null;
  return (sign === '-' ? -1 : 1) * (h * 60 + m);
}

const rfc3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

/** An RFC 3339 date-time (the whole text) as milliseconds since the epoch, or null. */
export function readRfc3339(text: string): number | null {
  const match = rfc3339.exec(text.trim());
  if (match === null) return null;
  const wall = wallFrom(match.slice(1, 8));
  if (match[8] !== undefined) return instantAtOffset(wall, 0);
  const offset = offsetMinutes(match[9]!, match[10]!, match[11]!);
  return offset === null ? null : instantAtOffset(wall, offset);
}

// Optional blanks, then "AM" or "PM" in any case, not run on into a letter.
const meridiemWord = /^\s*([AaPp])[Mm](?![A-Za-z])/;

/** The hour a time followed by `rest` names: AM/PM moves only hours 1-12 ("14:05 PM" stays 14:05). */
function hourOfDay(hour: number, rest: string): number {
  const meridiem = meridiemWord.exec(rest)?.[1]?.toUpperCase();
  if (meridiem === undefined || hour < 1 || hour > 12) return hour;
  if (meridiem === 'A') return hour % 12;
  return hour === 12 ? 12 : hour + 12;
}

/** A local wall time followed by `rest`, read on the 12-hour clock when rest begins with AM/PM. */
function localInstantBefore(wall: WallTime, rest: string): number | null {
  return localInstant({ ...wall, hour: hourOfDay(wall.hour, rest) });
}

const isoStart = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):?(\d{2}))?/;

/**
 * The ISO date-time at the start of a text: "T" or a space between date and
 * time, an optional fraction, then "Z" or an offset; without either the time
 * is local, and may be followed by AM/PM.
 */
export function readIsoStart(text: string): number | null {
  const match = isoStart.exec(text);
  if (match === null) return null;
  const wall = wallFrom(match.slice(1, 8));
  if (match[8] !== undefined) return instantAtOffset(wall, 0);
  if (match[9] !== undefined) {
    const offset = offsetMinutes(match[9], match[10]!, match[11]!);
    return offset === null ? null : instantAtOffset(wall, offset);
  }
  return localInstantBefore(wall, text.slice(match[0].length));
}

const monthNames = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const fullMonthNames = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

/** 1-12 for an English month name, its three-letter abbreviation or "Sept"; else 0. */
function monthNumber(word: string): number {
  const lower = word.toLowerCase();
  const index = lower === 'sept' ? 8 : lower.length === 3 ? monthNames.indexOf(lower) : fullMonthNames.indexOf(lower);
  return index + 1;
}

const monthNameStart = /^([A-Za-z]{3,9})\s+(\d{1,2}),?\s+(\d{4})\s+(\d{1,2}):(\d{2}):(\d{2})(?:\.(\d+))?/;

/** The month-name date at the start of a text ("Mar 9, 2026 2:05:09 PM"), read as local time. */
export function readMonthNameStart(text: string): number | null {
  const match = monthNameStart.exec(text);
  if (match === null) return null;
  const month = monthNumber(match[1]!);
  if (month === 0) return null;
  const wall = wallFrom([match[3], String(month), match[2], match[4], match[5], match[6], match[7]]);
  return localInstantBefore(wall, text.slice(match[0].length));
}

/** The date a log line begins with, in either form. */
export function readLineStart(text: string): number | null {
  return readMonthNameStart(text) ?? readIsoStart(text);
}

// ---- writing times ------------------------------------------------------------

const dateTimeFormat = new Intl.DateTimeFormat(undefined, {
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

/** An RFC 3339 text in the user's locale ("Mar 9, 2:05 PM"); any other text unchanged. */
export function formatDateTime(text: string): string {
  const instant = readRfc3339(text);
  return instant === null ? text : dateTimeFormat.format(instant);
}

const logClockFormat = new Intl.DateTimeFormat(undefined, {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

/** An activity-log time as local 24-hour time with milliseconds ("09:05:03.042"). */
export function logTime(ts: string): string {
  const instant = readRfc3339(ts);
  if (instant === null) return ts;
  const millis = String(((instant % 1000) + 1000) % 1000).padStart(3, '0');
  return `${logClockFormat.format(instant)}.${millis}`;
}

/** Today's UTC day key, "%Y-%m-%d" as the shell writes it. */
export function utcDayKey(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}
