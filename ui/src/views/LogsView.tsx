import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { filterLogEntries, logBlocks, logTarget } from '../logs';
import { logTime } from '../time';
import type { LogEntry, LogLevelFilter } from '../types';
import { markDirectionalControls } from '../bidi';
import { CutMachineText, MachineText } from '../components/MachineText';
import { EmptyList, FieldForm, SectionHead } from '../components/ViewParts';

export interface LogsViewProps {
  entries: LogEntry[];
  /** get_logs has answered, or the log was cleared: until then no entries are no log. */
  listed: boolean;
  levelFilter: LogLevelFilter;
  paused: boolean;
  onLevelFilterChange: (filter: LogLevelFilter) => void;
  onPausedChange: (paused: boolean) => void;
  /** Re-reads the newest 2,000 entries; a failure changes nothing. */
  onRefresh: () => Promise<void>;
  /** Empties the log, with the toasts "Logs cleared" / "Could not clear logs". */
  onClear: () => Promise<void>;
}

const LEVEL_OPTIONS: { value: LogLevelFilter; label: string }[] = [
  { value: 'all', label: 'All levels' },
  { value: 'error', label: 'Error' },
  { value: 'warn', label: 'Warning' },
  { value: 'info', label: 'Info' },
  { value: 'debug', label: 'Debug' },
];

function isLevelFilter(value: string): value is LogLevelFilter {
  return LEVEL_OPTIONS.some((option) => option.value === value);
}

// A block drawn again for a live entry draws only that entry's row.
const LogRow = memo(function LogRow({ entry }: { entry: LogEntry }) {
  const level = entry.level.toLowerCase();
  return (
    <div className={`log-row tone-${level}`} role="listitem">
      <span className="log-time">{logTime(entry.ts)}</span>
      <span className={`log-level log-level-${level}`}>{entry.level}</span>
      <CutMachineText
        className="log-target"
        title={markDirectionalControls(entry.target)}
        text={logTarget(entry.target)}
      />
      <span className="log-message">
        <MachineText text={entry.message} />
        {entry.fields != null && entry.fields !== '' && (
          <span className="log-fields">
            {' '}
            <MachineText text={entry.fields} />
          </span>
        )}
      </span>
    </div>
  );
});

function sameEntries(a: readonly LogEntry[], b: readonly LogEntry[]): boolean {
  return a.length === b.length && a.every((entry, index) => entry === b[index]);
}

// A block of rows is a box the engine lays out and paints only while it is
// near the list's window (see .log-block), so a live entry costs the same
// however long the list is; a block whose entries stay is not drawn again.
const LogBlockBox = memo(
  function LogBlockBox({ entries }: { entries: LogEntry[] }) {
    return (
      <div className="log-block" role="presentation" style={{ '--block-rows': entries.length } as CSSProperties}>
        {entries.map((entry) => (
          <LogRow key={entry.id} entry={entry} />
        ))}
      </div>
    );
  },
  (previous, next) => sameEntries(previous.entries, next.entries),
);

/** Whether the list's two ends are in its box, as last observed. */
interface EndsInView {
  start: boolean;
  end: boolean;
}

interface NewestInSight {
  list: RefObject<HTMLDivElement | null>;
  start: RefObject<HTMLDivElement | null>;
  end: RefObject<HTMLDivElement | null>;
  /** The end is in sight: only the end marker anchors the scroll (see .log-list.is-following). */
  following: boolean;
}

/**
 * Keeps the newest entry in sight unless the user paused to read. A list at
 * its end stays there by itself while entries come and go above the end
 * marker, then the list's one scroll anchor, so a live entry reads no
 * layout. The list is scrolled down only where anchoring does not hold it:
 * when the newest entry is another one (entering, a refresh), when the end is
 * out of sight (the user scrolled up) and while the whole list fits its box,
 * which anchoring leaves at its top once it outgrows it. Where the two ends
 * are comes from an intersection observer, which reports after each frame's
 * layout.
 */
function useNewestInSight(shown: LogEntry[], paused: boolean): NewestInSight {
  const list = useRef<HTMLDivElement>(null);
  const start = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const inView = useRef<EndsInView>({ start: false, end: false });
  const [following, setFollowing] = useState(true);
  const newestShown = useRef<LogEntry | undefined>(undefined);
  const listShown = shown.length > 0;

  useLayoutEffect(() => {
    const box = list.current;
    if (box === null || start.current === null || end.current === null) return;
    const ends = new Map<Element, keyof EndsInView>([
      [start.current, 'start'],
      [end.current, 'end'],
    ]);
    const observer = new IntersectionObserver(
      (changes) => {
        for (const change of changes) inView.current[ends.get(change.target)!] = change.isIntersecting;
        setFollowing(inView.current.end);
      },
      { root: box },
    );
    for (const marker of ends.keys()) observer.observe(marker);
    return () => {
      observer.disconnect();
      inView.current = { start: false, end: false };
    };
  }, [listShown]);

  useLayoutEffect(() => {
    const newestBefore = newestShown.current;
    newestShown.current = shown.at(-1);
    const box = list.current;
    if (box === null || paused) return;
    const sameEnd = newestBefore !== undefined && (shown.at(-1) === newestBefore || shown.at(-2) === newestBefore);
    if (sameEnd && inView.current.end && !inView.current.start) return;
    const toNewest = () => {
      box.scrollTop = box.scrollHeight;
    };
    toNewest();
    // Laying the list out starts loading its monospace font; a list that
    // still fits its box in the fallback font may not once it arrives.
    if (document.fonts.status === 'loaded') return;
    let current = true;
    void document.fonts.ready.then(() => {
      if (current) toNewest();
    });
    return () => {
      current = false;
    };
  }, [shown, paused]);

  return { list, start, end, following };
}

export function LogsView(props: LogsViewProps) {
  const { entries, levelFilter, paused } = props;
  const shown = useMemo(() => filterLogEntries(entries, levelFilter), [entries, levelFilter]);
  const blocks = useMemo(() => logBlocks(shown), [shown]);
  const newest = useNewestInSight(shown, paused);

  return (
    <section className="panel">
      <SectionHead
        title="Logs"
        line="Live activity from Quorvex — scans, collectors, settings changes, and more. Newest at the bottom."
      >
        <FieldForm className="cta-row">
          <select
            className="log-filter"
            aria-label="Filter logs by level"
            value={levelFilter}
            onChange={(event) => {
              if (isLevelFilter(event.target.value)) props.onLevelFilterChange(event.target.value);
            }}
          >
            {LEVEL_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className={paused ? 'btn btn-primary' : 'btn btn-ghost'}
            onClick={() => props.onPausedChange(!paused)}
          >
            {paused ? 'Resume' : 'Pause'}
          </button>
          <button type="button" className="btn btn-ghost" onClick={() => void props.onRefresh()}>
            Refresh
          </button>
          <button type="button" className="btn btn-ghost" onClick={() => void props.onClear()}>
            Clear
          </button>
        </FieldForm>
      </SectionHead>
      {shown.length === 0 ? (
        <EmptyList listed={props.listed} text="No log entries yet. Activity will appear here as Quorvex works." />
      ) : (
        <div
          className={newest.following ? 'log-list is-following' : 'log-list'}
          ref={newest.list}
          role="list"
          aria-label="Activity log"
          tabIndex={0}
        >
          <div className="log-list-start" ref={newest.start} aria-hidden="true" />
          {blocks.map((block) => (
            <LogBlockBox key={block.key} entries={block.entries} />
          ))}
          <div className="log-list-end" ref={newest.end} aria-hidden="true" />
        </div>
      )}
    </section>
  );
}
