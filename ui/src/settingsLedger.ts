// Which settings record a change builds on. Saves send the whole record, so
// a change must start from the newest record the page knows, or it would
// undo what a list command, another save or the command-line tool changed
// meanwhile. Every call that sends or answers a whole record is numbered
// when sent; the base is the record of the highest-numbered call that was
// sent (a save) or has answered (any other call). A failed save stops being
// a base at once.
import type { AppSettings } from './types';

interface Numbered {
  seq: number;
  record: AppSettings;
}

export class SettingsLedger {
  private nextSeq = 1;
  /** The newest record known to be stored: an answer, or a save that succeeded. */
  private settled: Numbered | null = null;
  /** Saves sent after `settled` and not yet answered. */
  private pending: Numbered[] = [];
  /** Number of the record the page shows. */
  private shownSeq = 0;

  /** Numbers a call that will answer a whole record (a read or a list edit). */
  begin(): number {
    return this.nextSeq++;
  }

  /** Numbers a save; its record is the base from now on, until it fails. */
  beginSave(record: AppSettings): number {
    const seq = this.nextSeq++;
    this.pending.push({ seq, record });
    return seq;
  }

  /** A numbered call answered a record. True when the page should show it. */
  answered(seq: number, record: AppSettings): boolean {
    this.settle({ seq, record });
    return this.show(seq);
  }

  /** A save succeeded. True when the page should show the record it sent. */
  saveSucceeded(seq: number): boolean {
    const save = this.pending.find((entry) => entry.seq === seq);
    this.pending = this.pending.filter((entry) => entry.seq !== seq);
    if (save === undefined) return false;
    this.settle(save);
    return this.show(seq);
  }

  saveFailed(seq: number): void {
    this.pending = this.pending.filter((entry) => entry.seq !== seq);
  }

  /** The record a change builds on, or null before any record is known. */
  base(): AppSettings | null {
    const newest = [this.settled, ...this.pending].reduce<Numbered | null>(
      (best, entry) => (entry !== null && (best === null || entry.seq > best.seq) ? entry : best),
      null,
    );
    return newest?.record ?? null;
  }

  private settle(entry: Numbered) {
    if (this.settled === null || entry.seq > this.settled.seq) this.settled = entry;
    // Saves sent before the settled record can never be the base again.
    this.pending = this.pending.filter((save) => save.seq > (this.settled?.seq ?? 0));
  }

  private show(seq: number): boolean {
    if (seq <= this.shownSeq) return false;
    this.shownSeq = seq;
    return true;
  }
}
