#!/usr/bin/env node
// Wall time of `framegrab rebuild` against plain ffmpeg doing the same work: the same filter
// graph that rebuild builds for the recipe (fps, scale, pad, the text overlay, split, the
// audio mix, the cuts joined) with the same encoder settings, then the same poster frame,
// over a generated 60-second 1920x1080 30 fps source with sound (a key frame every 2 s, as
// framegrab records); then the time of single frames from `framegrab __preview` on that
// source.
//
//   node bench/rebuild_bench.mjs [--runs N] [--keep]
//
// Uses CF_REAL_FFMPEG / CF_REAL_FFPROBE, else ffmpeg / ffprobe on PATH. The sides run in N
// interleaved rounds (default 5; the side that goes first alternates); the least, median
// and largest per-round ratio rebuild/plain are printed against the goal (at most 1.1). --keep leaves
// the temporary set folder in place and prints its path.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { keptRanges, renderPlan } from '../assets/tools/framegrab.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const framegrab = path.join(root, 'assets', 'tools', 'framegrab.mjs');
const ffmpeg = process.env.CF_REAL_FFMPEG || 'ffmpeg';
const argv = process.argv.slice(2);
const runsAt = argv.indexOf('--runs');
const goal = 1.1; // rebuild / plain
const runs = runsAt >= 0 ? Math.max(1, Number(argv[runsAt + 1]) || 1) : 5;
const keep = argv.includes('--keep');

const SIZE = '1920x1080';
const FPS = 30;
const DURATION = 60;
const CUTS = [{ from: 8, to: 14 }, { from: 25.5, to: 31 }, { from: 44, to: 47.25 }];
const TEXTS = [{ id: 'title', text: 'Benchmark title', start: 2, end: 6 }];

function timed(program, args, { env, cwd } = {}) {
  const started = process.hrtime.bigint();
  const r = spawnSync(program, args, { env: { ...process.env, ...env }, cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
  const secs = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.status !== 0) throw new Error(`${path.basename(program)} failed (${r.status}): ${(r.stderr || '').trim().split('\n').pop()}`);
  return secs;
}

const KEPT = keptRanges(CUTS, DURATION);

// The plain side: ffmpeg with rebuild's own filter graph and encoder settings for the
// recipe (its text files in `tmpDir`, the graph's working folder), then the poster frame
// as rebuild takes it.
function plainRun(recipe, source, tmpDir, out, poster) {
  const plan = renderPlan(recipe, path.dirname(tmpDir), { file: source, duration: DURATION, audio: true }, tmpDir);
  const quiet = ['-hide_banner', '-loglevel', 'error', '-nostdin', '-nostats', '-y'];
  const video = timed(ffmpeg, [...quiet, ...plan.args, out], { cwd: tmpDir });
  const still = timed(ffmpeg, [...quiet, '-ss', String(Math.min(plan.length / 2, 1)), '-i', out, '-frames:v', '1',
    '-q:v', '3', '-update', '1', poster]);
  return video + still;
}

const sortedCopy = (values) => [...values].sort((a, b) => a - b);
const medianOf = (values) => {
  const s = sortedCopy(values);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Frame request times in ms for a few times through one running preview process.
async function previewTimes(recipe, set, times) {
  const child = spawn(process.execPath, [framegrab, '__preview', recipe, '--width', '960'],
    { env: { ...process.env, CF_OUT: set }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => JSON.parse((await lines.next()).value);
  if (!(await next()).ready) throw new Error('the preview did not say ready');
  const result = [];
  for (const [i, t] of times.entries()) {
    const started = process.hrtime.bigint();
    child.stdin.write(JSON.stringify({ t, id: i + 1 }) + '\n');
    const reply = await next();
    if (!reply.jpeg) throw new Error(`preview frame at ${t}: ${reply.error}`);
    result.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  child.stdin.end(JSON.stringify({ quit: true }) + '\n');
  await new Promise((r) => child.on('close', r));
  return result;
}

async function main() {
  const set = fs.mkdtempSync(path.join(os.tmpdir(), 'rebuild-bench-'));
  try {
    const work = path.join(set, 'work', 'main');
    fs.mkdirSync(work, { recursive: true });
    const source = path.join(work, 'source.mp4');
    console.log(`generating a ${DURATION} s ${SIZE} ${FPS} fps source with sound ...`);
    timed(ffmpeg, ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=s=${SIZE}:r=${FPS}:d=${DURATION}`,
      '-f', 'lavfi', '-i', `sine=f=440:d=${DURATION}`, '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '23',
      '-g', String(2 * FPS), '-c:a', 'aac', '-shortest', source]);
    const recipe = path.join(work, 'recipe.json');
    fs.writeFileSync(recipe, JSON.stringify({
      source: 'work/main/source.mp4', duration: DURATION, size: SIZE, fps: FPS,
      output: 'video/main.mp4', poster: { output: 'video/main.jpg' }, cuts: CUTS, texts: TEXTS,
    }, null, 2) + '\n');
    const length = KEPT.reduce((s, [a, b]) => s + (b - a), 0);
    console.log(`cuts: ${CUTS.map((c) => `${c.from}-${c.to}`).join(', ')}; output length ${length} s`);

    const plainDir = path.join(set, 'plain');
    fs.mkdirSync(plainDir);
    const recipeData = JSON.parse(fs.readFileSync(recipe, 'utf8'));
    const plainOut = path.join(set, 'plain.mp4');
    const plainPoster = path.join(set, 'plain.jpg');
    const sides = {
      plain: () => plainRun(recipeData, source, plainDir, plainOut, plainPoster),
      rebuild: () => timed(process.execPath, [framegrab, 'rebuild', recipe], { env: { CF_OUT: set } }),
    };
    const rounds = [];
    for (let i = 0; i < runs; i++) {
      const order = i % 2 ? ['rebuild', 'plain'] : ['plain', 'rebuild'];
      const round = {};
      for (const side of order) round[side] = sides[side]();
      console.log(`  round ${i + 1}: plain ffmpeg ${round.plain.toFixed(2)} s, framegrab rebuild ${round.rebuild.toFixed(2)} s`);
      rounds.push(round);
    }
    const ratios = sortedCopy(rounds.map((r) => r.rebuild / r.plain));
    const ratio = medianOf(ratios);
    console.log(`plain ffmpeg (rebuild's filter graph and poster): median ${medianOf(rounds.map((r) => r.plain)).toFixed(2)} s`);
    console.log(`framegrab rebuild: median ${medianOf(rounds.map((r) => r.rebuild)).toFixed(2)} s (one text overlay, poster, version kept)`);
    console.log(`rebuild / plain: ratio min ${ratios[0].toFixed(3)}, median ${ratio.toFixed(3)}, max ${ratios.at(-1).toFixed(3)}`
      + ` over ${ratios.length} interleaved rounds (target: at most ${goal}) ${ratio <= goal ? 'ok' : 'ABOVE TARGET'}`);

    const times = [0.5, 7.9, 12, 30.2, 59.5, 33.3];
    const ms = await previewTimes(recipe, set, times);
    const sorted = sortedCopy(ms);
    console.log(`preview frames at ${times.join(', ')} s: ${ms.map((m) => m.toFixed(0)).join(', ')} ms`
      + ` (median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms)`);
  } finally {
    if (keep) console.log(`kept ${set}`);
    else fs.rmSync(set, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`rebuild_bench: ${error.message}`);
  process.exitCode = 1;
});
