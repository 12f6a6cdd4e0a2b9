import type { TimelineHours, TimelineHover, TimelinePoint } from '../types';

export interface TimelineViewProps {
  points: TimelinePoint[];
  hours: TimelineHours;
  hover: TimelineHover | null;
  /** Sets the range and clears the hover; App then loads the range. */
  onHoursChange: (hours: TimelineHours) => void;
  onHoverChange: (hover: TimelineHover | null) => void;
}

export function TimelineView(props: TimelineViewProps) {
  return (
    <section className="panel">
      <h1>Timeline</h1>
      {props.points.length === 0 && <div className="empty">Collecting samples… check back after a few scans.</div>}
    </section>
  );
}
