import type { HealthMetrics } from './types';

export type MetricTone = 'good' | 'fair' | 'poor' | 'neutral';

export function loadTone(value: number, fairFrom: number, poorFrom: number): MetricTone {
  if (value >= poorFrom) return 'poor';
  if (value >= fairFrom) return 'fair';
  return 'good';
}

export function signalTone(value: number, fairBelow: number, poorBelow: number): MetricTone {
  if (value < poorBelow) return 'poor';
  if (value < fairBelow) return 'fair';
  return 'good';
}

type WifiFacts = Pick<HealthMetrics, 'wifi_available' | 'wifi_connected' | 'wifi_signal_percent'>;

export function wifiTone(metrics: WifiFacts): MetricTone {
  if (!metrics.wifi_available) return 'neutral';
  if (!metrics.wifi_connected) return 'fair';
  if (metrics.wifi_signal_percent == null) return 'good';
  return signalTone(metrics.wifi_signal_percent, 55, 35);
}

export function wifiText(metrics: WifiFacts): string {
  if (!metrics.wifi_available) return 'Unavailable';
  if (!metrics.wifi_connected) return 'Off';
  if (metrics.wifi_signal_percent == null) return 'On';
  return percentText(metrics.wifi_signal_percent);
}

export function latencyTone(ok: boolean, rttMs: number | null | undefined): MetricTone {
  if (!ok || rttMs == null || rttMs >= 800) return 'poor';
  if (rttMs >= 250) return 'fair';
  return 'good';
}

// Math.round rounds halves upward for the non-negative shares shown here.
export function percentText(value: number): string {
  return `${Math.round(value)}%`;
}

export function diskUsedPercent(diskFreePercent: number): number {
  return Math.min(100, Math.max(0, 100 - diskFreePercent));
}
