import { startTransition, useEffect, useMemo, useState, type CSSProperties } from 'react';
import { markDirectionalControls } from '../bidi';
import { GroupControls } from '../components/GroupControls';
import { MachineText } from '../components/MachineText';
import { buildBuckets, buildServiceGroups, groupFolderPath, isCollapsed, type CollapsedSections } from '../grouping';
import { drawsEverything, firstDrawing, FIRST_ROWS, type DrawnSection } from '../firstRows';
import { formatDateTime } from '../time';
import { asciiLower } from '../text';
import type { GroupByMode, GroupSummary, Issue, IssueBucket, ServiceGroup, SortWithinMode } from '../types';
import { BucketIcon, IssueRow } from '../components/IssueRow';
import { ListLayers } from '../components/ListLayers';
import { EmptyList, SectionHead, TinyButton } from '../components/ViewParts';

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
}

/** The view's properties with the arrangement derived from them. */
interface ArrangedView extends IssuesViewProps {
  serviceGroups: ServiceGroup[];
  /** The service groups shown: one while a section is focused. */
  shownGroups: ServiceGroup[];
  /** Empty while `groupBy` is "service". */
  buckets: IssueBucket[];
  /** Rows drawn per section, in order, while the first drawing shows; null once every row is drawn. */
  drawnRows: number[] | null;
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

function Bucket(props: { bucket: IssueBucket; rows: number | undefined; view: ArrangedView }) {
  const { bucket, view } = props;
  const collapsed = isCollapsed(view.collapsedSections, bucket.key);
  return (
    <section className={`bucket tone-${bucket.tone}${collapsed ? ' is-collapsed' : ''}`}>
      <button
        type="button"
        className="bucket-head"
        aria-expanded={!collapsed}
        onClick={() => view.onToggleCollapsed(bucket.key)}
      >
        <span className="bucket-dot" aria-hidden="true" />
        <BucketIcon icon={bucket.icon} />
        <span className="bucket-label">{bucket.label}</span>
        <span className="bucket-count">{bucket.issues.length}</span>
        {bucket.caption !== null && <span className="bucket-caption">{bucket.caption}</span>}
        <span className="bucket-chevron" aria-hidden="true">
          {collapsed ? 'expand ▸' : 'collapse ▾'}
        </span>
      </button>
      {!collapsed && <IssueList issues={bucket.issues} rows={props.rows} view={view} />}
    </section>
  );
}

function IssueList({ issues, rows, view }: { issues: Issue[]; rows: number | undefined; view: ArrangedView }) {
  const drawn = rows === undefined || rows >= issues.length ? issues : issues.slice(0, rows);
  return (
    <div className="issue-list">
      {drawn.map((issue) => (
        <IssueRow
          key={issue.id}
          issue={issue}
          reviewingIssueId={view.reviewingIssueId}
          onOpenIssue={view.onOpenIssue}
          actions={view.actions}
        />
      ))}
    </div>
  );
}

function GroupCard(props: { group: ServiceGroup; favorite: boolean; rows: number | undefined; view: ArrangedView }) {
  const { group, favorite, view } = props;
  const { actions } = view;
  const summary = view.groupSummaries.get(asciiLower(group.key));
  const folder = groupFolderPath(group);
  const focused = view.focusedGroupKey === group.key;
  return (
    <div
      className="issue-group"
      data-group-key={group.key}
      style={{ '--group-rows': group.issues.length } as CSSProperties}
    >
      <div className="issue-group-head">
        <div className="issue-group-title">
          <span className="issue-group-kicker">App / location</span>
          <button
            type="button"
            className="issue-group-link"
            title="Show only this section"
            onClick={() => view.onFocusGroup(focused ? null : group.key)}
          >
            <h2>
              {favorite && '★ '}
              <MachineText text={group.label} />
            </h2>
          </button>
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
          <TinyButton
            label={favorite ? 'Unstar' : 'Star'}
            title={favorite ? 'Unpin from top' : 'Keep at top'}
            onClick={() => void actions.toggleFavoriteGroup(group.key)}
          />
          <TinyButton
            label="Mark seen"
            title="Clear today’s open issues here. They stay gone unless a new log line appears."
            onClick={() => void actions.markGroupSeen(group.key)}
          />
          <TinyButton
            label="Ignore section"
            title="Hide this whole app/section from Issues until you remove it in Settings. Scanning continues."
            onClick={() => void actions.ignoreSection(group.key)}
          />
          {folder !== null && (
            <TinyButton
              label="Exclude folder"
              title="Stop scanning this folder going forward"
              onClick={() => void actions.excludeFolder(group)}
            />
          )}
        </div>
      </div>
      <IssueList issues={group.issues} rows={props.rows} view={view} />
    </div>
  );
}

/** The drawn sections of the arrangement, in order. */
function drawnSections(view: Omit<ArrangedView, 'drawnRows'>): DrawnSection[] {
  if (view.groupBy === 'service') return view.shownGroups.map((group) => ({ issues: group.issues, collapsed: false }));
  return view.buckets.map((bucket) => ({
    issues: bucket.issues,
    collapsed: isCollapsed(view.collapsedSections, bucket.key),
  }));
}

// How the list draws its arrangement (see ListLayers). `everyRow` is false
// for the first drawing after entering the view or changing what it shows
// (rows then move to other sections, so React makes them anew), true once the
// render that draws the rest, started after that drawing, is done. `leaving`
// is the grouping just left, until the new one has every row drawn; its rows
// are taken down in a render of their own after that, so the rest of the new
// one shows first. Reordering within the same sections moves the drawn rows
// and keeps them.
function useListDrawing(groupBy: GroupByMode, arrangement: string) {
  // The arrangement last drawn in full, while a layer still holds its rows.
  const [drawnFor, setDrawnFor] = useState<string | null>(null);
  const [shown, setShown] = useState({ groupBy, arrangement });
  const [leaving, setLeaving] = useState<GroupByMode | null>(null);
  if (shown.arrangement !== arrangement) {
    setShown({ groupBy, arrangement });
    const otherLayer = shown.groupBy !== groupBy;
    if (otherLayer) setLeaving(shown.groupBy);
    // A layer left keeps its rows, and shows them again when taken back while
    // kept. Any other full drawing is gone with its layer, or redrawn from
    // its first rows: counted still, a grouping shown again after a quick
    // walk through the others would draw every row in its first frame.
    const kept = otherLayer && (drawnFor === shown.arrangement || (drawnFor === arrangement && leaving === groupBy));
    if (!kept) setDrawnFor(null);
  }
  useEffect(() => {
    if (drawnFor !== arrangement) startTransition(() => setDrawnFor(arrangement));
  }, [arrangement, drawnFor]);
  const everyRow = drawnFor === arrangement;
  useEffect(() => {
    if (everyRow && leaving !== null) startTransition(() => setLeaving(null));
  }, [everyRow, leaving]);
  return { everyRow, leaving };
}

/** The rows drawn per section while the first drawing shows; null when it is every row. */
function firstRows(view: Omit<ArrangedView, 'drawnRows'>): number[] | null {
  const sections = drawnSections(view);
  const first = firstDrawing(sections, FIRST_ROWS, view.returnRowIds);
  return drawsEverything(sections, first) ? null : first;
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
          rows={view.drawnRows?.[index]}
          view={view}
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

export function IssuesView(props: IssuesViewProps) {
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
  const { everyRow, leaving } = useListDrawing(groupBy, `${groupBy} ${focusedGroupKey ?? ''}`);
  const view: ArrangedView = { ...arranged, drawnRows: everyRow ? null : firstRows(arranged) };
  const service = groupBy === 'service';
  return (
    <section className="panel">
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
      <ListLayers shown={groupBy} leaving={leaving}>
        {props.issues.length === 0 ? (
          <EmptyList listed={props.listed} text="No open issues. Your laptop looks calm." />
        ) : service ? (
          <ServiceContent view={view} />
        ) : (
          <div className="issue-buckets">
            {(view.drawnRows === null ? buckets : buckets.slice(0, view.drawnRows.length)).map((bucket, index) => (
              <Bucket key={bucket.key} bucket={bucket} rows={view.drawnRows?.[index]} view={view} />
            ))}
          </div>
        )}
      </ListLayers>
    </section>
  );
}
