// Fails when the build holds something the desktop program's engine
// (Chromium 102) does not understand.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = process.argv[2] ?? 'dist';
const forbidden = [
  [':has(', /:has\(/],
  ['@container', /@container/],
  ['dvh/svh/lvh units', /\d(?:dvh|svh|lvh)\b/],
  ['@starting-style', /@starting-style/],
  ['URL.canParse', /URL\.canParse/],
  ['URL.parse(', /URL\.parse\(/],
  ['checkVisibility', /checkVisibility/],
  // Newer than the engine too, and easy to reach for in the views.
  ['Array toSorted/toReversed/toSpliced', /\.to(?:Sorted|Reversed|Spliced)\(/],
  ['Object.groupBy', /Object\.groupBy/],
  ['Promise.withResolvers', /Promise\.withResolvers/],
  ['Array.fromAsync', /Array\.fromAsync/],
];

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else if (/\.(js|css|html)$/.test(name)) yield path;
  }
}

let failures = 0;
for (const path of files(root)) {
  const text = readFileSync(path, 'utf8');
  for (const [name, pattern] of forbidden) {
    if (pattern.test(text)) {
      console.error(`check-dist: ${relative(root, path)} uses ${name}, which Chromium 102 lacks`);
      failures += 1;
    }
  }
}
if (failures > 0) process.exit(1);
console.log(`check-dist: ${root} is fit for Chromium 102`);
