// The page's state: one record with a field per piece of state, changed only
// through `appReducer`. Actions describe a change as the fields it sets (or a
// function of the current state giving them); the reducer merges them.
import type { CollapsedSections, IssuePreferences } from './grouping';
import { keepEqual } from './keepEqual';
import type {
  AppSettings,
  DiscoveredLocation,
  GeminiActivity,
  GeminiModelInfo,
  GeminiQueue,
  GeminiReply,
  GroupByMode,
  GroupSummary,
  HealthSummary,
  Issue,
  LogEntry,
  LogLevelFilter,
  SortWithinMode,
  TimelineHours,
  TimelineHover,
  TimelinePoint,
  ViewKey,
} from './types';

export interface AppState {
  view: ViewKey;
  summary: HealthSummary | null;
  issues: Issue[];
  /** A listing has answered: until then `issues` is no list to call empty. */
  issuesListed: boolean;
  selectedIssueId: string | null;
  selectedIssue: Issue | null;
  timelinePoints: TimelinePoint[];
  /** get_timeline has answered once. */
  timelineListed: boolean;
  timelineHours: TimelineHours;
  timelineHover: TimelineHover | null;
  settings: AppSettings | null;
  platform: string;
  toastText: string | null;
  scanning: boolean;
  focusedGroupKey: string | null;
  groupBy: GroupByMode;
  sortWithin: SortWithinMode;
  collapsedSections: CollapsedSections;
  latencyUrlInput: string;
  latencyLabelInput: string;
  channelInput: string;
  /** None while the discovery panel is closed. */
  discoveredLocations: DiscoveredLocation[] | null;
  discovering: boolean;
  /** Ticked paths in ticking order. */
  discoverSelection: string[];
  keyInput: string;
  keyTesting: boolean;
  keyError: string | null;
  systemEvalReply: GeminiReply | null;
  systemEvalBusy: boolean;
  issueLookupReply: GeminiReply | null;
  issueLookupBusy: boolean;
  models: GeminiModelInfo[];
  modelsLoading: boolean;
  /** Oldest first, at most 2,000. */
  logEntries: LogEntry[];
  /** get_logs has answered once, or the log was cleared: live entries alone are not the log. */
  logsListed: boolean;
  logLevelFilter: LogLevelFilter;
  logsPaused: boolean;
  geminiActivity: GeminiActivity | null;
  geminiQueue: GeminiQueue | null;
  /** Keyed by the lowercased group key. */
  groupSummaries: ReadonlyMap<string, GroupSummary>;
}

export function initialState(preferences: IssuePreferences): AppState {
  return {
    view: 'home',
    summary: null,
    issues: [],
    issuesListed: false,
    selectedIssueId: null,
    selectedIssue: null,
    timelinePoints: [],
    timelineListed: false,
    timelineHours: 24,
    timelineHover: null,
    settings: null,
    platform: 'other',
    toastText: null,
    scanning: false,
    focusedGroupKey: null,
    groupBy: preferences.groupBy,
    sortWithin: preferences.sortWithin,
    collapsedSections: preferences.collapsedSections,
    latencyUrlInput: '',
    latencyLabelInput: '',
    channelInput: '',
    discoveredLocations: null,
    discovering: false,
    discoverSelection: [],
    keyInput: '',
    keyTesting: false,
    keyError: null,
    systemEvalReply: null,
    systemEvalBusy: false,
    issueLookupReply: null,
    issueLookupBusy: false,
    models: [],
    modelsLoading: false,
    logEntries: [],
    logsListed: false,
    logLevelFilter: 'all',
    logsPaused: false,
    geminiActivity: null,
    geminiQueue: null,
    groupSummaries: new Map(),
  };
}

export type StateChange = Partial<AppState> | ((state: AppState) => Partial<AppState>);

// What the refreshes and the live events bring again and again, mostly
// unchanged: an equal answer keeps the objects the page already holds.
const sharedFields: ReadonlySet<keyof AppState> = new Set<keyof AppState>([
  'summary',
  'issues',
  'settings',
  'geminiActivity',
  'geminiQueue',
  'groupSummaries',
]);

/** The state with the change merged in; the same state when the change alters nothing. */
export function appReducer(state: AppState, change: StateChange): AppState {
  const fields = typeof change === 'function' ? change(state) : change;
  let next: AppState | null = null;
  for (const key of Object.keys(fields) as (keyof AppState)[]) {
    const value = sharedFields.has(key) ? keepEqual(state[key], fields[key]) : fields[key];
    if (Object.is(value, state[key])) continue;
    next ??= { ...state };
    (next as unknown as Record<keyof AppState, unknown>)[key] = value;
  }
  return next ?? state;
}

/** The issue under automatic review, for `triageChip`. */
export function reviewingIssueId(state: Pick<AppState, 'geminiActivity'>): string | null {
  const activity = state.geminiActivity;
  return activity?.running === true ? (activity.current_issue_id ?? null) : null;
}
