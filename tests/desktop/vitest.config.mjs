// The suites against the real program (program_NAME.test.ts, which
// NAME_test.py starts). The test files live outside ui/, so the packages
// they import are taken from ui/node_modules.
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
    include: ['program_*.test.ts'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
};
