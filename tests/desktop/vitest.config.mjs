// The bridge suite against the real program (bridge_test.py starts it). The
// test file lives outside ui/, so the packages it imports are taken from
// ui/node_modules.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, '..', '..', 'ui', 'node_modules');

export default {
  root: here,
  resolve: {
    alias: {
      'playwright-core': path.join(modules, 'playwright-core'),
      vitest: path.join(modules, 'vitest'),
    },
  },
  test: {
    include: ['program_bridge.test.ts'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
};
