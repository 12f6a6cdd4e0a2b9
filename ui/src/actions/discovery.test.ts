import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleLocations, sampleSettings } from '../demo';
import { addDiscoveredSelection, toggleDiscoveredPath, toggleDiscovery } from './discovery';
import { acceptSettings } from './settingsRecord';
import { bench, deferred } from './testing';

afterEach(() => vi.restoreAllMocks());

describe('the discovery panel', () => {
  it('opens with what was found, busy while it looks, nothing ticked', async () => {
    const found = sampleLocations();
    const answer = deferred<unknown>();
    const { ctx, state } = bench({ discover_log_locations: () => answer.promise }, { discoverSelection: ['/old'] });
    const looking = toggleDiscovery(ctx);
    expect(state().discovering).toBe(true);
    answer.resolve(found);
    await looking;
    expect(state()).toMatchObject({ discovering: false, discoveredLocations: found, discoverSelection: [] });
    expect(state().toastText).toBeNull();
  });

  it.each([
    [{ ok: [] }, [], 'No common log locations found'],
    [{ fail: 'denied' }, null, 'Could not discover locations'],
  ])('a discovery answering %j leaves the panel %j and toasts', async (answer, shown, toast) => {
    const { ctx, state } = bench({ discover_log_locations: answer });
    await toggleDiscovery(ctx);
    expect(state()).toMatchObject({ discovering: false, discoveredLocations: shown, toastText: toast });
  });

  it('an open panel closes without a call', async () => {
    const { ctx, state, commands } = bench({}, { discoveredLocations: sampleLocations(), discoverSelection: ['/a'] });
    await toggleDiscovery(ctx);
    expect(commands()).toEqual([]);
    expect(state()).toMatchObject({ discoveredLocations: null, discoverSelection: [] });
  });

  it('ticks in ticking order, and adds the ticked paths to the watched ones', async () => {
    const { ctx, state, calls } = bench({ update_settings: { ok: null } }, { discoveredLocations: sampleLocations() });
    acceptSettings(ctx, ctx.ledger.begin(), { ...sampleSettings(), file_log_paths: ['/var/log'] });
    for (const path of ['/b', '/a', '/b', '/c']) toggleDiscoveredPath(ctx, path);
    expect(state().discoverSelection).toEqual(['/a', '/c']);
    await addDiscoveredSelection(ctx);
    expect(calls[0]?.[1]).toMatchObject({ settings: { file_log_paths: ['/var/log', '/a', '/c'] } });
    expect(state()).toMatchObject({ discoveredLocations: null, discoverSelection: [], toastText: 'Settings saved' });
  });
});
