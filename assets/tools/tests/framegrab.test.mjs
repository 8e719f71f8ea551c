// framegrab: its pinned lock, and a real recording of a page served on 127.0.0.1.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { PACKAGE_JSON, PACKAGE_LOCK, findChromium, main, mediaInput, parseArgs, writeWhole } from '../framegrab.mjs';
import { runFramegrab as run, tools } from './media.mjs';

function readJson(name) {
  return JSON.parse(fs.readFileSync(path.join(tools, name), 'utf8'));
}

test('prepare installs exactly the committed, integrity-pinned lock', () => {
  assert.deepEqual(PACKAGE_JSON, readJson('package.json'));
  assert.deepEqual(PACKAGE_LOCK, readJson('package-lock.json'));
  const entry = PACKAGE_LOCK.packages['node_modules/playwright-core'];
  assert.match(entry.integrity, /^sha512-/);
  assert.equal(entry.version, PACKAGE_JSON.dependencies['playwright-core']);
});

test('arguments, unknown commands and errors end in one "framegrab:" line', async () => {
  assert.deepEqual(parseArgs(['a', '--out', 'x.mp4', '--full-page', 'b'], ['full-page']),
    { _: ['a', 'b'], out: 'x.mp4', 'full-page': true });
  // After "--" every word is a plain argument, one that starts with "--" too.
  assert.deepEqual(parseArgs(['r.json', '--', '--out'], ['json']), { _: ['r.json', '--out'] });
  assert.deepEqual(mediaInput('a.mp4'), ['-format_whitelist', 'mov,matroska', '-i', 'a.mp4']);
  assert.equal(await main(['nonsense']), 2);
  const missing = await run(['record', 'http://127.0.0.1:1/'], {});
  assert.equal(missing.code, 1);
  assert.equal(missing.err.trim().split('\n').pop(), 'framegrab: record needs --out <file.mp4>');
});

test('a whole write never goes through a link at its temporary or final name', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'framegrab-links-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const outside = path.join(dir, 'outside');
  fs.mkdirSync(outside);
  const victim = path.join(outside, 'victim.txt');
  fs.writeFileSync(victim, 'keep');
  const set = path.join(dir, 'set');
  fs.mkdirSync(set);
  const plants = {
    absolute: victim,
    relative: path.join('..', 'outside', 'victim.txt'),
    dangling: path.join(outside, 'ghost.txt'),
  };
  for (const [kind, target] of Object.entries(plants)) {
    const file = path.join(set, `${kind}.json`);
    fs.symlinkSync(target, `${file}.tmp`);
    writeWhole(file, kind);
    assert.equal(fs.readFileSync(file, 'utf8'), kind, kind);
    assert.ok(!fs.existsSync(`${file}.tmp`), kind);
  }
  const linked = path.join(set, 'linked.json');
  fs.symlinkSync(victim, linked);
  assert.throws(() => writeWhole(linked, 'bad'), /is a link/);
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep');
  assert.ok(!fs.existsSync(path.join(outside, 'ghost.txt')));
});

test('a write in a set makes folders below the set folder only, never the set folder again', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'framegrab-moved-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const set = path.join(dir, 'project', 'sets', 's1');
  fs.mkdirSync(path.join(set, 'work', 'a'), { recursive: true });
  const rendered = path.join(set, 'work', 'a', '.versions', 'recipe', 'rendered.json');
  writeWhole(rendered, 'first', set);
  assert.equal(fs.readFileSync(rendered, 'utf8'), 'first');
  // The project moved away while a run still names its old path: nothing is made there.
  fs.renameSync(path.join(dir, 'project'), path.join(dir, 'moved'));
  assert.throws(() => writeWhole(rendered, 'late', set), /set folder .* is not there/);
  assert.throws(() => writeWhole(path.join(set, 'new', 'x.json'), 'late', path.join(dir, 'project')),
    /set folder .* is not there/);
  assert.deepEqual(fs.readdirSync(dir), ['moved']);
  assert.throws(() => writeWhole(path.join(dir, 'outside.json'), 'x', path.join(dir, 'moved')), /outside the set folder/);
});

const chromium = findChromium();
const npm = spawnSync('npm', ['--version']).status === 0;
const skip = !chromium ? 'Chromium is not installed' : !npm ? 'npm is not installed' : false;
if (skip) console.log(`# skipped the recording test: ${skip}`);

test('records a local page to an mp4 and takes a screenshot', { skip }, async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'framegrab-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const env = { HOME: home, USERPROFILE: home };

  const notReady = await run(['screenshot', 'http://127.0.0.1:1/', '--out', path.join(home, 'x.png')], env);
  assert.equal(notReady.code, 1);
  assert.match(notReady.err, /run "framegrab prepare"/);

  const prepared = await run(['prepare'], env);
  assert.equal(prepared.code, 0, prepared.err);
  assert.ok(fs.existsSync(path.join(home, '.clipforge/framegrab/node_modules/playwright-core/package.json')));
  const again = await run(['prepare'], env);
  assert.equal(again.code, 0, again.err);

  const page = '<body style="margin:0;background:#123"><div id="b" style="position:absolute;width:80px;height:80px;background:#f80"></div>'
    + '<button id="go" onclick="document.body.style.background=\'#fff\'">go</button>'
    + '<script>let x=0;setInterval(()=>{x+=5;b.style.left=x%600+"px"},16)</script></body>';
  const server = http.createServer((req, res) => res.end(page));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  const url = `http://127.0.0.1:${server.address().port}/`;

  const steps = path.join(home, 'steps.json');
  fs.writeFileSync(steps, JSON.stringify([{ wait: 500 }, { click: '#go' }]));
  const video = path.join(home, 'out', 'page.mp4');
  const recorded = await run(['record', url, '--out', video, '--seconds', '3', '--width', '640', '--height', '360', '--steps', steps], env);
  assert.equal(recorded.code, 0, recorded.err);
  const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=codec_name,width,height',
    '-of', 'json', video], { encoding: 'utf8' });
  assert.equal(probe.status, 0, probe.stderr);
  const info = JSON.parse(probe.stdout);
  assert.equal(info.streams[0].codec_name, 'h264');
  assert.equal(info.streams[0].width, 640);
  assert.equal(info.streams[0].height, 360);
  assert.ok(Math.abs(Number(info.format.duration) - 3) < 0.2, info.format.duration);

  const shot = path.join(home, 'shot.png');
  const taken = await run(['screenshot', url, '--out', shot, '--width', '800', '--height', '600'], env);
  assert.equal(taken.code, 0, taken.err);
  const png = fs.readFileSync(shot);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), 800);
  assert.equal(png.readUInt32BE(20), 600);
});
