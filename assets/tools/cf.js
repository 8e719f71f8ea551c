#!/usr/bin/env node
// cf: what Clipforge gave this agent run, and a check of the set's manifest.
//
//   node cf.js env      the run's folders, queue address and tag as JSON
//   node cf.js check    reads $CF_OUT/manifest.json and lists what it names that is missing
'use strict';
const fs = require('node:fs');
const path = require('node:path');

function env() {
  const keys = ['CF_OUT', 'CF_PROJECT', 'CF_QUEUE', 'CF_TAG', 'CF_REAL_FFMPEG', 'CF_REAL_FFPROBE'];
  const out = {};
  for (const key of keys) out[key] = process.env[key] || '';
  out.tools = __dirname;
  process.stdout.write(JSON.stringify(out, null, 2) + '\n');
  return 0;
}

// Every string value under a "file", "poster", "path" or "recipe" key, or ending in a media extension.
function referencedFiles(value, found = []) {
  if (Array.isArray(value)) value.forEach((v) => referencedFiles(v, found));
  else if (value && typeof value === 'object') {
    for (const [key, v] of Object.entries(value)) {
      if (typeof v === 'string' && (/^(file|poster|path|recipe)$/i.test(key) || /\.(mp4|mov|webm|jpg|jpeg|png)$/i.test(v)))
        found.push(v);
      else referencedFiles(v, found);
    }
  }
  return found;
}

function check() {
  const out = process.env.CF_OUT;
  if (!out) throw new Error('CF_OUT is not set');
  const manifestPath = path.join(out, 'manifest.json');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  const missing = referencedFiles(manifest).filter((f) => !fs.existsSync(path.resolve(out, f)));
  for (const f of missing) process.stdout.write(`missing: ${f}\n`);
  process.stdout.write(missing.length ? `${missing.length} file(s) missing\n` : 'manifest ok\n');
  return missing.length ? 1 : 0;
}

const commands = { env, check };

function main(argv) {
  const command = commands[argv[0]];
  if (!command) {
    process.stderr.write('usage: node cf.js env | check\n');
    return 2;
  }
  try {
    return command(argv.slice(1));
  } catch (error) {
    process.stderr.write(`cf: ${error.message}\n`);
    return 1;
  }
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));
module.exports = { referencedFiles, main };
