// Small helpers of the page frame that several views share.
import { defaultGeminiDailyCap } from './defaults';
import { utcDayKey } from './time';
import type { AppSettings } from './types';

export type ScoreTone = 'good' | 'fair' | 'poor';

export function scoreTone(score: number): ScoreTone {
  if (score >= 85) return 'good';
  if (score >= 65) return 'fair';
  return 'poor';
}

const scoreLabels: Record<ScoreTone, string> = { good: 'Good', fair: 'Fair', poor: 'Poor' };

export function scoreLabel(tone: ScoreTone): string {
  return scoreLabels[tone];
}

const ambientClasses: Record<ScoreTone, string> = {
  good: 'ambient-healthy',
  fair: 'ambient-watch',
  poor: 'ambient-alert',
};

/** The root element's class for the health score; no summary yet counts as 100. */
export function ambientClass(score: number | undefined): string {
  return ambientClasses[scoreTone(score ?? 100)];
}

export function systemMonitorLabel(platform: string): string {
  if (platform === 'macos') return 'Open Activity Monitor';
  if (platform === 'windows') return 'Open Task Manager';
  return 'Open System Monitor';
}

// The agent reads a daily cap of 0 as 5; a record without a cap shows the
// product's default.
const AGENT_CAP_FOR_ZERO = 5;

/** Automatic Gemini calls left today, as the agent will count them. */
export function callsLeftToday(
  settings: Pick<AppSettings, 'gemini_daily_cap' | 'gemini_auto_triage_day' | 'gemini_auto_triage_count'>,
  now: number = Date.now(),
): number {
  const stored = settings.gemini_daily_cap;
  const cap =
    stored === null || stored === undefined ? defaultGeminiDailyCap : stored > 0 ? stored : AGENT_CAP_FOR_ZERO;
  if ((settings.gemini_auto_triage_day ?? '') !== utcDayKey(now)) return cap;
  return Math.max(0, cap - (settings.gemini_auto_triage_count ?? 0));
}
