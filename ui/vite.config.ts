import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/** The bundled fonts, as the page's files name them. */
const fontFile = /\.woff2$/;

// The fonts are asked for together with the stylesheet, not only once the
// stylesheet has been read and the first text laid out in a fallback font
// (which would lay it out twice).
function preloadFonts(): Plugin {
  let base = '/';
  return {
    name: 'quorvex-preload-fonts',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        return Object.keys(context.bundle ?? {})
          .filter((file) => fontFile.test(file))
          .sort()
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `${base}${file}`, as: 'font', type: 'font/woff2', crossorigin: true },
            injectTo: 'head',
          }));
      },
    },
  };
}

// The desktop program's web engine is Chromium 102 (Qt 6.4).
export default defineConfig({
  plugins: [react(), preloadFonts()],
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    // Fonts stay separate files: the program serves them from its embedded table.
    assetsInlineLimit: 0,
    // The engine preloads modules itself; the stand-in would watch every
    // change of the document for the page's whole life.
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    // A zone with daylight saving, so that skipped and repeated hours are real.
    env: { TZ: 'America/New_York', LANG: 'en_US.UTF-8' },
  },
});
