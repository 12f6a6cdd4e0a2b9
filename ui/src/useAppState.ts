// The state hook: the page's state with every action bound to it once. It
// sits above both the state and the actions, neither of which imports it or
// any component.
import { useEffect, useReducer, useRef, useState } from 'react';
import { bindActions, type AppActions } from './actions';
import { readIssuePreferences, storageKeys, writeIssuePreference } from './grouping';
import { SettingsLedger } from './settingsLedger';
import { appReducer, initialState, type AppState } from './state';

function localStorageOrUndefined(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

function startingState(): AppState {
  return initialState(readIssuePreferences(localStorageOrUndefined()));
}

/**
 * The state and the actions bound to it. Actions read the state as last
 * rendered, so a handler subscribed once still sees current values. The
 * three issue-view choices outlive the page; they are written right after
 * start too.
 */
export function useAppState(): { state: AppState; actions: AppActions } {
  const [state, dispatch] = useReducer(appReducer, undefined, startingState);
  const rendered = useRef(state);
  rendered.current = state;
  const [actions] = useState(() =>
    bindActions({ state: () => rendered.current, dispatch, ledger: new SettingsLedger() }),
  );
  const { groupBy, sortWithin, collapsedSections } = state;
  useEffect(() => writeIssuePreference(localStorageOrUndefined(), storageKeys.groupBy, groupBy), [groupBy]);
  useEffect(() => writeIssuePreference(localStorageOrUndefined(), storageKeys.sortWithin, sortWithin), [sortWithin]);
  useEffect(
    () => writeIssuePreference(localStorageOrUndefined(), storageKeys.collapsed, JSON.stringify(collapsedSections)),
    [collapsedSections],
  );
  return { state, actions };
}
