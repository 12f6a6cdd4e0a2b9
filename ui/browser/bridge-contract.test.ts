// The bridge contract against the fake bridge the other browser tests use.
import { bridgeContract } from './bridge-contract';
import { openPage, useBrowser } from './harness';
import { healthyShell, logEntryRecord } from './shell-data';

useBrowser();

bridgeContract(() =>
  openPage({
    bridge: {
      ...healthyShell({
        get_issue: { fail: 'invalid args `id` for command `get_issue`: command get_issue missing required key id' },
      }),
      emitAfter: { get_health_summary: { event: 'logs://entry', payload: logEntryRecord } },
    },
  }),
);
