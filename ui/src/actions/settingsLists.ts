// Removing entries from the settings view's lists through the store's own
// commands, which answer the whole saved record.
import * as shell from '../bridge';
import { removePath } from '../settingsEdits';
import { settingsCommand } from './applySettingsResult';
import type { ActionContext } from './context';
import { saveSettings } from './saveSettings';

/** unexclude_log_path, falling back to a local edit and save when it fails. */
export async function removeExcludedLocation(ctx: ActionContext, path: string) {
  const done = await settingsCommand(ctx, () => shell.unexcludeLogPath(path), {
    success: 'Path removed from excludes',
    failure: null,
  });
  if (done) return;
  await saveSettings(ctx, (base) => ({ ...base, excluded_log_paths: removePath(base.excluded_log_paths, path) }));
}

export async function unignoreGroup(ctx: ActionContext, key: string) {
  await settingsCommand(ctx, () => shell.unignoreGroup(key), { success: 'Section un-ignored', failure: null });
}

export async function unignoreLogPath(ctx: ActionContext, path: string) {
  await settingsCommand(ctx, () => shell.unignoreLogPath(path), { success: 'Log un-ignored', failure: null });
}
