import { useLayoutEffect, useMemo, useRef } from 'react';
import { filterLogEntries, logTarget } from '../logs';
import { logTime } from '../time';
import type { LogEntry, LogLevelFilter } from '../types';
import { markDirectionalControls } from '../bidi';
import { MachineText } from '../components/MachineText';
import { SectionHead } from '../components/ViewParts';

export interface LogsViewProps {
  entries: LogEntry[];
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

function LogRow({ entry }: { entry: LogEntry }) {
  const level = entry.level.toLowerCase();
  return (
    <div className={`log-row tone-${level}`} role="listitem">
      <span className="log-time">{logTime(entry.ts)}</span>
      <span className={`log-level log-level-${level}`}>{entry.level}</span>
      <span className="log-target" title={markDirectionalControls(entry.target)}>
        <MachineText text={logTarget(entry.target)} />
      </span>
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
}

export function LogsView(props: LogsViewProps) {
  const { entries, levelFilter, paused } = props;
  const shown = useMemo(() => filterLogEntries(entries, levelFilter), [entries, levelFilter]);
  const listRef = useRef<HTMLDivElement>(null);

  // Keep the newest entry in sight unless the user paused to read. Reading
  // the height lays the list out, which starts loading its monospace font;
  // rows grow when that font arrives, so scroll again once the fonts are ready.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list === null || paused) return;
    const toNewest = () => {
      list.scrollTop = list.scrollHeight;
    };
    toNewest();
    let current = true;
    void document.fonts.ready.then(() => {
      if (current) toNewest();
    });
    return () => {
      current = false;
    };
  }, [shown, paused]);

  return (
    <section className="panel">
      <SectionHead
        title="Logs"
        line="Live activity from Quorvex — scans, collectors, settings changes, and more. Newest at the bottom."
      >
        <div className="cta-row">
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
        </div>
      </SectionHead>
      {shown.length === 0 ? (
        <div className="empty">No log entries yet. Activity will appear here as Quorvex works.</div>
      ) : (
        <div className="log-list" ref={listRef} role="list" aria-label="Activity log">
          {shown.map((entry) => (
            <LogRow key={entry.id} entry={entry} />
          ))}
        </div>
      )}
    </section>
  );
}
