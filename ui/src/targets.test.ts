import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  defaultTargetLabel,
  normalizeTargetUrl,
  removeLatencyTarget,
  renameLatencyTarget,
  upsertLatencyTarget,
} from './targets';

describe('normalizeTargetUrl', () => {
  it.each([
    ['example.com', 'https://example.com'],
    ['  example.com/status  ', 'https://example.com/status'],
    ['HTTPS://Example.com', 'HTTPS://Example.com'],
    ['http://intranet.local:8080/ping', 'http://intranet.local:8080/ping'],
    ['localhost:3000', 'https://localhost:3000'],
    ['1.1.1.1', 'https://1.1.1.1'],
    ['https://[::1]:8080/ping', 'https://[::1]:8080/ping'],
    ['https://example.com:8443/a b?q=x y#z', 'https://example.com:8443/a b?q=x y#z'],
    ['example.com?next=//a b', 'https://example.com?next=//a b'],
  ])('takes %j as %j', (text, url) => {
    expect(normalizeTargetUrl(text)).toBe(url);
  });

  it.each([
    [''],
    ['   '],
    ['https://'],
    ['http://?q=1'],
    ['ftp://x.com'],
    ['FILE:///etc/passwd'],
    ['ws://socket.example.com'],
    ['https://user:secret@example.com'],
    ['user@example.com'],
    ['https://exa mple.com'],
    ['exa mple.com'],
    ['https://exa mple.com:8080/health'],
    ['https://exa\tmple.com'],
    ['https://exa\u0001mple.com'],
    ['https://exa\u007fmple.com'],
    ...[...'<>[]^|\\'].map((c) => [`https://ex${c}ample.com/`]),
  ])('refuses %j', (text) => {
    expect(normalizeTargetUrl(text)).toBeNull();
  });
});

describe('normalizeTargetUrl in an engine whose parser accepts a space in a host', () => {
  // The desktop program's engine answers "exa%20mple.com" where the URL rules fail.
  class LenientUrl {
    protocol = 'https:';
    hostname = 'exa%20mple.com';
    username = '';
    password = '';
  }
  afterEach(() => vi.unstubAllGlobals());

  it.each(['https://exa mple.com', 'exa mple.com/health'])('still refuses %j', (text) => {
    vi.stubGlobal('URL', LenientUrl);
    expect(normalizeTargetUrl(text)).toBeNull();
  });
});

describe('defaultTargetLabel', () => {
  it.each([
    ['https://cloudflare.com/cdn-cgi/trace', 'Cloudflare'],
    ['https://1.1.1.1', 'Cloudflare'],
    ['https://www.google.com/generate_204', 'Google'],
    ['https://WWW.Microsoft.com/', 'Microsoft'],
    ['https://www.example.org/health', 'example.org'],
    ['https://status.example.org', 'status.example.org'],
    ['not a url', ''],
  ])('labels %s as %j', (url, label) => {
    expect(defaultTargetLabel(url)).toBe(label);
  });
});

describe('upsertLatencyTarget', () => {
  const targets = [
    { url: 'https://Example.com/a', label: 'Example' },
    { url: 'https://other.net', label: 'Other' },
  ];

  it.each([
    ['appends a new URL', ' https://new.io ', ' New ', [...targets, { url: 'https://new.io', label: 'New' }]],
    [
      'renames the first target of the same URL in any case, keeping its URL text',
      'https://example.COM/a',
      'Renamed',
      [{ url: 'https://Example.com/a', label: 'Renamed' }, targets[1]],
    ],
    ['keeps the old label when the new one is empty', 'https://example.com/a', '  ', targets],
    ['leaves the list alone for an empty URL', '   ', 'Label', targets],
  ])('%s', (_, url, label, expected) => {
    expect(upsertLatencyTarget(targets, url, label)).toEqual(expected);
  });

  it('renames every target of the URL and falls back to the default label', () => {
    const doubled = [
      { url: 'https://www.google.com', label: 'G' },
      { url: 'https://WWW.GOOGLE.COM', label: 'G2' },
    ];
    expect(renameLatencyTarget(doubled, 'https://www.google.com', ' ')).toEqual([
      { url: 'https://www.google.com', label: 'Google' },
      { url: 'https://WWW.GOOGLE.COM', label: 'Google' },
    ]);
    expect(removeLatencyTarget(doubled, 'https://www.Google.com')).toEqual([]);
  });
});
