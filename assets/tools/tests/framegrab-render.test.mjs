// framegrab rebuild, versions and restore over a small lavfi clip with the real ffmpeg.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { boundToParent, childSearchPath, writeRecordingRecipe } from '../framegrab.mjs';
import { ffmpeg, ffprobe, makeSet as makeMediaSet, mediaSkip, runFramegrab, script } from './media.mjs';

const skip = mediaSkip('framegrab render tests');

const run = (args) => runFramegrab(args, { CF_OUT: undefined });

// The mean brightness (0-255) of the frame at a time.
function luma(file, at) {
  const r = spawnSync(ffmpeg, ['-v', 'error', '-ss', String(at), '-i', file, '-frames:v', '1',
    '-vf', 'scale=1:1,format=gray', '-f', 'rawvideo', '-']);
  return r.stdout[0];
}

function probe(file) {
  const r = spawnSync(ffprobe, ['-v', 'error', '-show_entries', 'format=duration:stream=codec_type', '-of', 'json', file]);
  const info = JSON.parse(r.stdout);
  return { duration: Number(info.format.duration), audio: info.streams.some((s) => s.codec_type === 'audio') };
}

// A set folder with a 10-second clip (picture and tone) and a recipe under work/main.
function makeSet() {
  return makeMediaSet('fg-render-', ['-f', 'lavfi', '-i', 'testsrc=s=320x180:r=10:d=10',
    '-f', 'lavfi', '-i', 'sine=d=10', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest']);
}

const baseRecipe = {
  source: 'work/main/source.mp4',
  duration: 10,
  size: '320x180',
  fps: 10,
  output: 'video/main.mp4',
  poster: { output: 'video/main.jpg' },
  cuts: [{ from: 2, to: 3.5 }, { from: 6, to: 7 }],
  audio: [{ id: 'voice', volume: 0.5 }],
  texts: [{ id: 'title', text: "Hello, it's: a test", start: 1, end: 5 }],
  transitions: [{ id: 'dip', at: 1, dur: 1, type: 'fade' }, { id: 'hard', at: 4, dur: 1, type: 'cut' }],
  extra: { kept: true },
};

function write(file, recipe) {
  fs.writeFileSync(file, JSON.stringify(recipe, null, 2) + '\n');
}

test('rebuild renders the cut length and poster; versions and restore swap renderings', { skip }, async () => {
  const { set, recipe } = makeSet();
  const output = path.join(set, 'video', 'main.mp4');
  try {
    write(recipe, baseRecipe);
    const first = await run(['rebuild', recipe]);
    assert.equal(first.code, 0, first.err);
    assert.match(first.out, /^rebuild: [\d.]+ of 7\.5 s$/m);
    let info = probe(output);
    assert.ok(Math.abs(info.duration - 7.5) <= 0.1, `duration ${info.duration}`);
    assert.ok(info.audio);
    assert.ok(luma(output, 1) < 30 && luma(output, 0.2) > 60 && luma(output, 2.5) > 60, 'a fade dips at 1 s only');
    assert.ok(fs.statSync(path.join(set, 'video', 'main.jpg')).size > 0);
    const firstSize = fs.statSync(output).size;
    const none = await run(['versions', recipe, '--json']);
    assert.deepEqual(JSON.parse(none.out), []);

    // Second rendering: one more cut, and the source sound muted.
    const edited = { ...baseRecipe, cuts: [...baseRecipe.cuts, { from: 8, to: 9 }], audio: [{ id: 'voice', mute: true }] };
    write(recipe, edited);
    const second = await run(['rebuild', recipe]);
    assert.equal(second.code, 0, second.err);
    info = probe(output);
    assert.ok(Math.abs(info.duration - 6.5) <= 0.1, `duration ${info.duration}`);
    assert.equal(info.audio, false);

    const listed = JSON.parse((await run(['versions', recipe, '--json'])).out);
    assert.equal(listed.length, 1);
    assert.equal(listed[0].size, firstSize);
    assert.ok(!Number.isNaN(Date.parse(listed[0].at)));

    // Rendering the same recipe again keeps the earlier rendering once, never a copy of it.
    for (let i = 0; i < 2; i++) assert.equal((await run(['rebuild', recipe])).code, 0);
    const again = JSON.parse((await run(['versions', recipe, '--json'])).out);
    assert.equal(again.length, 2); // the first and the second rendering, each once
    fs.rmSync(path.join(path.dirname(recipe), '.versions', 'recipe', again[0].name), { recursive: true });

    const restored = await run(['restore', recipe, listed[0].name]);
    assert.equal(restored.code, 0, restored.err);
    assert.equal(fs.statSync(output).size, firstSize);
    assert.deepEqual(JSON.parse(fs.readFileSync(recipe, 'utf8')), baseRecipe);
    const after = JSON.parse((await run(['versions', recipe, '--json'])).out);
    assert.equal(after.length, 1);
    assert.notEqual(after[0].name, listed[0].name);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(path.dirname(recipe), '.versions', 'recipe',
      after[0].name, 'recipe.kept'), 'utf8')), edited);

    const unknown = await run(['restore', recipe, 'no-such-version']);
    assert.equal(unknown.code, 1);
    assert.match(unknown.err, /framegrab: no version no-such-version/);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
  }
});

test('a video the agent made without rebuild keeps the agent\'s recipe with its first rendering', { skip }, async () => {
  const { set, recipe } = makeSet();
  const output = path.join(set, 'video', 'main.mp4');
  try {
    const agents = { ...baseRecipe, texts: [{ id: 'title', text: 'The agent\'s title', start: 1, end: 5 }] };
    write(recipe, agents);
    fs.mkdirSync(path.dirname(output));
    fs.copyFileSync(path.join(set, 'work', 'main', 'source.mp4'), output);
    const agentsSize = fs.statSync(output).size;
    // Opening the cut screen lists the versions; then the edit is saved and rendered.
    assert.deepEqual(JSON.parse((await run(['versions', recipe, '--json'])).out), []);
    write(recipe, { ...agents, cuts: [{ from: 0, to: 5 }], texts: [{ id: 'title', text: 'New', start: 6, end: 8 }] });
    const rendered = await run(['rebuild', recipe]);
    assert.equal(rendered.code, 0, rendered.err);

    const [kept] = JSON.parse((await run(['versions', recipe, '--json'])).out);
    assert.equal(kept.size, agentsSize);
    const back = await run(['restore', recipe, kept.name]);
    assert.equal(back.code, 0, back.err);
    assert.deepEqual(JSON.parse(fs.readFileSync(recipe, 'utf8')), agents);
    assert.equal(fs.statSync(output).size, agentsSize);

    // A video made again by other means after a rendering counts as the agent's again.
    write(recipe, { ...agents, cuts: [{ from: 8, to: 9 }] });
    assert.equal((await run(['rebuild', recipe])).code, 0);
    write(recipe, agents);
    fs.copyFileSync(path.join(set, 'work', 'main', 'source.mp4'), output);
    await run(['versions', recipe, '--json']);
    write(recipe, { ...agents, cuts: [{ from: 0, to: 1 }] });
    assert.equal((await run(['rebuild', recipe])).code, 0);
    const [newest] = JSON.parse((await run(['versions', recipe, '--json'])).out);
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(path.dirname(recipe), '.versions', 'recipe',
      newest.name, 'recipe.kept'), 'utf8')), agents);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
  }
});

// The pids of the live processes whose command line mentions `text`.
function processesWith(text) {
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const state = fs.readFileSync(`/proc/${name}/stat`, 'utf8').replace(/^.*\) /s, '')[0];
      if (state !== 'Z' && fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) pids.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

test('framegrab killed with its parent leaves no ffmpeg running', { skip: skip || (process.platform !== 'linux' && 'Linux only') }, async () => {
  // A long rendering: a small source drawn at 1080p.
  const { set, recipe } = makeMediaSet('fg-orphan-', ['-f', 'lavfi', '-i', 'testsrc=s=320x180:r=10:d=120',
    '-c:v', 'libx264', '-preset', 'ultrafast']);
  try {
    write(recipe, { source: 'work/main/source.mp4', duration: 120, size: '1920x1080', fps: 30, output: 'video/main.mp4' });
    // The parent stands in for Clipforge, which gives framegrab the parent-death signal.
    const [program, args] = boundToParent(process.execPath, [script, 'rebuild', recipe]);
    const parent = spawn('sh', ['-c', '"$@"; :', 'sh', program, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve) => {
      let out = '';
      parent.stdout.on('data', (d) => {
        out += d;
        if (/rebuild: [1-9][\d.]* of/.test(out)) resolve();
      });
      parent.on('close', resolve);
    });
    assert.ok(processesWith(set).length >= 2, 'framegrab and its ffmpeg run');
    parent.kill('SIGKILL');
    const deadline = Date.now() + 10000;
    while (processesWith(set).length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(processesWith(set), []);
    assert.ok(fs.existsSync(path.join(set, 'video', '.main.tmp.mp4')), 'the partial file is left for the program to remove');
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
  }
});

test('outputs outside the set folder are refused and nothing is written', { skip }, async () => {
  const { set, recipe } = makeSet();
  const outside = path.join(os.tmpdir(), `fg-outside-${process.pid}.mp4`);
  try {
    for (const [output, poster] of [['../escaped.mp4', 'video/p.jpg'], [outside, 'video/p.jpg'], ['video/ok.mp4', '../p.jpg']]) {
      write(recipe, { ...baseRecipe, output, poster: { output: poster } });
      const r = await run(['rebuild', recipe]);
      assert.equal(r.code, 1, output);
      assert.match(r.err, /^framegrab: the (output|poster output) .* is outside the set folder/m);
    }
    assert.ok(!fs.existsSync(path.join(path.dirname(set), 'escaped.mp4')));
    assert.ok(!fs.existsSync(outside));
    assert.ok(!fs.existsSync(path.join(set, 'video')));

    // A folder of the set that links outside it does not let the output escape either.
    fs.mkdirSync(`${outside}.d`);
    fs.symlinkSync(`${outside}.d`, path.join(set, 'linked'));
    write(recipe, { ...baseRecipe, output: 'linked/main.mp4', poster: { output: 'video/p.jpg' } });
    const linked = await run(['rebuild', recipe]);
    assert.equal(linked.code, 1);
    assert.match(linked.err, /^framegrab: the output linked\/main\.mp4 is outside the set folder/m);
    assert.deepEqual(fs.readdirSync(`${outside}.d`), []);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
    fs.rmSync(`${outside}.d`, { recursive: true, force: true });
  }
});

test('a playlist or a concat list posing as a source or a sound is refused and names the file', { skip }, async () => {
  const { set, recipe } = makeSet();
  const source = path.join(set, 'work', 'main', 'source.mp4');
  try {
    fs.writeFileSync(path.join(set, 'work', 'main', 'hls.mp4'),
      `#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n${source}\n#EXT-X-ENDLIST\n`);
    fs.writeFileSync(path.join(set, 'work', 'main', 'list.m4a'), `ffconcat version 1.0\nfile '${source}'\n`);
    const refused = /is no plain video or audio file \(a playlist, a list of files or a container that names other files\): it is not read/;
    write(recipe, { ...baseRecipe, source: 'work/main/hls.mp4' });
    const playlist = await run(['rebuild', recipe]);
    assert.equal(playlist.code, 1);
    assert.match(playlist.err, /^framegrab: hls\.mp4 /m);
    assert.match(playlist.err, refused);
    write(recipe, { ...baseRecipe, audio: [{ id: 'music', file: 'work/main/list.m4a' }] });
    const sound = await run(['rebuild', recipe]);
    assert.equal(sound.code, 1);
    assert.match(sound.err, /^framegrab: list\.m4a /m);
    assert.match(sound.err, refused);
    assert.ok(!fs.existsSync(path.join(set, 'video', 'main.mp4')));
    // The real clip still renders.
    write(recipe, baseRecipe);
    const real = await run(['rebuild', recipe]);
    assert.equal(real.code, 0, real.err);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
  }
});

test('rebuild writes no temporary through a link planted at its name', { skip }, async () => {
  const { set, recipe } = makeSet();
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'fg-victims-'));
  const victim = (name) => path.join(outside, name);
  try {
    fs.writeFileSync(victim('video.mp4'), 'keep video');
    fs.writeFileSync(victim('rendered.json'), 'keep recipe');
    fs.mkdirSync(path.join(set, 'video'));
    fs.mkdirSync(path.join(set, 'work', 'main', '.versions', 'recipe'), { recursive: true });
    fs.symlinkSync(victim('video.mp4'), path.join(set, 'video', '.main.tmp.mp4'));
    fs.symlinkSync(path.relative(path.join(set, 'video'), victim('ghost.jpg')), path.join(set, 'video', '.main.tmp.jpg'));
    fs.symlinkSync(victim('rendered.json'), path.join(set, 'work', 'main', '.versions', 'recipe', 'rendered.json.tmp'));
    write(recipe, baseRecipe);
    const r = await run(['rebuild', recipe]);
    assert.equal(r.code, 0, r.err);
    assert.equal(fs.readFileSync(victim('video.mp4'), 'utf8'), 'keep video');
    assert.equal(fs.readFileSync(victim('rendered.json'), 'utf8'), 'keep recipe');
    assert.ok(!fs.existsSync(victim('ghost.jpg')));
    for (const made of ['video/main.mp4', 'video/main.jpg', 'work/main/.versions/recipe/rendered.json'])
      assert.ok(fs.lstatSync(path.join(set, made)).isFile(), made);

    // A versions folder that links outside is refused before anything is rendered or kept.
    fs.rmSync(path.join(set, 'work', 'main', '.versions'), { recursive: true });
    fs.mkdirSync(victim('versions'));
    fs.symlinkSync(victim('versions'), path.join(set, 'work', 'main', '.versions'));
    const linked = await run(['rebuild', recipe]);
    assert.equal(linked.code, 1);
    assert.match(linked.err, /^framegrab: the versions folder .* is outside the set folder/m);
    assert.deepEqual(fs.readdirSync(victim('versions')), []);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  }
});

// ffmpeg exits 0 after a full disk cut its trailer: the render fails naming the disk, and
// neither the broken file nor its temporary takes the video's place.
test('a render whose writes hit a full disk fails with the disk named', { skip }, async () => {
  const { set, recipe } = makeSet();
  const standIn = path.join(set, 'full-disk-ffmpeg');
  fs.writeFileSync(standIn, '#!/bin/sh\nfor last; do :; done\nprintf broken > "$last"\n'
    + 'echo "Error writing trailer of $last: No space left on device" >&2\nexit 0\n', { mode: 0o755 });
  try {
    write(recipe, baseRecipe);
    const r = await runFramegrab(['rebuild', recipe], { CF_OUT: undefined, CF_REAL_FFMPEG: standIn });
    assert.equal(r.code, 1);
    assert.match(r.err, /^framegrab: ffmpeg failed: Error writing trailer of .*\.main\.tmp\.mp4: No space left on device$/m);
    assert.deepEqual(fs.readdirSync(path.join(set, 'video')), []);
  } finally {
    fs.rmSync(set, { recursive: true, force: true });
  }
});

test('a recording writes its recipe, or updates only its own keys in an existing one', { skip }, async (t) => {
  const { set, recipe } = makeSet();
  const saved = process.env.CF_OUT;
  delete process.env.CF_OUT;
  t.after(() => {
    if (saved !== undefined) process.env.CF_OUT = saved;
    fs.rmSync(set, { recursive: true, force: true });
  });
  const source = path.join(set, 'work', 'main', 'source.mp4');

  // A new recipe: the set folder is the one holding work/.
  await writeRecordingRecipe(recipe, source);
  const text = fs.readFileSync(recipe, 'utf8');
  const { duration, ...made } = JSON.parse(text);
  assert.deepEqual(Object.keys(JSON.parse(text)), ['source', 'duration', 'size', 'fps']);
  assert.deepEqual(made, { source: 'work/main/source.mp4', size: '320x180', fps: 10 });
  assert.ok(Math.abs(duration - 10) < 0.1 && duration === Math.round(duration * 1000) / 1000, `duration ${duration}`);
  assert.ok(text.endsWith('}\n') && text.includes('\n  "source"'));

  // An existing recipe keeps its other keys in order; missing keys of the recording come last.
  write(recipe, { output: 'video/main.mp4', fps: 25, source: 'old.mp4', cuts: [{ from: 1, to: 2 }], extra: { kept: true } });
  await writeRecordingRecipe(recipe, source);
  const updated = JSON.parse(fs.readFileSync(recipe, 'utf8'));
  assert.deepEqual(Object.keys(updated), ['output', 'fps', 'source', 'cuts', 'extra', 'duration', 'size']);
  assert.deepEqual([updated.fps, updated.source, updated.size], [10, 'work/main/source.mp4', '320x180']);
  assert.deepEqual([updated.cuts, updated.extra], [[{ from: 1, to: 2 }], { kept: true }]);
  assert.deepEqual(fs.readdirSync(path.dirname(recipe)).filter((n) => n.endsWith('.tmp')), []);

  // Refused without touching anything: a recipe that is not an object, paths outside the set folder.
  fs.writeFileSync(recipe, '{ broken');
  await assert.rejects(writeRecordingRecipe(recipe, source), /cannot read the recipe/);
  assert.equal(fs.readFileSync(recipe, 'utf8'), '{ broken');
  process.env.CF_OUT = path.join(set, 'work');
  await assert.rejects(writeRecordingRecipe(path.join(set, 'work', 'r.json'), source.replace('/work/', '/')),
    /the recording .* is outside the set folder/);
  await assert.rejects(writeRecordingRecipe(path.join(set, 'r.json'), source), /the recipe .* is outside the set folder/);
  assert.ok(!fs.existsSync(path.join(set, 'work', 'r.json')) && !fs.existsSync(path.join(set, 'r.json')));
});

// A tool Clipforge did not find is never looked up by its bare name: stand-ins named ffmpeg
// and ffprobe first on the search path and in the working folder stay unrun.
test('rebuild without the found ffmpeg or ffprobe refuses and runs no stand-in', { skip }, async (t) => {
  const { set, recipe } = makeSet();
  t.after(() => fs.rmSync(set, { recursive: true, force: true }));
  write(recipe, baseRecipe);
  const ran = path.join(set, 'ran');
  for (const name of ['ffmpeg', 'ffprobe', 'ffmpeg.cmd', 'ffprobe.cmd'])
    fs.writeFileSync(path.join(set, name), `#!/bin/sh\necho ${name} >> "${ran}"\n`, { mode: 0o755 });
  const searchPath = `${set}${path.delimiter}${process.env.PATH}`;
  const cases = [
    { CF_REAL_FFMPEG: '', CF_REAL_FFPROBE: '', missing: 'ffprobe' },
    { CF_REAL_FFMPEG: ffmpeg, CF_REAL_FFPROBE: '', missing: 'ffprobe' },
    { CF_REAL_FFMPEG: ffmpeg, CF_REAL_FFPROBE: 'ffprobe', missing: 'ffprobe' },
    { CF_REAL_FFMPEG: 'ffmpeg', CF_REAL_FFPROBE: ffprobe, missing: 'ffmpeg' },
  ];
  for (const { missing, ...tools } of cases) {
    const r = await runFramegrab(['rebuild', recipe], { CF_OUT: undefined, PATH: searchPath, ...tools }, { cwd: set });
    const name = JSON.stringify(tools);
    assert.equal(r.code, 1, name);
    assert.equal(r.err.trim().split('\n').pop(), `framegrab: ${missing} not found — install it (Clipforge → Components)`, name);
    assert.ok(!fs.existsSync(ran), `${name}: ${fs.existsSync(ran) && fs.readFileSync(ran, 'utf8')}`);
    assert.ok(!fs.existsSync(path.join(set, 'video', 'main.mp4')), name);
  }
});

// What a child of framegrab (or cq, brimstop) finds programs in: no relative entry and nothing
// inside the project, the set folder or framegrab's working folder, reached by a link or not.
test('a child\'s search path holds no relative entry and no project folder', (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'fg-path-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const project = path.join(root, 'product');
  const outside = path.join(root, 'usr-bin');
  for (const dir of [path.join(project, 'node_modules', '.bin'), outside]) fs.mkdirSync(dir, { recursive: true });
  fs.symlinkSync(project, path.join(root, 'linked'));
  const env = { CF_PROJECT: project, CF_OUT: path.join(project, 'launch') };
  const cases = [
    ['.', ''],
    ['node_modules/.bin', ''],
    [project, ''],
    [path.join(project, 'node_modules', '.bin'), ''],
    [path.join(root, 'linked', 'node_modules', '.bin'), ''],
    [process.cwd(), ''],
    [outside, outside],
    [`${outside}${path.delimiter}.${path.delimiter}${project}${path.delimiter}${outside}2`, `${outside}${path.delimiter}${outside}2`],
  ];
  for (const [given, kept] of cases) assert.equal(childSearchPath(given, env), kept, given);
});
