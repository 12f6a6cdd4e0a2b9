import { defineConfig } from 'vitest/config';

// Browser tests: one Chromium for the whole run (started by the global
// setup), one file at a time so that two cores are enough.
export default defineConfig({
  test: {
    include: ['browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['browser/global-setup.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
