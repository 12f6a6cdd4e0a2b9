// The page's only way to the desktop shell: the bridge object the program
// injects, one wrapper per command, and demo answers for a page opened
// without the program (a plain browser while the interface is developed).
import * as demo from './demo';
import type {
  AppSettings,
  DiscoveredLocation,
  ExportBundle,
  GeminiActivity,
  GeminiModelInfo,
  GeminiQueue,
  GeminiReply,
  GroupSummary,
  HealthSummary,
  Issue,
  LogEntry,
  TimelinePoint,
} from './types';

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** What the desktop program provides as `window.__QUORVEX_BRIDGE__`. */
export interface ShellBridge {
  /** Resolves with the parsed JSON answer; rejects with the failure as a plain string. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (event: ShellEvent<unknown>) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUORVEX_BRIDGE__?: ShellBridge;
  }
}

/** The bridge, looked up at every call: its absence is what demo mode means. */
export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVEX_BRIDGE__;
}

export function isDemoMode(): boolean {
  return shellBridge() === undefined;
}

/** A refusal raised inside the page, so its own words may reach a toast. */
export class DemoRefusal extends Error {}

function refuse(text: string): Promise<never> {
  return Promise.reject(new DemoRefusal(text));
}

function call<T>(cmd: string, args: Record<string, unknown>, inDemo: () => T | Promise<T>): Promise<T> {
  const bridge = shellBridge();
  if (bridge === undefined) {
    try {
      return Promise.resolve(inDemo());
    } catch (error) {
      return Promise.reject(error);
    }
  }
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** The text a handler shows: an error object's message, else its own fixed text. */
export function failureText(error: unknown, fixed: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fixed;
}

// ---- events ---------------------------------------------------------------

/**
 * Subscribes `handler` to `event` and gives back the function that stops
 * listening. It may be called at any time, also before the shell has answered
 * the listen call (React's strict mode unmounts at once): the handler stops at
 * once, and the shell's listener is removed as soon as its id is known. A
 * refused listen is dropped; without the bridge nothing is subscribed.
 */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const bridge = shellBridge();
  if (bridge === undefined) return () => {};
  let active = true;
  const handlerId = bridge.transformCallback((message) => {
    if (active) handler(message.payload as T);
  });
  const stopHandler = () => {
    if (!active) return;
    active = false;
    bridge.unregisterCallback(handlerId);
  };
  const listening = bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId }).then(
    (eventId) => eventId,
    () => {
      stopHandler();
      return undefined;
    },
  );
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    stopHandler();
    void listening.then((eventId) => {
      if (eventId === undefined) return;
      bridge.invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
    });
  };
}

// ---- the file dialog --------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  directory: boolean;
  multiple: boolean;
  title: string;
  filters?: DialogFilter[];
}

/** The native file dialog: null when cancelled, else one path or several. */
export function openDialog(options: DialogOptions): Promise<string | string[] | null> {
  return call('plugin:dialog|open', { options }, () => refuse('File dialogs require the Quorvex app'));
}

// ---- command wrappers ---------------------------------------------------------

export const getHealthSummary = () => call<HealthSummary>('get_health_summary', {}, demo.sampleSummary);
export const listIssues = () => call<Issue[]>('list_issues', { includeAcknowledged: false }, demo.sampleIssues);
export const getIssue = (id: string) =>
  call<Issue | null>('get_issue', { id }, () => demo.sampleIssues().find((issue) => issue.id === id) ?? null);
export const acknowledgeIssue = (id: string) => call<boolean>('acknowledge_issue', { id }, () => true);
export const markGroupSeen = (key: string) => call<number>('mark_group_seen', { key }, () => 0);
export const markLogSeen = (path: string) => call<number>('mark_log_seen', { path }, () => 0);
export const toggleFavoriteGroup = (key: string) =>
  call<AppSettings>('toggle_favorite_group', { key }, () => refuse('Favorites require the Quorvex app'));
export const ignoreGroup = (key: string) =>
  call<AppSettings>('ignore_group', { key }, () => refuse('Ignore requires the Quorvex app'));
export const unignoreGroup = (key: string) =>
  call<AppSettings>('unignore_group', { key }, () => refuse('Unignore requires the Quorvex app'));
export const ignoreLogPath = (path: string) =>
  call<AppSettings>('ignore_log_path', { path }, () => refuse('Ignore requires the Quorvex app'));
export const unignoreLogPath = (path: string) =>
  call<AppSettings>('unignore_log_path', { path }, () => refuse('Unignore requires the Quorvex app'));
export const excludeLogPath = (path: string) =>
  call<AppSettings>('exclude_log_path', { path }, () => refuse('Exclude requires the Quorvex app'));
export const unexcludeLogPath = (path: string) =>
  call<AppSettings>('unexclude_log_path', { path }, () => refuse('Unexclude requires the Quorvex app'));
export const discoverLogLocations = () =>
  call<DiscoveredLocation[]>('discover_log_locations', {}, demo.sampleLocations);
export const getTimeline = (hours: number) => call<TimelinePoint[]>('get_timeline', { hours }, demo.sampleTimeline);
export const runScanNow = () => call<HealthSummary>('run_scan_now', {}, demo.sampleSummary);
export const getSettings = () => call<AppSettings>('get_settings', {}, demo.sampleSettings);
export const updateSettings = (settings: AppSettings) => call<null>('update_settings', { settings }, () => null);
export const testGeminiKey = (apiKey: string | null) =>
  call<AppSettings>('test_gemini_key', { apiKey }, () => refuse('Gemini requires the Quorvex app'));
export const clearGeminiKey = () =>
  call<AppSettings>('clear_gemini_key', {}, () => refuse('Gemini requires the Quorvex app'));
export const geminiSystemEval = () =>
  call<GeminiReply>('gemini_system_eval', {}, () => refuse('Gemini requires the Quorvex app'));
export const geminiIssueLookup = (id: string) =>
  call<GeminiReply>('gemini_issue_lookup', { id }, () => refuse('Gemini requires the Quorvex app'));
export const listGeminiModels = () => call<GeminiModelInfo[]>('list_gemini_models', {}, demo.sampleModels);
export const geminiActivity = () => call<GeminiActivity>('gemini_activity', {}, demo.idleActivity);
export const geminiQueue = () => call<GeminiQueue>('gemini_queue', {}, () => ({ pending: [], recent: [] }));
export const groupSummaries = () => call<GroupSummary[]>('group_summaries', {}, () => []);
export const exportForIt = () => call<ExportBundle>('export_for_it', {}, demo.sampleBundle);
export const getPlatform = () => call<string>('get_platform', {}, demo.demoPlatform);
export const openSystemMonitor = () => call<null>('open_system_monitor', {}, () => null);
export const getLogs = () =>
  call<LogEntry[]>('get_logs', { limit: 2000, sinceId: null, level: null }, demo.sampleLogEntries);
export const clearLogs = () => call<null>('clear_logs', {}, () => null);
