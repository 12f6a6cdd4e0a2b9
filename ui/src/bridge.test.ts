import { afterEach, describe, expect, it } from 'vitest';
import { deferred } from './actions/testing';
import * as shell from './bridge';
import type { ShellBridge, ShellEvent } from './bridge';

interface Recorded {
  invokes: Array<[string, Record<string, unknown>]>;
  unregistered: number[];
  callbacks: Map<number, (event: ShellEvent<unknown>) => void>;
}

/** A bridge whose listen answer the test releases by hand. */
function installBridge(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>): Recorded {
  const recorded: Recorded = { invokes: [], unregistered: [], callbacks: new Map() };
  let next = 1;
  const bridge: ShellBridge = {
    invoke: (cmd, args) => {
      recorded.invokes.push([cmd, args]);
      return answer(cmd, args);
    },
    transformCallback: (fn) => {
      recorded.callbacks.set(next, fn);
      return next++;
    },
    unregisterCallback: (id) => {
      recorded.unregistered.push(id);
      recorded.callbacks.delete(id);
    },
  };
  (globalThis as { window?: unknown }).window = { __QUORVEX_BRIDGE__: bridge };
  return recorded;
}

const settle = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('listen', () => {
  it.each([
    ['before', true],
    ['after', false],
  ])('stopped %s the listen call answers: one unregister, one unlisten with the answered id', async (_when, early) => {
    const listenAnswer = deferred<unknown>();
    const recorded = installBridge((cmd) =>
      cmd === 'plugin:event|listen' ? listenAnswer.promise : Promise.resolve(null),
    );
    const payloads: unknown[] = [];
    const stop = shell.listen('health://changed', (payload) => payloads.push(payload));
    const [, listenArgs] = recorded.invokes[0]!;
    expect(listenArgs).toEqual({ event: 'health://changed', target: { kind: 'Any' }, handler: 1 });
    if (early) stop();
    listenAnswer.resolve(42);
    await settle();
    recorded.callbacks.get(1)?.({ event: 'health://changed', id: 42, payload: 'late' });
    if (!early) stop();
    stop();
    await settle();
    expect(recorded.unregistered).toEqual([1]);
    expect(recorded.invokes.filter(([cmd]) => cmd === 'plugin:event|unlisten')).toEqual([
      ['plugin:event|unlisten', { event: 'health://changed', eventId: 42 }],
    ]);
    expect(payloads).toEqual(early ? [] : ['late']);
  });

  it('drops a refused listen: the handler is unregistered once and nothing is unlistened', async () => {
    const recorded = installBridge((cmd) =>
      cmd === 'plugin:event|listen' ? Promise.reject('refused') : Promise.resolve(null),
    );
    const stop = shell.listen('logs://entry', () => {});
    await settle();
    stop();
    await settle();
    expect(recorded.unregistered).toEqual([1]);
    expect(recorded.invokes.map(([cmd]) => cmd)).toEqual(['plugin:event|listen']);
  });

  it('subscribes nothing in demo mode', () => {
    expect(() => shell.listen('health://changed', () => {})()).not.toThrow();
  });
});

describe('command wrappers', () => {
  it.each([
    ['listIssues', () => shell.listIssues(), 'list_issues', { includeAcknowledged: false }],
    ['getIssue', () => shell.getIssue('a'), 'get_issue', { id: 'a' }],
    ['markLogSeen', () => shell.markLogSeen('/x'), 'mark_log_seen', { path: '/x' }],
    ['getTimeline', () => shell.getTimeline(168), 'get_timeline', { hours: 168 }],
    ['testGeminiKey', () => shell.testGeminiKey(null), 'test_gemini_key', { apiKey: null }],
    ['getLogs', () => shell.getLogs(), 'get_logs', { limit: 2000, sinceId: null, level: null }],
    ['getHealthSummary', () => shell.getHealthSummary(), 'get_health_summary', {}],
  ])('%s invokes its command with its arguments', async (_name, call, cmd, args) => {
    const recorded = installBridge(() => Promise.resolve('answer'));
    await expect(call()).resolves.toBe('answer');
    expect(recorded.invokes).toEqual([[cmd, args]]);
  });

  it('hands a shell failure back unchanged, as a plain string', async () => {
    installBridge(() => Promise.reject('Issue not found'));
    await expect(shell.geminiIssueLookup('x')).rejects.toBe('Issue not found');
  });

  it.each([
    [() => shell.toggleFavoriteGroup('live'), 'Favorites require the Quorvex app'],
    [() => shell.ignoreGroup('live'), 'Ignore requires the Quorvex app'],
    [() => shell.unignoreLogPath('/x'), 'Unignore requires the Quorvex app'],
    [() => shell.excludeLogPath('/x'), 'Exclude requires the Quorvex app'],
    [() => shell.unexcludeLogPath('/x'), 'Unexclude requires the Quorvex app'],
    [() => shell.geminiSystemEval(), 'Gemini requires the Quorvex app'],
    [() => shell.clearGeminiKey(), 'Gemini requires the Quorvex app'],
  ])('refuses in demo mode with an error object: %s', async (call, text) => {
    const failure = await call().then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
    expect(shell.failureText(failure, 'fixed')).toBe(text);
  });

  it('looks for the bridge at every call', async () => {
    await expect(shell.markGroupSeen('live')).resolves.toBe(0);
    const recorded = installBridge(() => Promise.resolve(3));
    await expect(shell.markGroupSeen('live')).resolves.toBe(3);
    expect(recorded.invokes).toHaveLength(1);
  });

  it('shows its own text for a shell failure, the message for an error object', () => {
    expect(shell.failureText('Gemini rate limit hit', 'Gemini lookup failed')).toBe('Gemini lookup failed');
    expect(shell.failureText(new Error('Gemini requires the Quorvex app'), 'x')).toBe(
      'Gemini requires the Quorvex app',
    );
  });
});
