// The page's root: the state, the shell's four events, the routing between
// the views and the frame (sidebar, one view, toast). What each action does
// lives in actions/; views only render what they are given and call back.
import { useEffect, type ReactNode } from 'react';
import type { AppActions } from './actions';
import { listen } from './bridge';
import { Sidebar } from './components/Sidebar';
import { Toast } from './components/Toast';
import { ViewBoundary } from './components/ViewBoundary';
import { STARTING_TEXT } from './components/ViewParts';
import { ambientClass, callsLeftToday } from './frame';
import { reviewingIssueId, type AppState } from './state';
import type { GeminiActivity, LogEntry, ViewKey } from './types';
import { useKeptFocus } from './keptFocus';
import { useAppState } from './useAppState';
import { useViewLoads } from './viewLoads';
import { useViewPlace } from './viewPlace';
import { useViewSlots } from './viewSlots';
import { GeminiView } from './views/GeminiView';
import { HomeView } from './views/HomeView';
import { IssueDetailView } from './views/IssueDetailView';
import { IssuesView } from './views/IssuesView';
import { LogsView } from './views/LogsView';
import { SettingsView } from './views/SettingsView';
import { TimelineView } from './views/TimelineView';

const noKeys: readonly string[] = [];

export function App() {
  const { state, actions } = useAppState();

  useEffect(() => {
    actions.startUp();
    const stops = [
      listen('health://changed', actions.fullRefresh),
      listen<unknown>('app://navigate', actions.followNavigation),
      listen<LogEntry>('logs://entry', actions.appendLiveEntry),
      listen<GeminiActivity>('gemini://activity', actions.geminiActivityArrived),
    ];
    return () => stops.forEach((stop) => stop());
  }, [actions]);

  useViewLoads(state, actions);
  const place = useViewPlace(state.view);
  useKeptFocus(place.mainRef);
  const slots = useViewSlots(state.view);

  return (
    <div className={`app ${ambientClass(state.summary?.score)}`}>
      <Sidebar view={state.view} showLogsNav={state.settings?.show_logs_nav === true} onNavigate={actions.navigate} />
      <main className="main" ref={place.mainRef}>
        {/* Keyed by the entry: the next view change tries a failed view again. One list of siblings, so that a list
            left stays where it was drawn. */}
        {[slots.shown, ...slots.leaving].map((key) => (
          <ViewBoundary key={key} onFailure={actions.showViewFailure}>
            {key === slots.shown
              ? routes[state.view](state, actions, place.comeBackTo)
              : routes.issues(state, actions, place.comeBackTo, () => slots.left(key))}
          </ViewBoundary>
        ))}
      </main>
      <Toast text={state.toastText} onExpire={actions.clearToast} />
    </div>
  );
}

/**
 * `comeBackTo`: the rows the issue list comes back to after the issue page
 * (viewPlace.ts). `onLeft`: set for an issue list the user has left, out of
 * sight while it takes its rows down (viewSlots.ts).
 */
type Route = (state: AppState, actions: AppActions, comeBackTo: readonly string[], onLeft?: () => void) => ReactNode;

const geminiVerified = (state: AppState) => state.settings?.gemini_key_verified === true;

const routes: Record<ViewKey, Route> = {
  home: (state, actions) =>
    state.summary === null ? (
      <section className="panel empty">{STARTING_TEXT}</section>
    ) : (
      <HomeView
        summary={state.summary}
        geminiVerified={geminiVerified(state)}
        scanning={state.scanning}
        systemEvalReply={state.systemEvalReply}
        systemEvalBusy={state.systemEvalBusy}
        onReviewIssues={actions.showIssues}
        onCheckNow={actions.checkNow}
        onAskGemini={actions.askGeminiHealthCheck}
      />
    ),
  issues: (state, actions, comeBackTo, onLeft) => (
    <IssuesView
      listed={state.issuesListed}
      issues={state.issues}
      favoriteGroupKeys={state.settings?.favorite_group_keys ?? noKeys}
      groupBy={state.groupBy}
      sortWithin={state.sortWithin}
      collapsedSections={state.collapsedSections}
      onToggleCollapsed={actions.arrangement.toggleSection}
      groupSummaries={state.groupSummaries}
      reviewingIssueId={reviewingIssueId(state)}
      focusedGroupKey={state.focusedGroupKey}
      onFocusGroup={actions.arrangement.focusGroup}
      onGroupByChange={actions.arrangement.setGroupBy}
      onSortWithinChange={actions.arrangement.setSortWithin}
      onOpenIssue={actions.openIssue}
      returnRowIds={comeBackTo}
      onRefresh={actions.checkNow}
      actions={actions.issueList}
      onLeft={onLeft}
    />
  ),
  detail: (state, actions) =>
    state.selectedIssue !== null && (
      <IssueDetailView
        issue={state.selectedIssue}
        platform={state.platform}
        geminiVerified={geminiVerified(state)}
        reviewingIssueId={reviewingIssueId(state)}
        issueLookupReply={state.issueLookupReply}
        issueLookupBusy={state.issueLookupBusy}
        onBack={actions.backToIssues}
        onDismiss={actions.issuePage.dismissIssue}
        onCopyForIt={actions.copyExportForIt}
        onAskGemini={actions.issuePage.askGeminiAboutIssue}
        onOpenSystemMonitor={actions.issuePage.openSystemMonitor}
        onIgnoreLog={actions.issuePage.ignoreLogAndLeave}
        onExcludeLog={actions.issuePage.excludeLogAndLeave}
      />
    ),
  timeline: (state, actions) => (
    <TimelineView
      points={state.timelinePoints}
      listed={state.timelineListed}
      hours={state.timelineHours}
      hover={state.timelineHover}
      onHoursChange={actions.timeline.setTimelineHours}
      onHoverChange={actions.timeline.setTimelineHover}
    />
  ),
  // The logs guard sends the page home once the view-entry step has run.
  logs: (state, actions) =>
    state.settings?.show_logs_nav === true && (
      <LogsView
        entries={state.logEntries}
        listed={state.logsListed}
        levelFilter={state.logLevelFilter}
        paused={state.logsPaused}
        onLevelFilterChange={actions.logs.setLogLevelFilter}
        onPausedChange={actions.logs.setLogsPaused}
        onRefresh={actions.logs.refreshLogs}
        onClear={actions.logs.clearLogs}
      />
    ),
  gemini: (state, actions) => (
    <GeminiView
      activity={state.geminiActivity}
      queue={state.geminiQueue}
      groupSummaries={state.groupSummaries}
      reviewingIssueId={reviewingIssueId(state)}
      onRefresh={actions.geminiQueue.refreshGemini}
      onOpenIssue={actions.openIssue}
      onOpenSettings={actions.showSettings}
    />
  ),
  settings: (state, actions) =>
    state.settings !== null && (
      <SettingsView
        settings={state.settings}
        platform={state.platform}
        latencyUrlInput={state.latencyUrlInput}
        latencyLabelInput={state.latencyLabelInput}
        channelInput={state.channelInput}
        discovery={{
          discoveredLocations: state.discoveredLocations,
          discovering: state.discovering,
          discoverSelection: state.discoverSelection,
        }}
        actions={actions.settings}
        gemini={{
          keyInput: state.keyInput,
          onKeyInputChange: actions.geminiKey.editKeyInput,
          keyTesting: state.keyTesting,
          keyError: state.keyError,
          models: state.models,
          modelsLoading: state.modelsLoading,
          callsLeftToday: callsLeftToday(state.settings),
          onTestKey: actions.geminiKey.testGeminiKey,
          onRemoveKey: actions.geminiKey.removeGeminiKey,
          onRefreshModels: actions.geminiKey.refreshModels,
        }}
      />
    ),
};
