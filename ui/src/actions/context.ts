// What every action is given: the state as last rendered, the way to change
// it, and the ledger that numbers the calls answering a settings record.
import type { SettingsLedger } from '../settingsLedger';
import type { AppState, StateChange } from '../state';

export interface ActionContext {
  state: () => AppState;
  dispatch: (change: StateChange) => void;
  ledger: SettingsLedger;
}

/** Loads without a failure path: a failed answer leaves the state as it was. */
export const ignore = () => {};
