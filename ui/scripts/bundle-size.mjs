// Prints the size of the built page as bench rows (name, value, unit; tab
// separated): the files of dist raw and after Brotli, as the desktop
// program stores them, by kind of file and for the whole folder.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const root = process.argv[2] ?? 'dist';

function* files(dir) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const kb = (bytes) => (bytes / 1000).toFixed(1);
const kinds = [
  ['script', /\.js$/],
  ['stylesheet', /\.css$/],
  ['fonts', /\.woff2$/],
  ['images', /\.(png|svg)$/],
  ['other', /./],
];
const totals = new Map([...kinds.map(([kind]) => [kind, { raw: 0, brotli: 0 }]), ['dist', { raw: 0, brotli: 0 }]]);
for (const path of files(root)) {
  const body = readFileSync(path);
  const packed = brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const [kind] = kinds.find(([, pattern]) => pattern.test(relative(root, path)));
  for (const key of [kind, 'dist']) {
    totals.get(key).raw += body.length;
    totals.get(key).brotli += packed;
  }
}
for (const [kind, { raw, brotli }] of totals) {
  if (raw === 0) continue;
  console.log(`web ${kind} raw\t${kb(raw)}\tKB`);
  console.log(`web ${kind} Brotli\t${kb(brotli)}\tKB`);
}
