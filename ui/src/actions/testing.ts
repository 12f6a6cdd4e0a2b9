// The actions' test bench: the real command wrappers over a scripted bridge,
// and a context that runs every change through the page's reducer.
import { vi } from 'vitest';
import type { ShellBridge } from '../bridge';
import { SettingsLedger } from '../settingsLedger';
import { appReducer, initialState, type AppState } from '../state';
import { sampleSettings, sampleSummary } from '../demo';
import type { GeminiReply } from '../types';
import type { ActionContext } from './context';

/** One command's answer: a value, a plain-string failure, or a function of the arguments. */
export type Answer = { ok: unknown } | { fail: string } | ((args: Record<string, unknown>) => Promise<unknown>);

export interface Bench {
  ctx: ActionContext;
  state: () => AppState;
  /** The commands invoked, in order, with their arguments. */
  calls: Array<[string, Record<string, unknown>]>;
  commands: () => string[];
  /** What the actions wrote to the console as errors (their first argument). */
  errors: () => unknown[];
}

/** The answers a full refresh needs (without Gemini activity, which it may miss). */
export const refreshAnswers: Record<string, Answer> = {
  get_health_summary: { ok: sampleSummary() },
  list_issues: { ok: [] },
  get_settings: { ok: sampleSettings() },
  gemini_activity: { fail: 'idle' },
  group_summaries: { ok: [] },
};

export const startState = initialState({ groupBy: 'service', sortWithin: 'newest', collapsedSections: {} });

/** A bench with the bridge present, or in demo mode when `answers` is null. */
export function bench(answers: Record<string, Answer> | null, start: Partial<AppState> = {}): Bench {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const holder = globalThis as { window?: unknown };
  if (answers === null) {
    delete holder.window;
  } else {
    const bridge: ShellBridge = {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        if (answer === undefined) return Promise.reject(`no answer scripted for ${cmd}`);
        if (typeof answer === 'function') return answer(args);
        return 'ok' in answer ? Promise.resolve(answer.ok) : Promise.reject(answer.fail);
      },
      transformCallback: () => 0,
      unregisterCallback: () => {},
    };
    holder.window = { __QUORVEX_BRIDGE__: bridge };
  }
  const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  let state: AppState = { ...startState, ...start };
  const ctx: ActionContext = {
    state: () => state,
    dispatch: (change) => {
      state = appReducer(state, change);
    },
    ledger: new SettingsLedger(),
  };
  return {
    ctx,
    state: () => state,
    calls,
    commands: () => calls.map(([cmd]) => cmd),
    errors: () => consoleError.mock.calls.map((call) => call[0]),
  };
}

/** A Gemini answer as the shell gives it. */
export function geminiReply(text: string): GeminiReply {
  return {
    text,
    usage: {
      prompt_tokens: 900,
      output_tokens: 120,
      total_tokens: 1020,
      input_rate_per_m: null,
      output_rate_per_m: null,
      estimated_cost_usd: null,
      model: 'gemini-3.5-flash',
    },
  };
}

/** Lets every answer already given reach its action. */
export const settle = () => new Promise((done) => setTimeout(done, 0));

/** A promise the test settles by hand, for what an action shows while it waits. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
