import type { LogEntry, LogLevelFilter } from '../types';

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

export function LogsView(props: LogsViewProps) {
  return (
    <section className="panel">
      <h1>Logs</h1>
      {props.entries.length === 0 ? (
        <div className="empty">No log entries yet. Activity will appear here as Quorvex works.</div>
      ) : (
        <div className="log-list">
          {props.entries.map((entry) => (
            <div key={entry.id} className="log-row">
              {entry.message}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
