import { describe, expect, it } from 'vitest';
import { diskUsedPercent, latencyTone, loadTone, percentText, wifiText, wifiTone } from './homeTones';

describe('load tiles', () => {
  it.each([
    ['CPU', 89.6, 70, 90, '90%', 'fair'],
    ['CPU', 90, 70, 90, '90%', 'poor'],
    ['CPU', 69.99, 70, 90, '70%', 'good'],
    ['Memory', 93.9, 80, 94, '94%', 'fair'],
    ['Memory', 94, 80, 94, '94%', 'poor'],
    ['Memory', 79.9, 80, 94, '80%', 'good'],
    ['Memory', 80, 80, 94, '80%', 'fair'],
    ['Memory', 62.5, 80, 94, '63%', 'good'],
  ])('%s at %d shows %s with the tone %s', (_, value, fair, poor, text, tone) => {
    expect(percentText(value)).toBe(text);
    expect(loadTone(value, fair, poor)).toBe(tone);
  });

  it.each([
    [15, '85%', 'fair'],
    [5, '95%', 'poor'],
    [28, '72%', 'good'],
    [104, '0%', 'good'],
    [-3, '100%', 'poor'],
  ])('a free share of %d shows disk used %s with the tone %s', (free, text, tone) => {
    const used = diskUsedPercent(free);
    expect(percentText(used)).toBe(text);
    expect(loadTone(used, 85, 95)).toBe(tone);
  });
});

describe('Wi-Fi tile', () => {
  it.each([
    [{ wifi_available: false, wifi_connected: true, wifi_signal_percent: 80 }, 'Unavailable', 'neutral'],
    [{ wifi_available: true, wifi_connected: false, wifi_signal_percent: null }, 'Off', 'fair'],
    [{ wifi_available: true, wifi_connected: true, wifi_signal_percent: null }, 'On', 'good'],
    [{ wifi_available: true, wifi_connected: true, wifi_signal_percent: 34.6 }, '35%', 'poor'],
    [{ wifi_available: true, wifi_connected: true, wifi_signal_percent: 54 }, '54%', 'fair'],
    [{ wifi_available: true, wifi_connected: true, wifi_signal_percent: 55 }, '55%', 'good'],
  ])('%j shows %s with the tone %s', (metrics, text, tone) => {
    expect(wifiText(metrics)).toBe(text);
    expect(wifiTone(metrics)).toBe(tone);
  });
});

describe('latencyTone', () => {
  it.each([
    [true, 249, 'good'],
    [true, 250, 'fair'],
    [true, 799, 'fair'],
    [true, 800, 'poor'],
    [false, 20, 'poor'],
    [true, null, 'poor'],
  ] as const)('ok %s with %s ms is %s', (ok, rtt, tone) => {
    expect(latencyTone(ok, rtt)).toBe(tone);
  });
});
