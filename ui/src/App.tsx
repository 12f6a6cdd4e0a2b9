// The page's root: it holds every piece of state, makes every call to the
// shell, follows the shell's four events and renders the sidebar, one view
// and the toast. Views only render what they are given and call back.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as shell from './bridge';
import { failureText } from './bridge';
import {
  ambientClass,
  callsLeftToday,
  markedSeenText,
  systemMonitorLabel,
} from './frame';
import {
  buildBuckets,
  buildServiceGroups,
  groupFolderPath,
  isCollapsed,
  readIssuePreferences,
  storageKeys,
  toggleCollapsed,
  writeIssuePreference,
  type CollapsedSections,
} from './grouping';
import { appendLogEntry } from './logs';
import { mergePathList, removePath } from './settingsEdits';
import { SettingsLedger } from './settingsLedger';
import { asciiLower } from './text';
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
  ServiceGroup,
  SettingsChange,
  SortWithinMode,
  TimelineHours,
  TimelineHover,
  TimelinePoint,
  ViewKey,
} from './types';
import { GeminiView } from './views/GeminiView';
import { HomeView } from './views/HomeView';
import { IssueDetailView } from './views/IssueDetailView';
import { IssuesView, type IssueActions } from './views/IssuesView';
import { LogsView } from './views/LogsView';
import { SettingsView } from './views/SettingsView';
import { TimelineView } from './views/TimelineView';

const TOAST_MS = 2400;

/** The views "app://navigate" may name; "detail" is not one of them. */
const navigationTargets = new Set<string>(['home', 'issues', 'timeline', 'logs', 'gemini', 'settings']);

const ignore = () => {};

function localStorageOrUndefined(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

const initialPreferences = () => readIssuePreferences(localStorageOrUndefined());

interface NavItem {
  key: ViewKey;
  label: string;
}

const navItems: NavItem[] = [
  { key: 'home', label: 'Home' },
  { key: 'issues', label: 'Issues' },
  { key: 'timeline', label: 'Timeline' },
  { key: 'logs', label: 'Logs' },
  { key: 'gemini', label: 'Gemini queue' },
  { key: 'settings', label: 'Settings' },
];

export function App() {
  const [view, setView] = useState<ViewKey>('home');
  const [summary, setSummary] = useState<HealthSummary | null>(null);
  const [issues, setIssues] = useState<Issue[]>([]);
  const [selectedIssueId, setSelectedIssueId] = useState<string | null>(null);
  const [selectedIssue, setSelectedIssue] = useState<Issue | null>(null);
  const [timelinePoints, setTimelinePoints] = useState<TimelinePoint[]>([]);
  const [timelineHours, setTimelineHours] = useState<TimelineHours>(24);
  const [timelineHover, setTimelineHover] = useState<TimelineHover | null>(null);
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [platform, setPlatform] = useState('other');
  const [toastText, setToastText] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [focusedGroupKey, setFocusedGroupKey] = useState<string | null>(null);
  const [preferences] = useState(initialPreferences);
  const [groupBy, setGroupBy] = useState<GroupByMode>(preferences.groupBy);
  const [sortWithin, setSortWithin] = useState<SortWithinMode>(preferences.sortWithin);
  const [collapsedSections, setCollapsedSections] = useState<CollapsedSections>(preferences.collapsedSections);
  const [latencyUrlInput, setLatencyUrlInput] = useState('');
  const [latencyLabelInput, setLatencyLabelInput] = useState('');
  const [channelInput, setChannelInput] = useState('');
  const [discoveredLocations, setDiscoveredLocations] = useState<DiscoveredLocation[] | null>(null);
  const [discovering, setDiscovering] = useState(false);
  const [discoverSelection, setDiscoverSelection] = useState<string[]>([]);
  const [keyInput, setKeyInput] = useState('');
  const [keyTesting, setKeyTesting] = useState(false);
  const [keyError, setKeyError] = useState<string | null>(null);
  const [systemEvalReply, setSystemEvalReply] = useState<GeminiReply | null>(null);
  const [systemEvalBusy, setSystemEvalBusy] = useState(false);
  const [issueLookupReply, setIssueLookupReply] = useState<GeminiReply | null>(null);
  const [issueLookupBusy, setIssueLookupBusy] = useState(false);
  const [models, setModels] = useState<GeminiModelInfo[]>([]);
  const [modelsLoading, setModelsLoading] = useState(false);
  const [logEntries, setLogEntries] = useState<LogEntry[]>([]);
  const [logLevelFilter, setLogLevelFilter] = useState<LogLevelFilter>('all');
  const [logsPaused, setLogsPaused] = useState(false);
  const [geminiActivity, setGeminiActivity] = useState<GeminiActivity | null>(null);
  const [geminiQueue, setGeminiQueue] = useState<GeminiQueue | null>(null);
  const [groupSummaries, setGroupSummaries] = useState<ReadonlyMap<string, GroupSummary>>(new Map());

  const ledger = useRef(new SettingsLedger()).current;
  // The "logs://entry" handler is subscribed once and reads the flag here.
  const logsPausedMirror = useRef(logsPaused);
  logsPausedMirror.current = logsPaused;
  const selectedIssueIdMirror = useRef(selectedIssueId);
  selectedIssueIdMirror.current = selectedIssueId;

  const showToast = useCallback((text: string) => setToastText(text), []);

  /** Shows a record answered by a numbered call, unless a newer one is shown already. */
  const acceptSettings = useCallback(
    (seq: number, record: AppSettings) => {
      if (ledger.answered(seq, record)) setSettings(record);
    },
    [ledger],
  );

  const rereadSettings = useCallback(() => {
    const seq = ledger.begin();
    shell.getSettings().then((record) => acceptSettings(seq, record), ignore);
  }, [ledger, acceptSettings]);

  const reloadGroupSummaries = useCallback(async () => {
    try {
      const list = await shell.groupSummaries();
      const map = new Map<string, GroupSummary>();
      for (const entry of list) map.set(asciiLower(entry.group_key), entry);
      setGroupSummaries(map);
    } catch {
      // The map stays as it was.
    }
  }, []);

  const fullRefresh = useCallback(async () => {
    const seq = ledger.begin();
    try {
      const [nextSummary, nextIssues, nextSettings] = await Promise.all([
        shell.getHealthSummary(),
        shell.listIssues(),
        shell.getSettings(),
      ]);
      setSummary(nextSummary);
      setIssues(nextIssues);
      acceptSettings(seq, nextSettings);
    } catch (error) {
      console.error('Failed to refresh Quorvex data', error);
      showToast('Could not refresh health data');
    }
    try {
      setGeminiActivity(await shell.geminiActivity());
    } catch {
      // Keeps the last activity.
    }
    void reloadGroupSummaries();
  }, [ledger, acceptSettings, showToast, reloadGroupSummaries]);

  const fullRefreshMirror = useRef(fullRefresh);
  fullRefreshMirror.current = fullRefresh;

  const checkNow = useCallback(async () => {
    setScanning(true);
    try {
      setSummary(await shell.runScanNow());
      setIssues(await shell.listIssues());
      showToast('Check complete');
    } catch (error) {
      console.error('Check failed', error);
      showToast('Check failed');
    } finally {
      setScanning(false);
    }
  }, [showToast]);

  const copyExportForIt = useCallback(async () => {
    try {
      const text = JSON.stringify(await shell.exportForIt(), null, 2);
      await writeClipboard(text);
      showToast('Copied details for IT');
    } catch (error) {
      console.error('Could not copy export', error);
      showToast('Could not copy export');
    }
  }, [showToast]);

  const applySettingsResult = useCallback(
    async (seq: number, record: AppSettings, text: string) => {
      acceptSettings(seq, record);
      showToast(text);
      await fullRefresh();
    },
    [acceptSettings, showToast, fullRefresh],
  );

  /**
   * A list command that answers the whole record: numbered when sent, then
   * `applySettingsResult` with its toast; on failure the console and the
   * failure toast, and nothing else changes.
   */
  const settingsCommand = useCallback(
    async (
      call: () => Promise<AppSettings>,
      texts: { success: string; failure: string | null },
      beforeApply?: () => void,
    ): Promise<boolean> => {
      const seq = ledger.begin();
      let record: AppSettings;
      try {
        record = await call();
      } catch (error) {
        console.error(texts.failure ?? 'Settings command failed', error);
        if (texts.failure !== null) showToast(texts.failure);
        return false;
      }
      beforeApply?.();
      await applySettingsResult(seq, record, texts.success);
      return true;
    },
    [ledger, showToast, applySettingsResult],
  );

  const saveSettings = useCallback(
    async (change: SettingsChange): Promise<boolean> => {
      const base = ledger.base();
      if (base === null) return false;
      const record = change(base);
      const seq = ledger.beginSave(record);
      try {
        await shell.updateSettings(record);
      } catch (error) {
        ledger.saveFailed(seq);
        console.error('Could not save settings', error);
        showToast('Could not save settings');
        rereadSettings();
        return false;
      }
      if (ledger.saveSucceeded(seq)) setSettings(record);
      showToast('Settings saved');
      return true;
    },
    [ledger, showToast, rereadSettings],
  );

  // ---- start-up and events ------------------------------------------------------

  useEffect(() => {
    void fullRefreshMirror.current();
    shell.getPlatform().then(setPlatform, ignore);
    const stops = [
      shell.listen('health://changed', () => void fullRefreshMirror.current()),
      shell.listen<unknown>('app://navigate', (payload) => {
        if (typeof payload === 'string' && navigationTargets.has(payload)) setView(payload as ViewKey);
      }),
      shell.listen<LogEntry>('logs://entry', (entry) => {
        if (!logsPausedMirror.current) setLogEntries((entries) => appendLogEntry(entries, entry));
      }),
      shell.listen<GeminiActivity>('gemini://activity', (activity) => {
        setGeminiActivity(activity);
        shell.geminiQueue().then(setGeminiQueue, ignore);
        void reloadGroupSummaries();
        if (!activity.running) void fullRefreshMirror.current();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reloadGroupSummaries]);

  // The three issue-view choices outlive the page; written right after start too.
  useEffect(() => writeIssuePreference(localStorageOrUndefined(), storageKeys.groupBy, groupBy), [groupBy]);
  useEffect(() => writeIssuePreference(localStorageOrUndefined(), storageKeys.sortWithin, sortWithin), [sortWithin]);
  useEffect(
    () => writeIssuePreference(localStorageOrUndefined(), storageKeys.collapsed, JSON.stringify(collapsedSections)),
    [collapsedSections],
  );

  useEffect(() => {
    if (toastText === null) return;
    const timer = setTimeout(() => setToastText(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toastText]);

  // ---- view entry and loads -----------------------------------------------------------

  const showLogsNav = settings?.show_logs_nav === true;

  useEffect(() => {
    if (view !== 'timeline') setTimelineHover(null);
    if (view === 'timeline') shell.getTimeline(timelineHours).then(setTimelinePoints, ignore);
    else if (view === 'settings') rereadSettings();
    else if (view === 'logs') {
      if (!showLogsNav) setView('home');
      else shell.getLogs().then(setLogEntries, ignore);
    } else if (view === 'gemini') {
      shell.geminiActivity().then(setGeminiActivity, ignore);
      shell.geminiQueue().then(setGeminiQueue, ignore);
    }
  }, [view, timelineHours, showLogsNav, rereadSettings]);

  const onDetail = view === 'detail';
  useEffect(() => {
    if (!onDetail || selectedIssueId === null) return;
    setIssueLookupReply(null);
    const id = selectedIssueId;
    shell.getIssue(id).then((issue) => {
      if (selectedIssueIdMirror.current === id) setSelectedIssue(issue);
    }, ignore);
  }, [onDetail, selectedIssueId]);

  const onSettings = view === 'settings';
  const settingsLoaded = settings !== null;
  const keyVerified = settings?.gemini_key_verified === true;
  const maskedKey = settings?.gemini_api_key ?? '';
  useEffect(() => {
    if (!onSettings || !settingsLoaded) return;
    setKeyInput(maskedKey);
    setKeyError(null);
  }, [onSettings, settingsLoaded, keyVerified, maskedKey]);

  const noModels = models.length === 0;
  useEffect(() => {
    if (!onSettings || !keyVerified || !noModels) return;
    setModelsLoading(true);
    shell
      .listGeminiModels()
      .then(setModels, (error: unknown) => console.error('Could not load Gemini models', error))
      .finally(() => setModelsLoading(false));
  }, [onSettings, keyVerified, noModels]);

  // ---- derived values -------------------------------------------------------------------

  const favoriteKeys = settings?.favorite_group_keys;
  const serviceGroups = useMemo(
    () => buildServiceGroups(issues, favoriteKeys ?? [], sortWithin),
    [issues, favoriteKeys, sortWithin],
  );
  const buckets = useMemo(
    () => (groupBy === 'service' ? [] : buildBuckets(issues, groupBy, sortWithin)),
    [issues, groupBy, sortWithin],
  );
  const reviewingIssueId =
    geminiActivity?.running === true ? (geminiActivity.current_issue_id ?? null) : null;
  const sortedSummaries = useMemo(
    () =>
      [...groupSummaries.values()].sort((a, b) => {
        const left = a.generated_at ?? '';
        const right = b.generated_at ?? '';
        return left < right ? 1 : left > right ? -1 : 0;
      }),
    [groupSummaries],
  );

  // ---- actions of the views ------------------------------------------------------------------

  const openIssue = useCallback((id: string) => {
    setSelectedIssueId(id);
    setView('detail');
  }, []);

  const markSeen = useCallback(
    async (call: () => Promise<number>) => {
      let count: number;
      try {
        count = await call();
      } catch (error) {
        console.error('Could not mark seen', error);
        showToast('Could not mark seen');
        return;
      }
      showToast(markedSeenText(count));
      await fullRefresh();
    },
    [showToast, fullRefresh],
  );

  const issueActions = useMemo<IssueActions>(
    () => ({
      toggleFavoriteGroup: async (key) => {
        await settingsCommand(() => shell.toggleFavoriteGroup(key), {
          success: 'Favorites updated',
          failure: 'Could not update favorite',
        });
      },
      markGroupSeen: (key) => markSeen(() => shell.markGroupSeen(key)),
      ignoreSection: async (key) => {
        await settingsCommand(
          () => shell.ignoreGroup(key),
          { success: 'Section ignored', failure: 'Could not ignore section' },
          () => setFocusedGroupKey(null),
        );
      },
      excludeFolder: async (group: ServiceGroup) => {
        const folder = groupFolderPath(group);
        if (folder === null) return;
        await settingsCommand(
          () => shell.excludeLogPath(folder),
          { success: 'Folder excluded from scans', failure: 'Could not exclude folder' },
          () => setFocusedGroupKey(null),
        );
      },
      markLogSeen: (path) => markSeen(() => shell.markLogSeen(path)),
      ignoreLog: async (path) => {
        await settingsCommand(() => shell.ignoreLogPath(path), {
          success: 'Log file ignored',
          failure: 'Could not ignore log',
        });
      },
      excludeLog: async (path) => {
        await settingsCommand(() => shell.excludeLogPath(path), {
          success: 'Log file excluded from scans',
          failure: 'Could not exclude log',
        });
      },
    }),
    [settingsCommand, markSeen],
  );

  const askGeminiHealthCheck = useCallback(async () => {
    setSystemEvalBusy(true);
    try {
      setSystemEvalReply(await shell.geminiSystemEval());
      showToast('Gemini evaluation ready');
    } catch (error) {
      console.error('Gemini evaluation failed', error);
      showToast(failureText(error, 'Gemini evaluation failed'));
    } finally {
      setSystemEvalBusy(false);
    }
  }, [showToast]);

  const dismissIssue = useCallback(
    async (id: string) => {
      try {
        await shell.acknowledgeIssue(id);
      } catch (error) {
        console.error('Could not dismiss issue', error);
        showToast('Could not dismiss issue');
        return;
      }
      showToast('Issue dismissed');
      setView('issues');
      await fullRefresh();
    },
    [showToast, fullRefresh],
  );

  const askGeminiAboutIssue = useCallback(
    async (id: string) => {
      setIssueLookupBusy(true);
      try {
        setIssueLookupReply(await shell.geminiIssueLookup(id));
        showToast('Gemini lookup ready');
      } catch (error) {
        console.error('Gemini lookup failed', error);
        showToast(failureText(error, 'Gemini lookup failed'));
      } finally {
        setIssueLookupBusy(false);
      }
    },
    [showToast],
  );

  const openSystemMonitor = useCallback(async () => {
    try {
      await shell.openSystemMonitor();
    } catch (error) {
      console.error('Could not open the system monitor', error);
      showToast(failureText(error, 'Could not open the system monitor'));
    }
  }, [showToast]);

  const refreshLogs = useCallback(async () => {
    try {
      setLogEntries(await shell.getLogs());
    } catch {
      // The list stays as it was.
    }
  }, []);

  const clearLogs = useCallback(async () => {
    try {
      await shell.clearLogs();
    } catch (error) {
      console.error('Could not clear logs', error);
      showToast('Could not clear logs');
      return;
    }
    setLogEntries([]);
    showToast('Logs cleared');
  }, [showToast]);

  const refreshGemini = useCallback(() => {
    shell.geminiActivity().then(setGeminiActivity, ignore);
    shell.geminiQueue().then(setGeminiQueue, ignore);
    void reloadGroupSummaries();
  }, [reloadGroupSummaries]);

  const toggleDiscovery = useCallback(async () => {
    if (discoveredLocations !== null && !discovering) {
      setDiscoveredLocations(null);
      setDiscoverSelection([]);
      return;
    }
    setDiscovering(true);
    try {
      const found = await shell.discoverLogLocations();
      setDiscoveredLocations(found);
      setDiscoverSelection([]);
      if (found.length === 0) showToast('No common log locations found');
    } catch (error) {
      console.error('Could not discover locations', error);
      showToast('Could not discover locations');
    } finally {
      setDiscovering(false);
    }
  }, [discoveredLocations, discovering, showToast]);

  const toggleDiscoveredPath = useCallback((path: string) => {
    setDiscoverSelection((selection) =>
      selection.includes(path) ? selection.filter((entry) => entry !== path) : [...selection, path],
    );
  }, []);

  const addDiscoveredSelection = useCallback(async () => {
    const picked = discoverSelection;
    await saveSettings((base) => ({ ...base, file_log_paths: mergePathList(base.file_log_paths, picked) }));
    setDiscoveredLocations(null);
    setDiscoverSelection([]);
  }, [discoverSelection, saveSettings]);

  const removeExcludedLocation = useCallback(
    async (path: string) => {
      const done = await settingsCommand(() => shell.unexcludeLogPath(path), {
        success: 'Path removed from excludes',
        failure: null,
      });
      if (done) return;
      await saveSettings((base) => ({
        ...base,
        excluded_log_paths: removePath(base.excluded_log_paths, path),
      }));
    },
    [settingsCommand, saveSettings],
  );

  const unignoreGroup = useCallback(
    async (key: string) => {
      await settingsCommand(() => shell.unignoreGroup(key), { success: 'Section un-ignored', failure: null });
    },
    [settingsCommand],
  );

  const unignoreLogPath = useCallback(
    async (path: string) => {
      await settingsCommand(() => shell.unignoreLogPath(path), { success: 'Log un-ignored', failure: null });
    },
    [settingsCommand],
  );

  const testGeminiKey = useCallback(async () => {
    setKeyTesting(true);
    setKeyError(null);
    const typed = keyInput.trim();
    const apiKey = typed === '' || /^•+$/.test(typed) ? null : typed;
    const seq = ledger.begin();
    try {
      const record = await shell.testGeminiKey(apiKey);
      acceptSettings(seq, record);
      setKeyInput(record.gemini_api_key);
      showToast('Gemini key verified');
    } catch (error) {
      // The shell's own text is shown under the field (never the key itself:
      // the shell's failure texts do not carry it).
      setKeyError(error instanceof Error ? error.message : String(error));
      console.error('Gemini key test failed');
      showToast('Gemini key test failed');
      rereadSettings();
    } finally {
      setKeyTesting(false);
    }
  }, [keyInput, ledger, acceptSettings, showToast, rereadSettings]);

  const removeGeminiKey = useCallback(async () => {
    const seq = ledger.begin();
    try {
      acceptSettings(seq, await shell.clearGeminiKey());
    } catch (error) {
      console.error('Could not remove Gemini key', error);
      showToast('Could not remove Gemini key');
      return;
    }
    setKeyInput('');
    setKeyError(null);
    setSystemEvalReply(null);
    setIssueLookupReply(null);
    showToast('Gemini key removed');
  }, [ledger, acceptSettings, showToast]);

  const refreshModels = useCallback(async () => {
    setModelsLoading(true);
    try {
      setModels(await shell.listGeminiModels());
    } catch (error) {
      console.error('Could not load models', error);
      showToast(failureText(error, 'Could not load models'));
    } finally {
      setModelsLoading(false);
    }
  }, [showToast]);

  // ---- rendering ---------------------------------------------------------------------------

  const navigate = (key: ViewKey) => {
    if (key !== view) setView(key);
  };
  const activeNav: ViewKey = view === 'detail' ? 'issues' : view;
  const leaveForIssues = (action: (path: string) => Promise<void>) => async (path: string) => {
    await action(path);
    setView('issues');
  };

  const renderView = () => {
    switch (view) {
      case 'home':
        if (summary === null) return <section className="panel empty">Starting Quorvex…</section>;
        return (
          <HomeView
            summary={summary}
            geminiVerified={keyVerified}
            scanning={scanning}
            systemEvalReply={systemEvalReply}
            systemEvalBusy={systemEvalBusy}
            onReviewIssues={() => setView('issues')}
            onCheckNow={() => void checkNow()}
            onAskGemini={() => void askGeminiHealthCheck()}
          />
        );
      case 'issues':
        return (
          <IssuesView
            issues={issues}
            favoriteGroupKeys={favoriteKeys ?? []}
            groupBy={groupBy}
            sortWithin={sortWithin}
            serviceGroups={serviceGroups}
            buckets={buckets}
            isCollapsed={(key) => isCollapsed(collapsedSections, key)}
            onToggleCollapsed={(key) => setCollapsedSections((sections) => toggleCollapsed(sections, key))}
            groupSummaries={groupSummaries}
            reviewingIssueId={reviewingIssueId}
            focusedGroupKey={focusedGroupKey}
            onFocusGroup={setFocusedGroupKey}
            onGroupByChange={setGroupBy}
            onSortWithinChange={setSortWithin}
            onOpenIssue={openIssue}
            onRefresh={() => void checkNow()}
            actions={issueActions}
          />
        );
      case 'detail':
        if (selectedIssue === null) return null;
        return (
          <IssueDetailView
            issue={selectedIssue}
            platform={platform}
            systemMonitorLabel={systemMonitorLabel(platform)}
            geminiVerified={keyVerified}
            reviewingIssueId={reviewingIssueId}
            issueLookupReply={issueLookupReply}
            issueLookupBusy={issueLookupBusy}
            onBack={() => setView('issues')}
            onDismiss={dismissIssue}
            onCopyForIt={copyExportForIt}
            onAskGemini={askGeminiAboutIssue}
            onOpenSystemMonitor={openSystemMonitor}
            onIgnoreLog={leaveForIssues(issueActions.ignoreLog)}
            onExcludeLog={leaveForIssues(issueActions.excludeLog)}
          />
        );
      case 'timeline':
        return (
          <TimelineView
            points={timelinePoints}
            hours={timelineHours}
            hover={timelineHover}
            onHoursChange={(hours) => {
              setTimelineHours(hours);
              setTimelineHover(null);
            }}
            onHoverChange={setTimelineHover}
          />
        );
      case 'logs':
        if (!showLogsNav) return null;
        return (
          <LogsView
            entries={logEntries}
            levelFilter={logLevelFilter}
            paused={logsPaused}
            onLevelFilterChange={setLogLevelFilter}
            onPausedChange={setLogsPaused}
            onRefresh={refreshLogs}
            onClear={clearLogs}
          />
        );
      case 'gemini':
        return (
          <GeminiView
            activity={geminiActivity}
            queue={geminiQueue}
            sortedSummaries={sortedSummaries}
            reviewingIssueId={reviewingIssueId}
            onRefresh={refreshGemini}
            onOpenIssue={openIssue}
            onOpenSettings={() => setView('settings')}
          />
        );
      case 'settings':
        if (settings === null) return null;
        return (
          <SettingsView
            settings={settings}
            platform={platform}
            saveSettings={saveSettings}
            pickPaths={pickPaths}
            showToast={showToast}
            latencyUrlInput={latencyUrlInput}
            latencyLabelInput={latencyLabelInput}
            channelInput={channelInput}
            onLatencyUrlInputChange={setLatencyUrlInput}
            onLatencyLabelInputChange={setLatencyLabelInput}
            onChannelInputChange={setChannelInput}
            discoveredLocations={discoveredLocations}
            discovering={discovering}
            discoverSelection={discoverSelection}
            toggleDiscovery={toggleDiscovery}
            toggleDiscoveredPath={toggleDiscoveredPath}
            addDiscoveredSelection={addDiscoveredSelection}
            removeExcludedLocation={removeExcludedLocation}
            unignoreGroup={unignoreGroup}
            unignoreLogPath={unignoreLogPath}
            onCheckNow={() => void checkNow()}
            onExportForIt={copyExportForIt}
            gemini={{
              keyInput,
              onKeyInputChange: (text) => {
                setKeyInput(text);
                setKeyError(null);
              },
              keyTesting,
              keyError,
              models,
              modelsLoading,
              callsLeftToday: callsLeftToday(settings),
              onTestKey: testGeminiKey,
              onRemoveKey: removeGeminiKey,
              onRefreshModels: refreshModels,
            }}
          />
        );
    }
  };

  return (
    <div className={`app ${ambientClass(summary?.score)}`}>
      <nav className="nav">
        <div className="brand">
          <img className="brand-mark" src="/brand-mark.png" alt="" width={36} height={36} />
          <div>
            <h1>Quorvex</h1>
            <p>Device health, locally</p>
          </div>
        </div>
        <div className="nav-links">
          {navItems
            .filter((item) => item.key !== 'logs' || showLogsNav)
            .map((item) => (
              <button
                key={item.key}
                type="button"
                className={item.key === activeNav ? 'active' : undefined}
                aria-current={item.key === activeNav ? 'page' : undefined}
                onClick={() => navigate(item.key)}
              >
                {item.label}
              </button>
            ))}
        </div>
      </nav>
      <main className="main">{renderView()}</main>
      {toastText !== null && (
        <div className="toast" role="status">
          {toastText}
        </div>
      )}
    </div>
  );
}

async function writeClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText !== undefined) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  if (!copied) throw new Error('copy command refused');
}

const logFileFilters = [{ name: 'Log files', extensions: ['log', 'txt', 'out'] }];

/** The file dialog, or a text prompt in demo mode; the paths picked, none when cancelled. */
async function pickPaths(directory: boolean, title: string): Promise<string[]> {
  if (shell.isDemoMode()) {
    const answer = window.prompt(directory ? 'Enter a folder path' : 'Enter a log file path')?.trim() ?? '';
    return answer === '' ? [] : [answer];
  }
  const picked = await shell.openDialog({
    directory,
    multiple: true,
    title,
    ...(directory ? {} : { filters: logFileFilters }),
  });
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}
