// The product's defaults as a fresh installation has them: the demo answers
// are built from them and the views offer them back (restore, placeholders).
import type { LatencyTarget } from './types';

/** The library's default reachability targets. */
export const defaultLatencyTargets: readonly LatencyTarget[] = [
  { url: 'https://cloudflare.com/cdn-cgi/trace', label: 'Cloudflare' },
  { url: 'https://www.google.com/generate_204', label: 'Google' },
  { url: 'https://www.microsoft.com/', label: 'Microsoft' },
];

export const defaultEventChannels: readonly string[] = [
  'System',
  'Application',
  'Microsoft-Windows-WindowsUpdateClient/Operational',
  'Microsoft-Windows-Windows Defender/Operational',
];

/** Automatic Gemini calls a day when the record has no cap of its own. */
export const defaultGeminiDailyCap = 200;

/** Issues sent to Gemini in one scan pass when the record has no limit. */
export const defaultGeminiScanLimit = 8;

/** Hours before a re-occurring, already reviewed issue is assessed again. */
export const defaultRetriageCooldownHours = 24;
