import { describe, expect, it } from 'vitest';
import { sampleSettings } from './demo';
import { SettingsLedger } from './settingsLedger';
import type { AppSettings } from './types';

const record = (retention_days: number): AppSettings => ({ ...sampleSettings(), retention_days });
const baseDays = (ledger: SettingsLedger) => ledger.base()?.retention_days ?? null;

describe('the record a change builds on', () => {
  it('is none before any record is known', () => {
    expect(new SettingsLedger().base()).toBeNull();
  });

  it.each([
    {
      name: 'a sent save is the base before it answers',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        l.beginSave(record(31));
      },
      expected: 31,
    },
    {
      name: 'a second save builds on the first, still unanswered',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        l.beginSave(record(31));
        l.beginSave(record(32));
      },
      expected: 32,
    },
    {
      name: 'a failed save stops being the base at once',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        l.saveFailed(l.beginSave(record(31)));
      },
      expected: 30,
    },
    {
      name: 'a failed later save falls back to the earlier one still in flight',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        l.beginSave(record(31));
        l.saveFailed(l.beginSave(record(32)));
      },
      expected: 31,
    },
    {
      name: 'a list edit sent after a save answers with the newer record',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        const save = l.beginSave(record(31));
        const edit = l.begin();
        l.answered(edit, record(41));
        l.saveSucceeded(save);
      },
      expected: 41,
    },
    {
      name: 'a read sent before a save answers late and does not undo it',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        const read = l.begin();
        l.saveSucceeded(l.beginSave(record(31)));
        l.answered(read, record(30));
      },
      expected: 31,
    },
    {
      name: 'an unanswered read does not count',
      steps: (l: SettingsLedger) => {
        l.answered(l.begin(), record(30));
        l.begin();
      },
      expected: 30,
    },
  ])('$name', ({ steps, expected }) => {
    const ledger = new SettingsLedger();
    steps(ledger);
    expect(baseDays(ledger)).toBe(expected);
  });
});

describe('the record the page shows', () => {
  it.each([
    { name: 'a newer answer is shown', order: ['first', 'second'], shown: [true, true] },
    { name: 'an older answer arriving late is not', order: ['second', 'first'], shown: [true, false] },
  ])('$name', ({ order, shown }) => {
    const ledger = new SettingsLedger();
    const seqs = { first: ledger.begin(), second: ledger.begin() };
    const results = order.map((name) => ledger.answered(seqs[name as 'first' | 'second'], record(30)));
    expect(results).toEqual(shown);
  });

  it('shows a successful save unless a newer record was shown meanwhile', () => {
    const ledger = new SettingsLedger();
    ledger.answered(ledger.begin(), record(30));
    const save = ledger.beginSave(record(31));
    expect(ledger.saveSucceeded(save)).toBe(true);
    const late = ledger.beginSave(record(32));
    ledger.answered(ledger.begin(), record(33));
    expect(ledger.saveSucceeded(late)).toBe(false);
  });
});
