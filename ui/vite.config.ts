import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The desktop program's web engine is Chromium 102 (Qt 6.4).
export default defineConfig({
  plugins: [react()],
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    // Fonts stay separate files: the program serves them from its embedded table.
    assetsInlineLimit: 0,
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    // A zone with daylight saving, so that skipped and repeated hours are real.
    env: { TZ: 'America/New_York', LANG: 'en_US.UTF-8' },
  },
});
