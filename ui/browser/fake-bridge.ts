// A stand-in for the desktop program's page bridge, injected before the page
// loads. It follows the same contract: invoke answers parsed JSON or rejects
// with a plain string, events go only to callback ids a listen call named
// and that are still registered, and a throwing handler does not stop the
// others. Tests script the answers and read back every call.

/** One scripted answer: a value, a plain-string failure, or an Error object. */
export type FakeAnswer = { ok: unknown } | { fail: string } | { error: string } | { hold: true };

export interface FakeBridgeConfig {
  /** Per command: one answer for every call, or a list used in turn (the last one repeats). */
  answers: Record<string, FakeAnswer | FakeAnswer[]>;
  /** Events to emit right after the named command has answered. */
  emitAfter?: Record<string, { event: string; payload: unknown }>;
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  at: number;
}

export interface FakeBridgeControl {
  calls: FakeCall[];
  script(cmd: string, answer: FakeAnswer | FakeAnswer[]): void;
  emit(event: string, payload: unknown): void;
  /** Settles the oldest held call of a command with the given answer. */
  release(cmd: string, answer: FakeAnswer): boolean;
  unregistered: number[];
  listeners(): Array<{ event: string; eventId: number; handler: number }>;
}

declare global {
  interface Window {
    __fakeBridge: FakeBridgeControl;
  }
}

/** Runs inside the page (serialised by addInitScript): keep it self-contained. */
export function installFakeBridge(config: FakeBridgeConfig) {
  type Callback = (event: { event: string; id: number; payload: unknown }) => void;
  const callbacks = new Map<number, Callback>();
  const listeners: Array<{ event: string; eventId: number; handler: number }> = [];
  const answers = new Map<string, FakeAnswer[]>();
  const held = new Map<string, Array<(answer: FakeAnswer) => void>>();
  const calls: FakeCall[] = [];
  const unregistered: number[] = [];
  let nextCallback = 1;
  let nextEventId = 100;

  const script = (cmd: string, answer: FakeAnswer | FakeAnswer[]) => {
    answers.set(cmd, Array.isArray(answer) ? [...answer] : [answer]);
  };
  for (const [cmd, answer] of Object.entries(config.answers)) script(cmd, answer);

  const nextAnswer = (cmd: string): FakeAnswer | undefined => {
    const list = answers.get(cmd);
    if (list === undefined || list.length === 0) return undefined;
    return list.length > 1 ? list.shift() : list[0];
  };

  const emit = (event: string, payload: unknown) => {
    for (const listener of listeners.filter((entry) => entry.event === event)) {
      const callback = callbacks.get(listener.handler);
      if (callback === undefined) continue;
      try {
        callback({ event, id: listener.eventId, payload: JSON.parse(JSON.stringify(payload ?? null)) });
      } catch (error) {
        console.warn('fake bridge: handler threw', String(error));
      }
    }
  };

  const settle = (cmd: string, answer: FakeAnswer): Promise<unknown> => {
    if ('hold' in answer) {
      return new Promise<FakeAnswer>((resolve) => {
        const queue = held.get(cmd) ?? [];
        queue.push(resolve);
        held.set(cmd, queue);
      }).then((released) => settle(cmd, released));
    }
    if ('fail' in answer) return Promise.reject(answer.fail);
    if ('error' in answer) return Promise.reject(new Error(answer.error));
    const after = config.emitAfter?.[cmd];
    if (after !== undefined) setTimeout(() => emit(after.event, after.payload), 0);
    return Promise.resolve(JSON.parse(JSON.stringify(answer.ok ?? null)));
  };

  const invoke = (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args)), at: Date.now() });
    if (cmd === 'plugin:event|listen') {
      const scripted = nextAnswer(cmd);
      if (scripted !== undefined && !('ok' in scripted)) return settle(cmd, scripted);
      const eventId = nextEventId++;
      listeners.push({ event: String(args.event), eventId, handler: Number(args.handler) });
      return Promise.resolve(eventId);
    }
    if (cmd === 'plugin:event|unlisten') {
      const index = listeners.findIndex((entry) => entry.event === args.event && entry.eventId === args.eventId);
      if (index >= 0) listeners.splice(index, 1);
      return Promise.resolve(null);
    }
    const answer = nextAnswer(cmd);
    if (answer === undefined) return Promise.reject(`Command ${cmd} not found`);
    return settle(cmd, answer);
  };

  window.__QUORVEX_BRIDGE__ = {
    invoke,
    transformCallback(fn: Callback) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number) {
      unregistered.push(id);
      callbacks.delete(id);
    },
  };
  window.__fakeBridge = {
    calls,
    script,
    emit,
    release(cmd, answer) {
      const resolve = held.get(cmd)?.shift();
      if (resolve === undefined) return false;
      resolve(answer);
      return true;
    },
    unregistered,
    listeners: () => listeners.map((entry) => ({ ...entry })),
  };
}
