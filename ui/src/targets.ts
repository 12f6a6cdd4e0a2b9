import type { LatencyTarget } from './types';
import { asciiLower, equalsIgnoringAsciiCase } from './text';

const SCHEME_PREFIX = /^[a-z][a-z0-9+.-]*:\/\//i;
const WEB_SCHEME_PREFIX = /^https?:\/\//i;

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// Code points no host may hold: controls, space and the host syntax's own
// punctuation. An IPv6 literal in brackets is left to the parser.
// eslint-disable-next-line no-control-regex -- the controls are what this refuses
const FORBIDDEN_HOST_CODE_POINT = /[\u0000-\u0020#/:<>?@[\\\]^|\u007f]/;

/** The host as typed: after the scheme's "//" and any user part, before the port, path, query or fragment. */
function typedHost(url: string): string {
  const authority = url.replace(WEB_SCHEME_PREFIX, '').split(/[/?#]/, 1)[0]!;
  const host = authority.slice(authority.lastIndexOf('@') + 1);
  return host.startsWith('[') ? '' : host.split(':', 1)[0]!;
}

// A text that names another scheme ("ftp://x.com") is refused rather than
// read as a host called "ftp"; credentials in a probe address are refused too.
// The host is checked as typed, since the program's engine turns a space in a
// host into "%20" where the URL rules refuse it.
export function normalizeTargetUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (SCHEME_PREFIX.test(trimmed) && !WEB_SCHEME_PREFIX.test(trimmed)) return null;
  const candidate = WEB_SCHEME_PREFIX.test(trimmed) ? trimmed : `https://${trimmed}`;
  if (FORBIDDEN_HOST_CODE_POINT.test(typedHost(candidate))) return null;
  const url = parseUrl(candidate);
  if (url === null) return null;
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.hostname === '' || url.username !== '' || url.password !== '') return null;
  return candidate;
}

const KNOWN_SERVICES: { needle: string; label: string }[] = [
  { needle: 'cloudflare', label: 'Cloudflare' },
  { needle: 'google', label: 'Google' },
  { needle: 'microsoft', label: 'Microsoft' },
];

export function defaultTargetLabel(url: string): string {
  const parsed = parseUrl(url);
  if (parsed === null) return '';
  const host = parsed.hostname.replace(/^www\./i, '');
  const folded = asciiLower(host);
  if (folded === '1.1.1.1') return 'Cloudflare';
  return KNOWN_SERVICES.find((service) => folded.includes(service.needle))?.label ?? host;
}

const sameUrl = equalsIgnoringAsciiCase;

export function upsertLatencyTarget(targets: LatencyTarget[], url: string, label: string): LatencyTarget[] {
  const trimmedUrl = url.trim();
  const trimmedLabel = label.trim();
  if (trimmedUrl === '') return targets;
  const index = targets.findIndex((target) => sameUrl(target.url, trimmedUrl));
  if (index === -1) return [...targets, { url: trimmedUrl, label: trimmedLabel }];
  return targets.map((target, i) =>
    i === index ? { url: target.url, label: trimmedLabel === '' ? target.label : trimmedLabel } : target,
  );
}

export function renameLatencyTarget(targets: LatencyTarget[], url: string, text: string): LatencyTarget[] {
  const label = text.trim();
  return targets.map((target) =>
    sameUrl(target.url, url)
      ? { url: target.url, label: label === '' ? defaultTargetLabel(target.url) : label }
      : target,
  );
}

export function removeLatencyTarget(targets: LatencyTarget[], url: string): LatencyTarget[] {
  return targets.filter((target) => !sameUrl(target.url, url));
}
