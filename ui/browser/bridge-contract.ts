// The page bridge's contract, as one suite that runs against any page that
// has `window.__QUORVEX_BRIDGE__`: the fake bridge here, the desktop
// program's own bridge in its tests (open a page of the program and pass it
// in). It uses only page.evaluate, which the program's engine supports.
//
// The one event it needs is "logs://entry", which the program emits for the
// log line of get_health_summary; a fake must do the same.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

export interface ContractPage {
  page: Page;
  close(): Promise<void>;
}

/** The settings record's keys, in the order the shell writes them. */
export const settingsKeys = [
  'start_with_windows',
  'notify_critical',
  'notify_warning',
  'retention_days',
  'event_channels',
  'file_log_paths',
  'poll_seconds',
  'latency_targets',
  'excluded_log_paths',
  'ignored_group_keys',
  'ignored_log_paths',
  'favorite_group_keys',
  'gemini_api_key',
  'gemini_key_verified',
  'gemini_model',
  'gemini_auto_triage',
  'gemini_daily_cap',
  'gemini_scan_limit',
  'gemini_retriage_cooldown_hours',
  'gemini_auto_triage_day',
  'gemini_auto_triage_count',
  'gemini_auto_triage_cost_usd',
  'show_logs_nav',
  'self_log_watched_seeded',
];

interface Delivery {
  handler: string;
  event: string;
  idMatches: boolean;
  payloadKeys: string[];
}

/**
 * Runs in the page: registers the named handlers, listens with them, makes
 * the shell emit "logs://entry" and reports which handlers got what.
 * `plan` lists per handler the event it listens to and what to do before
 * the trigger ("keep", "unregister" the callback only, or "unlisten").
 */
async function deliveries(
  page: Page,
  plan: Array<{ name: string; event: string; before: 'keep' | 'unregister' | 'unlisten'; throws?: boolean }>,
): Promise<Delivery[]> {
  return page.evaluate(async (steps) => {
    const bridge = window.__QUORVEX_BRIDGE__!;
    const got: Delivery[] = [];
    let notify = () => {};
    const arrived = new Promise<void>((resolve) => {
      notify = resolve;
    });
    const handlers = await Promise.all(
      steps.map(async (step) => {
        const callbackId = bridge.transformCallback((message) => {
          got.push({
            handler: step.name,
            event: message.event,
            idMatches: message.id === eventId,
            payloadKeys: Object.keys((message.payload ?? {}) as object),
          });
          if (step.event === 'logs://entry' && step.before === 'keep' && step.throws !== true) notify();
          if (step.throws === true) throw new Error(`${step.name} throws on purpose`);
        });
        // The shell emits only once every handler listens (below), so the
        // callback never runs before the id is known.
        const eventId = await bridge.invoke('plugin:event|listen', {
          event: step.event,
          target: { kind: 'Any' },
          handler: callbackId,
        });
        return { step, callbackId, eventId };
      }),
    );
    for (const { step, callbackId, eventId } of handlers) {
      if (step.before === 'unregister') bridge.unregisterCallback(callbackId);
      if (step.before === 'unlisten') await bridge.invoke('plugin:event|unlisten', { event: step.event, eventId });
    }
    await bridge.invoke('get_health_summary', {});
    await Promise.race([arrived, new Promise((resolve) => setTimeout(resolve, 5000))]);
    // Give the other deliveries of the same event a moment to land.
    await new Promise((resolve) => setTimeout(resolve, 200));
    for (const { step, callbackId, eventId } of handlers) {
      if (step.before === 'keep') {
        bridge.unregisterCallback(callbackId);
        await bridge.invoke('plugin:event|unlisten', { event: step.event, eventId });
      }
    }
    return got;
  }, plan);
}

export function bridgeContract(open: () => Promise<ContractPage>) {
  const withPage = (test: (page: Page) => Promise<void>) => async () => {
    const { page, close } = await open();
    try {
      await test(page);
    } finally {
      await close();
    }
  };

  describe('page bridge contract', () => {
    it(
      'resolves with the parsed answer, keys in the shell order',
      withPage(async (page) => {
        const answer = await page.evaluate(async () => {
          const settings = await window.__QUORVEX_BRIDGE__!.invoke('get_settings', {});
          return { type: typeof settings, keys: Object.keys(settings as object) };
        });
        expect(answer).toEqual({ type: 'object', keys: settingsKeys });
      }),
    );

    it(
      'rejects with the failure as a plain string',
      withPage(async (page) => {
        const failures = await page.evaluate(async () => {
          const bridge = window.__QUORVEX_BRIDGE__!;
          const reason = (cmd: string, args: Record<string, unknown>) =>
            bridge.invoke(cmd, args).then(
              () => ({ type: 'resolved', text: '' }),
              (error: unknown) => ({ type: typeof error, text: String(error) }),
            );
          return [await reason('no_such_command', {}), await reason('get_issue', {})];
        });
        expect(failures[0]).toEqual({ type: 'string', text: 'Command no_such_command not found' });
        expect(failures[1]!.type).toBe('string');
        expect(failures[1]!.text).toMatch(/^invalid args `id` for command `get_issue`: /);
      }),
    );

    it(
      'delivers an event to every handler listening for it, with the event id and the parsed payload',
      withPage(async (page) => {
        const got = await deliveries(page, [
          { name: 'first', event: 'logs://entry', before: 'keep', throws: true },
          { name: 'second', event: 'logs://entry', before: 'keep' },
          { name: 'other-event', event: 'health://changed', before: 'keep' },
        ]);
        const second = got.filter((delivery) => delivery.handler === 'second');
        expect(second.length).toBeGreaterThan(0);
        expect(second[0]).toEqual({
          handler: 'second',
          event: 'logs://entry',
          idMatches: true,
          payloadKeys: ['id', 'ts', 'level', 'target', 'message', 'fields'],
        });
        expect(got.some((delivery) => delivery.handler === 'first')).toBe(true);
        expect(got.some((delivery) => delivery.handler === 'other-event' && delivery.event === 'logs://entry')).toBe(
          false,
        );
      }),
    );

    it(
      'skips handlers whose callback is unregistered and listeners that were removed',
      withPage(async (page) => {
        const got = await deliveries(page, [
          { name: 'gone-callback', event: 'logs://entry', before: 'unregister' },
          { name: 'unlistened', event: 'logs://entry', before: 'unlisten' },
          { name: 'kept', event: 'logs://entry', before: 'keep' },
        ]);
        expect(new Set(got.map((delivery) => delivery.handler))).toEqual(new Set(['kept']));
      }),
    );
  });
}
