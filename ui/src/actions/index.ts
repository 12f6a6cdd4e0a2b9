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
import {
  excludeFolder,
  excludeLog,
  ignoreLog,
  ignoreSection,
  markGroupSeen,
  markLogSeen,
  toggleFavoriteGroup,
} from './issueActions';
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
import {
  backToIssues,
  followNavigation,
  navigate,
  openIssue,
  showIssues,
  showSettings,
  showViewFailure,
} from './navigation';
import { pickPaths } from './pickPaths';
import { saveSettings } from './saveSettings';
import { setChannelInput, setLatencyLabelInput, setLatencyUrlInput } from './settingsInputs';
import { removeExcludedLocation, unignoreGroup, unignoreLogPath } from './settingsLists';
import { setTimelineHours, setTimelineHover } from './timeline';
import { clearToast, showToast } from './toast';

type Action = (ctx: ActionContext, ...args: never[]) => unknown;

type Bound<G> = {
  [K in keyof G]: G[K] extends (ctx: ActionContext, ...args: infer A) => infer R ? (...args: A) => R : never;
};

function bindAll<G extends Record<string, Action>>(ctx: ActionContext, group: G): Bound<G> {
  const bound: Record<string, unknown> = {};
  for (const [name, action] of Object.entries(group)) {
    bound[name] = (...args: never[]) => action(ctx, ...args);
  }
  return bound as Bound<G>;
}

export function bindActions(ctx: ActionContext) {
  return {
    ...bindAll(ctx, { startUp, fullRefresh, followNavigation, appendLiveEntry, geminiActivityArrived }),
    ...bindAll(ctx, { enterView, loadSelectedIssue, syncKeyField, loadModels }),
    ...bindAll(ctx, {
      navigate,
      showIssues,
      backToIssues,
      showSettings,
      showViewFailure,
      openIssue,
      checkNow,
      copyExportForIt,
      applySettingsResult,
    }),
    ...bindAll(ctx, { showToast, clearToast, askGeminiHealthCheck }),
    issueList: bindAll(ctx, {
      toggleFavoriteGroup,
      markGroupSeen,
      ignoreSection,
      excludeFolder,
      markLogSeen,
      ignoreLog,
      excludeLog,
    }),
    arrangement: bindAll(ctx, { setGroupBy, setSortWithin, toggleSection, focusGroup }),
    issuePage: bindAll(ctx, {
      dismissIssue,
      askGeminiAboutIssue,
      openSystemMonitor,
      ignoreLogAndLeave,
      excludeLogAndLeave,
    }),
    timeline: bindAll(ctx, { setTimelineHours, setTimelineHover }),
    logs: bindAll(ctx, { setLogLevelFilter, setLogsPaused, refreshLogs, clearLogs }),
    geminiQueue: bindAll(ctx, { refreshGemini }),
    settings: {
      pickPaths,
      ...bindAll(ctx, { saveSettings, showToast, setLatencyUrlInput, setLatencyLabelInput, setChannelInput }),
      ...bindAll(ctx, { toggleDiscovery, toggleDiscoveredPath, addDiscoveredSelection }),
      ...bindAll(ctx, { removeExcludedLocation, unignoreGroup, unignoreLogPath, checkNow, copyExportForIt }),
    },
    geminiKey: bindAll(ctx, { editKeyInput, testGeminiKey, removeGeminiKey, refreshModels }),
  };
}

export type AppActions = ReturnType<typeof bindActions>;
