#!/usr/bin/env node
// Wall time of `framegrab rebuild` against one plain ffmpeg command making the same cuts with
// the same encoder settings, over a generated 60-second 1920x1080 30 fps source with sound
// (a key frame every 2 s, as framegrab records); then the time of single frames from
// `framegrab __preview` on that source.
//
//   node bench/rebuild_bench.mjs [--runs N] [--keep]
//
// Uses CF_REAL_FFMPEG / CF_REAL_FFPROBE, else ffmpeg / ffprobe on PATH. The target is a
// rebuild/plain ratio under 1.3. Each side runs N times (default 1); the best time counts.
// --keep leaves the temporary set folder in place and prints its path.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { keptRanges } from '../assets/tools/framegrab.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const framegrab = path.join(root, 'assets', 'tools', 'framegrab.mjs');
const ffmpeg = process.env.CF_REAL_FFMPEG || 'ffmpeg';
const argv = process.argv.slice(2);
const runsAt = argv.indexOf('--runs');
const runs = runsAt >= 0 ? Math.max(1, Number(argv[runsAt + 1]) || 1) : 1;
const keep = argv.includes('--keep');

const SIZE = '1920x1080';
const FPS = 30;
const DURATION = 60;
const CUTS = [{ from: 8, to: 14 }, { from: 25.5, to: 31 }, { from: 44, to: 47.25 }];
const ENCODE = ['-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p', '-r', String(FPS),
  '-c:a', 'aac', '-b:a', '160k', '-movflags', '+faststart'];

function timed(program, args, env) {
  const started = process.hrtime.bigint();
  const r = spawnSync(program, args, { env: { ...process.env, ...env }, encoding: 'utf8', maxBuffer: 1 << 26 });
  const secs = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.status !== 0) throw new Error(`${path.basename(program)} failed (${r.status}): ${(r.stderr || '').trim().split('\n').pop()}`);
  return secs;
}

function best(label, fn) {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    const s = fn();
    console.log(`  ${label} run ${i + 1}: ${s.toFixed(2)} s`);
    min = Math.min(min, s);
  }
  return min;
}

const KEPT = keptRanges(CUTS, DURATION);

function plainArgs(source, out) {
  const ranges = KEPT;
  const graph = [];
  ranges.forEach(([a, b], i) => {
    graph.push(`[0:v]trim=start=${a}:end=${b},setpts=PTS-STARTPTS[v${i}]`);
    graph.push(`[0:a]atrim=start=${a}:end=${b},asetpts=PTS-STARTPTS[a${i}]`);
  });
  graph.push(`${ranges.map((_, i) => `[v${i}][a${i}]`).join('')}concat=n=${ranges.length}:v=1:a=1[vout][aout]`);
  return ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-i', source, '-filter_complex', graph.join(';'),
    '-map', '[vout]', '-map', '[aout]', ...ENCODE, out];
}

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
      output: 'video/main.mp4', poster: { output: 'video/main.jpg' }, cuts: CUTS,
      texts: [{ id: 'title', text: 'Benchmark title', start: 2, end: 6 }],
    }, null, 2) + '\n');
    const length = KEPT.reduce((s, [a, b]) => s + (b - a), 0);
    console.log(`cuts: ${CUTS.map((c) => `${c.from}-${c.to}`).join(', ')}; output length ${length} s`);

    const plainOut = path.join(set, 'plain.mp4');
    const plain = best('plain ffmpeg', () => timed(ffmpeg, plainArgs(source, plainOut)));
    const rebuild = best('framegrab rebuild', () => timed(process.execPath, [framegrab, 'rebuild', recipe], { CF_OUT: set }));
    const ratio = rebuild / plain;
    console.log(`plain ffmpeg:      ${plain.toFixed(2)} s`);
    console.log(`framegrab rebuild: ${rebuild.toFixed(2)} s (one text overlay, poster, version kept)`);
    console.log(`ratio: ${ratio.toFixed(3)} (target: under 1.3) ${ratio < 1.3 ? 'ok' : 'ABOVE TARGET'}`);

    const times = [0.5, 7.9, 12, 30.2, 59.5, 33.3];
    const ms = await previewTimes(recipe, set, times);
    const sorted = [...ms].sort((a, b) => a - b);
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
