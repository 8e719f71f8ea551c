// framegrab __preview: the JSON-line conversation over a small lavfi clip with the real ffmpeg.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';

import { textSlots } from '../framegrab.mjs';
import { ffmpeg, ffprobe, makeSet as makeMediaSet, mediaSkip, script } from './media.mjs';

const skip = mediaSkip('framegrab preview tests');

// A set folder with a 4-second mid-grey clip and its recipe under work/main.
function makeSet() {
  return makeMediaSet('fg-preview-', ['-f', 'lavfi', '-i', 'color=c=gray:s=320x180:r=10:d=4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '10', '-pix_fmt', 'yuv420p']);
}

const baseRecipe = {
  source: 'work/main/source.mp4',
  duration: 4,
  size: '320x180',
  fps: 10,
  output: 'video/main.mp4',
  // Drawn as written: "%" and "\" are not drawtext expansions.
  texts: [{ id: 'title', text: '100% W\\W', max: 20, start: 1, end: 2 }],
  transitions: [{ id: 'dip', at: 3, dur: 1, type: 'fade' }],
};

// The preview process with a reader of its reply lines.
function startPreview(recipe, args = ['--width', '160'], env = {}) {
  const child = spawn(process.execPath, [script, '__preview', recipe, ...args], { env: { ...process.env, ...env } });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const exited = new Promise((resolve) => child.on('close', (code) => resolve({ code, err })));
  return {
    child,
    exited,
    async next() {
      const { value, done } = await lines.next();
      assert.ok(!done, `the preview ended early: ${err}`);
      return JSON.parse(value);
    },
    send(message) {
      child.stdin.write((typeof message === 'string' ? message : JSON.stringify(message)) + '\n');
    },
    async ask(message) {
      this.send(message);
      return this.next();
    },
  };
}

// A JPEG decoded to grey pixels, with its size.
function decode(base64) {
  const jpeg = Buffer.from(base64, 'base64');
  const size = spawnSync(ffprobe, ['-v', 'error', '-show_entries', 'stream=codec_name,width,height', '-of', 'json', '-'],
    { input: jpeg });
  const stream = JSON.parse(size.stdout).streams[0];
  const gray = spawnSync(ffmpeg, ['-v', 'error', '-i', '-', '-vf', 'format=gray', '-f', 'rawvideo', '-'], { input: jpeg }).stdout;
  return { codec: stream.codec_name, width: stream.width, height: stream.height, gray };
}

const mean = (pixels) => pixels.reduce((s, p) => s + p, 0) / pixels.length;
// The share of pixels that differ clearly between two frames of one size.
const changed = (a, b) => a.filter((p, i) => Math.abs(p - b[i]) > 40).length / a.length;

test('preview renders composed frames at source time and follows recipe changes', { skip }, async (t) => {
  const { set, recipe } = makeSet();
  t.after(() => fs.rmSync(set, { recursive: true, force: true }));
  fs.writeFileSync(recipe, JSON.stringify(baseRecipe));
  const preview = startPreview(recipe, ['--width', '160'], { CF_OUT: set });
  t.after(() => preview.child.kill());
  assert.deepEqual(await preview.next(), { ready: true });

  const plain = await preview.ask({ t: 0.5, id: 1 });
  assert.equal(plain.t, 0.5);
  assert.deepEqual(plain.errors, []);
  const plainFrame = decode(plain.jpeg);
  assert.deepEqual([plainFrame.codec, plainFrame.width, plainFrame.height], ['mjpeg', 160, 90]);
  assert.ok(mean(plainFrame.gray) > 80, 'the grey source shows');

  const titled = await preview.ask({ t: 1.5, id: 2 });
  assert.equal(titled.t, 1.5);
  assert.ok(changed(decode(titled.jpeg).gray, plainFrame.gray) > 0.01, 'the text shows inside its span');
  const dip = await preview.ask({ t: 3, id: 3 });
  assert.ok(mean(decode(dip.jpeg).gray) < 30, 'the transition dips to black at its time');

  // A new recipe: no transition, and a text that is too long and badly timed.
  preview.send({ recipe: { ...baseRecipe, transitions: [], texts: [{ id: 'title', text: 'WWWWWWWW', max: 4, start: 2, end: 1 }] } });
  const edited = await preview.ask({ t: 3, id: 4 });
  assert.ok(changed(decode(edited.jpeg).gray, plainFrame.gray) < 0.001, 'no transition, and no text outside a span');
  assert.equal(edited.errors.length, 2);
  assert.match(edited.errors[0], /"title" has 8 characters, more than its max 4/);
  assert.match(edited.errors[1], /"title" has no valid span/);

  // Past the end shows the last frame; the reply keeps the asked time.
  const late = await preview.ask({ t: 99, id: 5 });
  assert.equal(late.t, 99);
  assert.ok(late.jpeg);

  // Bad requests answer an error and the process goes on; lines that are not objects get no reply.
  assert.match((await preview.ask({ t: 'soon', id: 6 })).error, /not a number/);
  preview.send('not json');
  preview.send('[1, 2]');
  preview.send({ recipe: { ...baseRecipe, source: 'work/main/missing.mp4' } });
  assert.match((await preview.ask({ t: 1, id: 7 })).error, /^the source work\/main\/missing\.mp4 does not exist$/);
  spawnSync('mkfifo', [path.join(set, 'work/main/pipe.mp4')]);
  preview.send({ recipe: { ...baseRecipe, source: 'work/main/pipe.mp4' } });
  assert.match((await preview.ask({ t: 1, id: 7 })).error, /^the source work\/main\/pipe\.mp4 is not a regular file$/);
  preview.send({ recipe: { ...baseRecipe, source: '../outside.mp4' } });
  assert.match((await preview.ask({ t: 1, id: 8 })).error, /outside the set folder/);
  preview.send({ recipe: 'not an object' });
  assert.match((await preview.ask({ t: 1, id: 9 })).error, /recipe is not a JSON object/);
  preview.send({ recipe: baseRecipe });
  assert.ok((await preview.ask({ t: 0.5, id: 10 })).jpeg);

  preview.send({ quit: true });
  assert.equal((await preview.exited).code, 0);
});

test('preview ends with 0 at the end of its input and fails at start on an unreadable recipe', { skip }, async (t) => {
  const { set, recipe } = makeSet();
  t.after(() => fs.rmSync(set, { recursive: true, force: true }));
  fs.writeFileSync(recipe, JSON.stringify(baseRecipe));
  const preview = startPreview(recipe, [], { CF_OUT: set });
  assert.deepEqual(await preview.next(), { ready: true });
  preview.child.stdin.end();
  assert.equal((await preview.exited).code, 0);

  for (const [name, text] of [['missing.json', null], ['broken.json', '{ not json'], ['list.json', '[]']]) {
    const file = path.join(set, 'work', 'main', name);
    if (text !== null) fs.writeFileSync(file, text);
    const bad = startPreview(file, [], { CF_OUT: set });
    const { code, err } = await bad.exited;
    assert.notEqual(code, 0, name);
    assert.match(err.trim(), /^framegrab: (cannot read the recipe|recipe is not a JSON object)[^\n]*$/, name);
  }
});

test('texts shown at the same time stack upward on the lowest free slots', () => {
  const always = { start: -Infinity, end: Infinity, lines: 1 };
  const span = (start, end, lines = 1) => ({ start, end, lines });
  const cases = [
    ['one after another share the bottom', [span(0, 2), span(2, 4), span(4, 6)], [0, 0, 0]],
    ['overlapping texts stack', [span(0, 10), span(3, 5), span(4, 6)], [0, 1, 2]],
    ['a freed slot is taken again', [span(0, 10), span(3, 5), span(4, 8), span(5, 7)], [0, 1, 2, 1]],
    ['two lines take two slots', [span(0, 10, 2), span(1, 2)], [0, 2]],
    ['a gap too small is skipped', [span(0, 9), span(0, 3), span(0, 9), span(4, 8, 2)], [0, 1, 2, 3]],
    ['the earlier start sits lower, whatever the list order', [span(3, 6), span(0, 5)], [1, 0]],
    ['an untimed text is always shown, lowest', [span(1, 2), always], [1, 0]],
    ['a text without a valid span takes no slot', [span(5, 1), span(0, 9)], [0, 0]],
  ];
  for (const [name, spans, slots] of cases) assert.deepEqual(textSlots(spans), slots, name);
  // No room below the frame's top: the top slots, over the others.
  assert.deepEqual(textSlots([span(0, 9), span(0, 9, 2), span(1, 9), span(2, 9, 2), span(3, 9)], 3), [0, 1, 2, 1, 2]);
});

test('texts shown at the same time are drawn apart in the frame', { skip }, async (t) => {
  const { set, recipe } = makeSet();
  t.after(() => fs.rmSync(set, { recursive: true, force: true }));
  const texts = [{ id: 'a', text: 'First', start: 0, end: 3 }, { id: 'b', text: 'Second', start: 1, end: 3 }];
  fs.writeFileSync(recipe, JSON.stringify({ ...baseRecipe, texts, transitions: [] }));
  const preview = startPreview(recipe, ['--width', '320'], { CF_OUT: set });
  t.after(() => preview.child.kill());
  assert.deepEqual(await preview.next(), { ready: true });
  // The bands of rows holding a text box (darker than the grey source).
  const bands = async (at) => {
    const { gray, width, height } = decode((await preview.ask({ t: at, id: at })).jpeg);
    const found = [];
    for (let y = 0, inside = false; y < height; y++) {
      const dark = gray.subarray(y * width, (y + 1) * width).some((p) => p < 90);
      if (dark && !inside) found.push(y);
      inside = dark;
    }
    return found.length;
  };
  assert.equal(await bands(0.5), 1);
  assert.equal(await bands(2), 2);
  preview.send({ quit: true });
});
