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
export const ffmpeg = process.env.CF_REAL_FFMPEG || 'ffmpeg';
export const ffprobe = process.env.CF_REAL_FFPROBE || 'ffprobe';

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
export function runFramegrab(args, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [script, ...args], { env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code) => resolve({ code, out, err }));
  });
}
