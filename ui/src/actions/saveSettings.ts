import * as shell from '../bridge';
import type { SettingsChange } from '../types';
import type { ActionContext } from './context';
import { rereadSettings } from './settingsRecord';
import { showToast } from './toast';

/** Applies the change to the newest record the page knows and saves it; true when saved. */
export async function saveSettings(ctx: ActionContext, change: SettingsChange): Promise<boolean> {
  const { ledger } = ctx;
  const base = ledger.base();
  if (base === null) return false;
  const record = change(base);
  const seq = ledger.beginSave(record);
  try {
    await shell.updateSettings(record);
  } catch (error) {
    ledger.saveFailed(seq);
    console.error('Could not save settings', error);
    showToast(ctx, 'Could not save settings');
    rereadSettings(ctx);
    return false;
  }
  if (ledger.saveSucceeded(seq)) ctx.dispatch({ settings: record });
  showToast(ctx, 'Settings saved');
  return true;
}
