// Every action of the page, bound once to the page's state. The groups are
// the action sets the views and cards receive, created once so that their
// identities never change.
import { applySettingsResult } from './applySettingsResult';
import { askGeminiHealthCheck } from './askGeminiHealthCheck';
import { checkNow } from './checkNow';
import type { ActionContext } from './context';
import { copyExportForIt } from './copyExportForIt';
import { addDiscoveredSelection, toggleDiscoveredPath, toggleDiscovery } from './discovery';
import { enterView } from './enterView';
import { fullRefresh, startUp } from './fullRefresh';
import { editKeyInput, removeGeminiKey, syncKeyField, testGeminiKey } from './geminiKey';
import { loadModels, refreshModels } from './geminiModels';
import { geminiActivityArrived, refreshGemini } from './geminiQueue';
import { excludeFolder, excludeLog, ignoreLog, ignoreSection, markGroupSeen, markLogSeen, toggleFavoriteGroup } from './issueActions';
import { focusGroup, setGroupBy, setSortWithin, toggleSection } from './issueArrangement';
import {
  askGeminiAboutIssue,
  dismissIssue,
  excludeLogAndLeave,
  ignoreLogAndLeave,
  loadSelectedIssue,
  openSystemMonitor,
} from './issuePage';
import { appendLiveEntry, clearLogs, refreshLogs, setLogLevelFilter, setLogsPaused } from './logs';
import { followNavigation, navigate, openIssue, showIssues, showSettings } from './navigation';
import { pickPaths } from './pickPaths';
import { saveSettings } from './saveSettings';
import { setChannelInput, setLatencyLabelInput, setLatencyUrlInput } from './settingsInputs';
import { removeExcludedLocation, unignoreGroup, unignoreLogPath } from './settingsLists';
import { setTimelineHours, setTimelineHover } from './timeline';
import { clearToast, showToast } from './toast';

export function bindActions(ctx: ActionContext) {
  const bind =
    <A extends unknown[], R>(action: (ctx: ActionContext, ...args: A) => R) =>
    (...args: A): R =>
      action(ctx, ...args);
  return {
    startUp: bind(startUp),
    fullRefresh: bind(fullRefresh),
    followNavigation: bind(followNavigation),
    appendLiveEntry: bind(appendLiveEntry),
    geminiActivityArrived: bind(geminiActivityArrived),
    enterView: bind(enterView),
    loadSelectedIssue: bind(loadSelectedIssue),
    syncKeyField: bind(syncKeyField),
    loadModels: bind(loadModels),
    navigate: bind(navigate),
    showIssues: bind(showIssues),
    showSettings: bind(showSettings),
    openIssue: bind(openIssue),
    checkNow: bind(checkNow),
    copyExportForIt: bind(copyExportForIt),
    applySettingsResult: bind(applySettingsResult),
    showToast: bind(showToast),
    clearToast: bind(clearToast),
    askGeminiHealthCheck: bind(askGeminiHealthCheck),
    issueList: {
      toggleFavoriteGroup: bind(toggleFavoriteGroup),
      markGroupSeen: bind(markGroupSeen),
      ignoreSection: bind(ignoreSection),
      excludeFolder: bind(excludeFolder),
      markLogSeen: bind(markLogSeen),
      ignoreLog: bind(ignoreLog),
      excludeLog: bind(excludeLog),
    },
    arrangement: {
      setGroupBy: bind(setGroupBy),
      setSortWithin: bind(setSortWithin),
      toggleSection: bind(toggleSection),
      focusGroup: bind(focusGroup),
    },
    issuePage: {
      dismissIssue: bind(dismissIssue),
      askGeminiAboutIssue: bind(askGeminiAboutIssue),
      openSystemMonitor: bind(openSystemMonitor),
      ignoreLogAndLeave: bind(ignoreLogAndLeave),
      excludeLogAndLeave: bind(excludeLogAndLeave),
    },
    timeline: {
      setTimelineHours: bind(setTimelineHours),
      setTimelineHover: bind(setTimelineHover),
    },
    logs: {
      setLogLevelFilter: bind(setLogLevelFilter),
      setLogsPaused: bind(setLogsPaused),
      refreshLogs: bind(refreshLogs),
      clearLogs: bind(clearLogs),
    },
    geminiQueue: {
      refreshGemini: bind(refreshGemini),
    },
    settings: {
      saveSettings: bind(saveSettings),
      pickPaths,
      showToast: bind(showToast),
      setLatencyUrlInput: bind(setLatencyUrlInput),
      setLatencyLabelInput: bind(setLatencyLabelInput),
      setChannelInput: bind(setChannelInput),
      toggleDiscovery: bind(toggleDiscovery),
      toggleDiscoveredPath: bind(toggleDiscoveredPath),
      addDiscoveredSelection: bind(addDiscoveredSelection),
      removeExcludedLocation: bind(removeExcludedLocation),
      unignoreGroup: bind(unignoreGroup),
      unignoreLogPath: bind(unignoreLogPath),
      checkNow: bind(checkNow),
      copyExportForIt: bind(copyExportForIt),
    },
    geminiKey: {
      editKeyInput: bind(editKeyInput),
      testGeminiKey: bind(testGeminiKey),
      removeGeminiKey: bind(removeGeminiKey),
      refreshModels: bind(refreshModels),
    },
  };
}

export type AppActions = ReturnType<typeof bindActions>;
