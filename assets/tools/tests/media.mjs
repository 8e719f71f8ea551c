// What the framegrab tests share: the script run as a child, the real ffmpeg and ffprobe, and
// set folders holding a small generated clip.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const tools = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
export const script = path.join(tools, 'framegrab.mjs');
// A program's full path on the search path (framegrab takes no bare name), else the name.
function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    if (path.isAbsolute(dir) && fs.existsSync(file)) return file;
  }
  return name;
}

export const ffmpeg = process.env.CF_REAL_FFMPEG || onPath('ffmpeg');
export const ffprobe = process.env.CF_REAL_FFPROBE || onPath('ffprobe');
// What Clipforge hands framegrab, for the framegrab functions run in this process and the
// framegrab processes a test starts itself.
process.env.CF_REAL_FFMPEG = ffmpeg;
process.env.CF_REAL_FFPROBE = ffprobe;
process.env.CF_NPM ||= onPath('npm');

// A skip reason when ffmpeg or ffprobe does not run (logged for `tests`), else false.
export function mediaSkip(tests) {
  const missing = [ffmpeg, ffprobe].find((p) => spawnSync(p, ['-version']).status !== 0);
  const skip = missing ? `${missing} is not available` : false;
  if (skip) console.log(`# skipping ${tests}: ${skip}`);
  return skip;
}

// A temporary set folder whose work/main/source.mp4 ffmpeg makes from `inputArgs` (inputs and
// encoding), with the path of a recipe beside it.
export function makeSet(prefix, inputArgs) {
  const set = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.mkdirSync(path.join(set, 'work', 'main'), { recursive: true });
  const made = spawnSync(ffmpeg, ['-hide_banner', '-loglevel', 'error', ...inputArgs,
    path.join(set, 'work', 'main', 'source.mp4')]);
  assert.equal(made.status, 0, String(made.stderr));
  return { set, recipe: path.join(set, 'work', 'main', 'recipe.json') };
}

// framegrab with `args`, its environment changed by `env` (an undefined value removes a name).
export function runFramegrab(args, env = {}, options = {}) {
  return new Promise((resolve) => {
    const merged = { ...process.env, CF_REAL_FFMPEG: ffmpeg, CF_REAL_FFPROBE: ffprobe, ...env };
    for (const [name, value] of Object.entries(merged)) if (value === undefined) delete merged[name];
    const child = spawn(process.execPath, [script, ...args], { env: merged, cwd: options.cwd });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code) => resolve({ code, out, err }));
  });
}
