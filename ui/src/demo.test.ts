import { describe, expect, it } from 'vitest';
import fixture from '../../tests/fixtures/default_latency_targets.json';
import { defaultLatencyTargets } from './defaults';
import { sampleSettings, sampleSummary } from './demo';

describe('demo answers', () => {
  it('use the library default reachability targets', () => {
    expect(defaultLatencyTargets).toEqual(fixture.targets);
    expect(sampleSettings().latency_targets).toEqual(fixture.targets);
    expect(sampleSummary().metrics.latency.map(({ url, label }) => ({ url, label }))).toEqual(fixture.targets);
  });

  it('are built afresh at every call', () => {
    const first = sampleSettings();
    first.latency_targets.push({ url: 'https://example.com', label: 'x' });
    expect(sampleSettings().latency_targets).toHaveLength(3);
  });
});
