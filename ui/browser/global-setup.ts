// Serves the built page (and the development build) from 127.0.0.1 and
// starts the one Chromium that every browser test file connects to
// (playwright gives it a fresh profile folder of its own).
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium, type BrowserServer } from 'playwright-core';
import type { TestProject } from 'vitest/node';
import { serveFolder, type StaticServer } from './static-server';

export const chromiumPath = '/usr/bin/chromium';

declare module 'vitest' {
  export interface ProvidedContext {
    wsEndpoint: string;
    pageUrl: string;
    devPageUrl: string;
  }
}

let browserServer: BrowserServer | undefined;
let servers: StaticServer[] = [];

export async function setup(project: TestProject) {
  // The tests need the real browser: a machine without it fails them.
  if (!existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: install the chromium package`);
  const root = resolve(import.meta.dirname, '..');
  servers = await Promise.all([serveFolder(join(root, 'dist')), serveFolder(join(root, 'dist-dev'))]);
  browserServer = await chromium.launchServer({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  project.provide('wsEndpoint', browserServer.wsEndpoint());
  project.provide('pageUrl', servers[0]!.url);
  project.provide('devPageUrl', servers[1]!.url);
}

export async function teardown() {
  await browserServer?.close();
  await Promise.all(servers.map((server) => server.close()));
}
