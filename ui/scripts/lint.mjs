// Runs every check of the page's sources and fails when any of them fails,
// so one run names every finding: Prettier's layout, ESLint (no warning
// allowed) and dependency-cruiser's import rules.
import { spawnSync } from 'node:child_process';

const checks = [
  ['prettier', ['--check', '.']],
  ['eslint', ['--max-warnings', '0', '.']],
  ['depcruise', ['src', 'browser', 'scripts']],
];

const failed = checks.filter(([tool, args]) => {
  const run = spawnSync(tool, args, { stdio: 'inherit' });
  if (run.error) console.error(`lint: ${tool}: ${run.error.message} (run npm ci first)`);
  return run.status !== 0;
});
if (failed.length > 0) {
  console.error(`lint: ${failed.map(([tool]) => tool).join(', ')} found problems`);
  process.exit(1);
}
