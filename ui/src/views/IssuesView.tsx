import { memo, startTransition, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { markDirectionalControls } from '../bidi';
import { GroupControls } from '../components/GroupControls';
import { MachineText } from '../components/MachineText';
import { buildBuckets, buildServiceGroups, groupFolderPath, isCollapsed, type CollapsedSections } from '../grouping';
import {
  drawsEverything,
  firstDrawing,
  FIRST_ROWS,
  FIRST_SLICE_ROWS,
  nextSliceRows,
  type DrawnSection,
} from '../firstRows';
import { formatDateTime } from '../time';
import { asciiLower } from '../text';
import type { GroupByMode, GroupSummary, Issue, IssueBucket, ServiceGroup, SortWithinMode } from '../types';
import { BucketIcon, IssueRow } from '../components/IssueRow';
import { ListLayers } from '../components/ListLayers';
import { EmptyList, listButton, ListTinyButton, SectionHead } from '../components/ViewParts';

/** The issues view's actions; each reports by its own toast and never rejects. */
export interface IssueActions {
  toggleFavoriteGroup: (key: string) => Promise<void>;
  markGroupSeen: (key: string) => Promise<void>;
  ignoreSection: (key: string) => Promise<void>;
  excludeFolder: (group: ServiceGroup) => Promise<void>;
  markLogSeen: (path: string) => Promise<void>;
  ignoreLog: (path: string) => Promise<void>;
  excludeLog: (path: string) => Promise<void>;
}

export interface IssuesViewProps {
  /** A listing has answered (a refresh or a check): until then `issues` is no list to call empty. */
  listed: boolean;
  issues: Issue[];
  /** `favorite_group_keys` of the settings; empty while none are loaded. */
  favoriteGroupKeys: readonly string[];
  groupBy: GroupByMode;
  sortWithin: SortWithinMode;
  collapsedSections: CollapsedSections;
  onToggleCollapsed: (bucketKey: string) => void;
  /** Keyed by the lowercased group key. */
  groupSummaries: ReadonlyMap<string, GroupSummary>;
  /** The issue under automatic review, for `triageChip`. */
  reviewingIssueId: string | null;
  focusedGroupKey: string | null;
  onFocusGroup: (key: string | null) => void;
  onGroupByChange: (mode: GroupByMode) => void;
  onSortWithinChange: (mode: SortWithinMode) => void;
  onOpenIssue: (id: string) => void;
  /**
   * The rows the list comes back to after the issue page, in order of
   * preference (see viewPlace.ts): the first of them that is listed is in
   * the first drawing.
   */
  returnRowIds: readonly string[];
  /** "Refresh": the manual check. */
  onRefresh: () => void;
  actions: IssueActions;
  /**
   * Set once the user has left the view: it is out of sight, and draws no
   * change any more; it takes its rows down a slice per task and calls this
   * once few are left, for the rest to go in one step.
   */
  onLeft?: (() => void) | undefined;
}

/** The view's properties with the arrangement derived from them. */
interface ArrangedView extends IssuesViewProps {
  serviceGroups: ServiceGroup[];
  /** The service groups shown: one while a section is focused. */
  shownGroups: ServiceGroup[];
  /** Empty while `groupBy` is "service". */
  buckets: IssueBucket[];
  /** Rows drawn per section, in order, while slices are still to come; null once every row is drawn. */
  drawnRows: number[] | null;
  rowContext: RowContext;
}

const LEGEND: { className: string; text: string }[] = [
  { className: 'lg-critical', text: ' Critical' },
  { className: 'lg-warning', text: ' Warning' },
  { className: 'lg-info', text: ' Needs review' },
  { className: 'lg-ok', text: ' Non-issue' },
];

function openIssueCount(count: number): string {
  return `${count} open issue${count === 1 ? '' : 's'}`;
}

/** What each row of the list is drawn with: the same for every row, and unchanged by a slice. */
interface RowContext {
  reviewingIssueId: string | null;
  onOpenIssue: (id: string) => void;
  actions: IssueActions;
}

// Memoized, as the group cards are: a slice draws again only the sections
// whose drawn rows it changes.
const Bucket = memo(function Bucket(props: {
  bucket: IssueBucket;
  collapsed: boolean;
  rows: number | undefined;
  onToggleCollapsed: (bucketKey: string) => void;
  rowContext: RowContext;
}) {
  const { bucket, collapsed } = props;
  return (
    <section className={`bucket tone-${bucket.tone}${collapsed ? ' is-collapsed' : ''}`}>
      <div
        className="bucket-head"
        aria-expanded={!collapsed}
        {...listButton(() => props.onToggleCollapsed(bucket.key))}
      >
        <span className="bucket-dot" aria-hidden="true" />
        <BucketIcon icon={bucket.icon} />
        <span className="bucket-label">{bucket.label}</span>
        <span className="bucket-count">{bucket.issues.length}</span>
        {bucket.caption !== null && <span className="bucket-caption">{bucket.caption}</span>}
        <span className="bucket-chevron" aria-hidden="true">
          {collapsed ? 'expand ▸' : 'collapse ▾'}
        </span>
      </div>
      {!collapsed && <IssueList issues={bucket.issues} rows={props.rows} rowContext={props.rowContext} />}
    </section>
  );
});

/**
 * Rows per chunk of a section's list. A slice fills the last chunk and adds
 * new ones, and the chunks already full are left as they were drawn, so a
 * slice costs its own rows, not the list's. Each chunk is also a box of its
 * own, which the engine lays out only when it comes near.
 */
const CHUNK_ROWS = 50;

function IssueList({
  issues,
  rows,
  rowContext,
}: {
  issues: Issue[];
  rows: number | undefined;
  rowContext: RowContext;
}) {
  const count = rows === undefined ? issues.length : Math.min(rows, issues.length);
  const chunks: ReactNode[] = [];
  for (let from = 0; from < count; from += CHUNK_ROWS) {
    chunks.push(
      <RowChunk key={from} issues={issues} from={from} to={Math.min(from + CHUNK_ROWS, count)} {...rowContext} />,
    );
  }
  return <div className="issue-list">{chunks}</div>;
}

const RowChunk = memo(function RowChunk(props: RowContext & { issues: Issue[]; from: number; to: number }) {
  const rows: ReactNode[] = [];
  for (let at = props.from; at < props.to; at += 1) {
    const issue = props.issues[at]!;
    rows.push(
      <IssueRow
        key={issue.id}
        issue={issue}
        reviewingIssueId={props.reviewingIssueId}
        onOpenIssue={props.onOpenIssue}
        actions={props.actions}
      />,
    );
  }
  return (
    <div className="issue-chunk" style={{ '--chunk-rows': props.to - props.from } as CSSProperties}>
      {rows}
    </div>
  );
});

const GroupCard = memo(function GroupCard(props: {
  group: ServiceGroup;
  favorite: boolean;
  focused: boolean;
  summary: GroupSummary | undefined;
  rows: number | undefined;
  onFocusGroup: (key: string | null) => void;
  rowContext: RowContext;
}) {
  const { group, favorite, focused, summary } = props;
  const { actions } = props.rowContext;
  const folder = groupFolderPath(group);
  return (
    <div
      className="issue-group"
      data-group-key={group.key}
      style={{ '--group-rows': group.issues.length } as CSSProperties}
    >
      <div className="issue-group-head">
        <div className="issue-group-title">
          <span className="issue-group-kicker">App / location</span>
          <div
            className="issue-group-link"
            title="Show only this section"
            {...listButton(() => props.onFocusGroup(focused ? null : group.key))}
          >
            <h2>
              {favorite && '★ '}
              <MachineText text={group.label} />
            </h2>
          </div>
          {group.pathHint !== null && (
            <span className="issue-group-path" title={markDirectionalControls(group.pathHint)}>
              <MachineText text={group.pathHint} />
            </span>
          )}
          <span className="issue-group-count">{openIssueCount(group.issues.length)}</span>
          {summary !== undefined && (
            <p
              className="issue-group-summary"
              title={
                summary.generated_at != null
                  ? `Gemini summary · ${formatDateTime(summary.generated_at)}`
                  : 'Gemini summary'
              }
            >
              <span className="issue-group-summary-tag">Gemini</span> <MachineText text={summary.summary} />
            </p>
          )}
        </div>
        <div className="issue-group-actions">
          <ListTinyButton
            label={favorite ? 'Unstar' : 'Star'}
            title={favorite ? 'Unpin from top' : 'Keep at top'}
            onClick={() => void actions.toggleFavoriteGroup(group.key)}
          />
          <ListTinyButton
            label="Mark seen"
            title="Clear today’s open issues here. They stay gone unless a new log line appears."
            onClick={() => void actions.markGroupSeen(group.key)}
          />
          <ListTinyButton
            label="Ignore section"
            title="Hide this whole app/section from Issues until you remove it in Settings. Scanning continues."
            onClick={() => void actions.ignoreSection(group.key)}
          />
          {folder !== null && (
            <ListTinyButton
              label="Exclude folder"
              title="Stop scanning this folder going forward"
              onClick={() => void actions.excludeFolder(group)}
            />
          )}
        </div>
      </div>
      <IssueList issues={group.issues} rows={props.rows} rowContext={props.rowContext} />
    </div>
  );
});

/** The drawn sections of the arrangement, in order. */
function drawnSections(view: Omit<ArrangedView, 'drawnRows' | 'rowContext'>): DrawnSection[] {
  if (view.groupBy === 'service') {
    // Read when drawn: a group's issues are put in order on the first read (see buildServiceGroups).
    return view.shownGroups.map((group) => ({
      get issues() {
        return group.issues;
      },
      collapsed: false,
    }));
  }
  return view.buckets.map((bucket) => ({
    issues: bucket.issues,
    collapsed: isCollapsed(view.collapsedSections, bucket.key),
  }));
}

// Posts `run` as a task of its own, after whatever input and shell events
// are already waiting; a message, not a timer, so no clamping adds up over
// hundreds of slices. The function returned drops it if it has not run yet.
function inTaskOfItsOwn(run: () => void): () => void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    run();
  };
  channel.port2.postMessage(null);
  return () => channel.port1.close();
}

// How the list draws its arrangement (see ListLayers). `everyRow` is false
// from the first drawing after entering the view or changing what it shows
// (rows then move to other sections, so React makes them anew) until the
// last slice is in. `rows` is how many rows are drawn until then: the first
// drawing's few screens, then more by each slice. `leaving` is the grouping
// just left, until the new one has every row drawn; its rows are taken down
// in a render of their own after that, so the rest of the new one shows
// first. Reordering within the same sections moves the drawn rows and keeps
// them.
function useListDrawing(groupBy: GroupByMode, arrangement: string) {
  // The arrangement last drawn in full, while a layer still holds its rows.
  const [drawnFor, setDrawnFor] = useState<string | null>(null);
  const [rows, setRows] = useState(FIRST_ROWS);
  const [shown, setShown] = useState({ groupBy, arrangement });
  const [leaving, setLeaving] = useState<GroupByMode | null>(null);
  if (shown.arrangement !== arrangement) {
    setShown({ groupBy, arrangement });
    setRows(FIRST_ROWS);
    const otherLayer = shown.groupBy !== groupBy;
    if (otherLayer) setLeaving(shown.groupBy);
    // A layer left keeps its rows, and shows them again when taken back while
    // kept. Any other full drawing is gone with its layer, or redrawn from
    // its first rows: counted still, a grouping shown again after a quick
    // walk through the others would draw every row in its first frame.
    const kept = otherLayer && (drawnFor === shown.arrangement || (drawnFor === arrangement && leaving === groupBy));
    if (!kept) setDrawnFor(null);
  }
  const everyRow = drawnFor === arrangement;
  useEffect(() => {
    if (everyRow && leaving !== null) startTransition(() => setLeaving(null));
  }, [everyRow, leaving]);
  return { everyRow, rows, leaving, setRows, setDrawnFor };
}

/**
 * Draws the rest of the list a slice per task once the first drawing is in:
 * each slice sized from the cost of the one before, so none keeps an input
 * or an event from the shell waiting for long. `complete` says that the rows
 * drawn are every row.
 */
function useSlices(arrangement: string, rows: number, complete: boolean, grow: (rows: number) => void) {
  const slice = useRef(FIRST_SLICE_ROWS);
  useEffect(() => {
    if (complete) return undefined;
    const draw = () => sliceTask(slice, (added) => grow(rows + added));
    if (rows !== FIRST_ROWS) return draw();
    // The first drawing is what the frame that shows the change paints: the
    // first slice waits until that frame is drawn, not in front of it.
    slice.current = FIRST_SLICE_ROWS;
    return afterNextFrame(draw);
  }, [arrangement, rows, complete, grow]);
}

// Posts the task of `post` as the next frame begins, so that it runs once
// that frame is drawn. The function returned drops either.
function afterNextFrame(post: () => () => void): () => void {
  let drop = () => {};
  const frame = requestAnimationFrame(() => (drop = post()));
  return () => {
    cancelAnimationFrame(frame);
    drop();
  };
}

// One slice in a task of its own, drawn in that task, so that its cost is
// what the next slice is sized by.
function sliceTask(slice: { current: number }, draw: (rows: number) => void): () => void {
  return inTaskOfItsOwn(() => {
    const rows = slice.current;
    const began = performance.now();
    flushSync(() => draw(rows));
    slice.current = nextSliceRows(rows, performance.now() - began);
  });
}

/**
 * Once the user has left the view (`onLeft` set), takes the rows down the
 * way the slices put them in, last first, a slice per task, and calls
 * `onLeft` once no more than the first drawing's are left. Returns the rows
 * still drawn from then on (`drawn` says how many were when it began); null
 * while the view is shown.
 */
function useTakingDown(onLeft: (() => void) | undefined, drawn: () => number): number | null {
  const [left, setLeft] = useState<number | null>(null);
  const slice = useRef(FIRST_SLICE_ROWS);
  let rows = left;
  if (onLeft !== undefined && rows === null) {
    rows = drawn();
    setLeft(rows);
  }
  useEffect(() => {
    if (rows === null || onLeft === undefined) return undefined;
    if (rows <= FIRST_ROWS) {
      onLeft();
      return undefined;
    }
    return sliceTask(slice, (taken) => setLeft(Math.max(rows - taken, 0)));
  }, [rows, onLeft]);
  return rows;
}

/** The rows of the sections not collapsed. */
function openRows(sections: readonly DrawnSection[]): number {
  return sections.reduce((sum, section) => sum + (section.collapsed ? 0 : section.issues.length), 0);
}

/** The rows drawn per section while slices are still to come; null when every row is drawn. */
function drawnRows(view: Omit<ArrangedView, 'drawnRows' | 'rowContext'>, rows: number): number[] | null {
  const sections = drawnSections(view);
  const counts = firstDrawing(sections, rows, view.returnRowIds);
  return drawsEverything(sections, counts) ? null : counts;
}

function ServiceContent({ view }: { view: ArrangedView }) {
  const favorites = new Set(view.favoriteGroupKeys.map(asciiLower));
  const groups = view.drawnRows === null ? view.shownGroups : view.shownGroups.slice(0, view.drawnRows.length);
  if (groups.length === 0) {
    return (
      <div className="empty">
        No open issues in this section.{' '}
        <button type="button" className="btn btn-ghost" onClick={() => view.onFocusGroup(null)}>
          Show all
        </button>
      </div>
    );
  }
  return (
    <div className="issue-groups">
      {groups.map((group, index) => (
        <GroupCard
          key={group.key}
          group={group}
          favorite={favorites.has(asciiLower(group.key))}
          focused={view.focusedGroupKey === group.key}
          summary={view.groupSummaries.get(asciiLower(group.key))}
          rows={view.drawnRows?.[index]}
          onFocusGroup={view.onFocusGroup}
          rowContext={view.rowContext}
        />
      ))}
    </div>
  );
}

function FocusBar({ view, focusedKey }: { view: ArrangedView; focusedKey: string }) {
  const group = view.serviceGroups.find((candidate) => candidate.key === focusedKey);
  return (
    <div className="focus-bar">
      <span>
        Showing <strong>{group !== undefined ? <MachineText text={group.label} /> : 'section'}</strong>
      </span>
      <button type="button" className="btn btn-ghost" onClick={() => view.onFocusGroup(null)}>
        All locations
      </button>
    </div>
  );
}

// A view left draws no change: its rows are being taken down as they were
// drawn, and nobody sees it.
export const IssuesView = memo(
  IssuesViewDrawn,
  (previous, next) => previous.onLeft !== undefined && next.onLeft !== undefined,
);

function IssuesViewDrawn(props: IssuesViewProps) {
  const { issues, favoriteGroupKeys, groupBy, sortWithin } = props;
  // Recomputed only when their inputs change: a refresh that brings the same
  // issues keeps the same lists, and so the same rows.
  const serviceGroups = useMemo(
    () => buildServiceGroups(issues, favoriteGroupKeys, sortWithin),
    [issues, favoriteGroupKeys, sortWithin],
  );
  const buckets = useMemo(
    () => (groupBy === 'service' ? [] : buildBuckets(issues, groupBy, sortWithin)),
    [issues, groupBy, sortWithin],
  );
  const focusedGroupKey = props.focusedGroupKey;
  const shownGroups = useMemo(
    () => (focusedGroupKey === null ? serviceGroups : serviceGroups.filter((group) => group.key === focusedGroupKey)),
    [serviceGroups, focusedGroupKey],
  );
  const arranged = { ...props, serviceGroups, shownGroups, buckets };
  const arrangement = `${groupBy} ${focusedGroupKey ?? ''}`;
  const { everyRow, rows, leaving, setRows, setDrawnFor } = useListDrawing(groupBy, arrangement);
  const { reviewingIssueId, onOpenIssue, actions } = props;
  const rowContext = useMemo(
    () => ({ reviewingIssueId, onOpenIssue, actions }),
    [reviewingIssueId, onOpenIssue, actions],
  );
  const filling = everyRow ? null : drawnRows(arranged, rows);
  const rowsLeft = useTakingDown(props.onLeft, () =>
    filling === null ? openRows(drawnSections(arranged)) : filling.reduce((sum, count) => sum + count, 0),
  );
  const takenDown = rowsLeft === null ? filling : firstDrawing(drawnSections(arranged), rowsLeft, []);
  const view: ArrangedView = { ...arranged, drawnRows: takenDown, rowContext };
  const complete = view.drawnRows === null || rowsLeft !== null;
  useSlices(arrangement, rows, complete, setRows);
  useEffect(() => {
    if (complete && !everyRow && rowsLeft === null) setDrawnFor(arrangement);
  }, [complete, everyRow, rowsLeft, arrangement, setDrawnFor]);
  const service = groupBy === 'service';
  return (
    <section className="panel" hidden={props.onLeft !== undefined}>
      <SectionHead
        title="Issues"
        focusableHeading
        line="Re-group the same issues by service, recency, severity, or Gemini assessment, and sort within each bucket. Mark seen clears current open items until a new log line appears; Ignore hides the section until you undo it in Settings."
      >
        <button type="button" className="btn btn-ghost" onClick={props.onRefresh}>
          Refresh
        </button>
      </SectionHead>
      <GroupControls
        group={props.groupBy}
        sort={props.sortWithin}
        onGroupChange={props.onGroupByChange}
        onSortChange={props.onSortWithinChange}
      />
      <div className="issues-legend" aria-hidden="true">
        {LEGEND.map((item) => (
          <span key={item.className}>
            <i className={item.className} />
            {item.text}
          </span>
        ))}
      </div>
      {service && props.focusedGroupKey !== null && <FocusBar view={view} focusedKey={props.focusedGroupKey} />}
      <ListLayers shown={groupBy} leaving={leaving} away={props.onLeft !== undefined}>
        {props.issues.length === 0 ? (
          <EmptyList listed={props.listed} text="No open issues. Your laptop looks calm." />
        ) : service ? (
          <ServiceContent view={view} />
        ) : (
          <div className="issue-buckets">
            {(view.drawnRows === null ? buckets : buckets.slice(0, view.drawnRows.length)).map((bucket, index) => (
              <Bucket
                key={bucket.key}
                bucket={bucket}
                collapsed={isCollapsed(view.collapsedSections, bucket.key)}
                rows={view.drawnRows?.[index]}
                onToggleCollapsed={view.onToggleCollapsed}
                rowContext={view.rowContext}
              />
            ))}
          </div>
        )}
      </ListLayers>
    </section>
  );
}
