// When the page loads what: the view-entry step, the issue page's load and
// the settings view's key field and model list, each run again exactly when
// the values it depends on change (values, never whole records).
import { useEffect } from 'react';
import type { AppActions } from './actions';
import type { AppState } from './state';

export function useViewLoads(state: AppState, actions: AppActions) {
  const { view, timelineHours, selectedIssueId, settings } = state;
  const showLogsNav = settings?.show_logs_nav === true;
  useEffect(() => actions.enterView(), [actions, view, timelineHours, showLogsNav]);

  const onDetail = view === 'detail';
  useEffect(() => actions.loadSelectedIssue(), [actions, onDetail, selectedIssueId]);

  const onSettings = view === 'settings';
  const settingsLoaded = settings !== null;
  const keyVerified = settings?.gemini_key_verified === true;
  const maskedKey = settings?.gemini_api_key ?? '';
  useEffect(() => actions.syncKeyField(), [actions, onSettings, settingsLoaded, keyVerified, maskedKey]);

  const noModels = state.models.length === 0;
  useEffect(() => actions.loadModels(), [actions, onSettings, keyVerified, noModels]);
}
