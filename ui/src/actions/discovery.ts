// The settings view's discovery panel: the log locations found on this
// machine and the ones the user ticks to watch.
import * as shell from '../bridge';
import { mergePathList } from '../settingsEdits';
import type { ActionContext } from './context';
import { saveSettings } from './saveSettings';
import { showToast } from './toast';

const closedPanel = { discoveredLocations: null, discoverSelection: [] };

/** Closes the open panel, or runs a discovery and opens it. */
export async function toggleDiscovery(ctx: ActionContext) {
  const { discoveredLocations, discovering } = ctx.state();
  if (discoveredLocations !== null && !discovering) {
    ctx.dispatch(closedPanel);
    return;
  }
  ctx.dispatch({ discovering: true });
  try {
    const found = await shell.discoverLogLocations();
    ctx.dispatch({ discoveredLocations: found, discoverSelection: [] });
    if (found.length === 0) showToast(ctx, 'No common log locations found');
  } catch (error) {
    console.error('Could not discover locations', error);
    showToast(ctx, 'Could not discover locations');
  } finally {
    ctx.dispatch({ discovering: false });
  }
}

export function toggleDiscoveredPath(ctx: ActionContext, path: string) {
  ctx.dispatch(({ discoverSelection }) => ({
    discoverSelection: discoverSelection.includes(path)
      ? discoverSelection.filter((entry) => entry !== path)
      : [...discoverSelection, path],
  }));
}

/** Watches the ticked paths and closes the panel. */
export async function addDiscoveredSelection(ctx: ActionContext) {
  const picked = ctx.state().discoverSelection;
  await saveSettings(ctx, (base) => ({ ...base, file_log_paths: mergePathList(base.file_log_paths, picked) }));
  ctx.dispatch(closedPanel);
}
