import type {
  GroupByMode,
  GroupSummary,
  Issue,
  IssueBucket,
  ServiceGroup,
  SortWithinMode,
} from '../types';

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
  issues: Issue[];
  /** `favorite_group_keys` of the settings; empty while none are loaded. */
  favoriteGroupKeys: string[];
  groupBy: GroupByMode;
  sortWithin: SortWithinMode;
  /** Derived by App from the issues, favourites and sort mode. */
  serviceGroups: ServiceGroup[];
  /** Derived by App; empty while `groupBy` is "service". */
  buckets: IssueBucket[];
  isCollapsed: (bucketKey: string) => boolean;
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
  /** "Refresh": the manual check. */
  onRefresh: () => void;
  actions: IssueActions;
}

export function IssuesView(props: IssuesViewProps) {
  return (
    <section className="panel">
      <div className="section-head">
        <h1>Issues</h1>
      </div>
      {props.issues.length === 0 && <div className="empty">No open issues. Your laptop looks calm.</div>}
    </section>
  );
}
