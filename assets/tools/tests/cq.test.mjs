// cq against a small fake of the render queue's API on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import os from 'node:os';
import fs from 'node:fs';

const cq = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'cq.mjs');

// A fake queue: every job ends as `outcome` after one wait request.
async function fakeQueue(outcome) {
  const seen = { posts: [], paths: [] };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      seen.paths.push(`${req.method} ${req.url}`);
      const json = (status, value) => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (!req.url.startsWith('/tok/')) return json(404, { error: 'not found' });
      if (req.url === '/tok/health') return json(200, { ok: true, ffmpeg: outcome.ffmpeg ?? '' });
      if (req.method === 'POST' && req.url === '/tok/jobs') {
        seen.posts.push(JSON.parse(body));
        const target = seen.posts.at(-1).args?.at(-1);
        if (outcome.writes && path.isAbsolute(target ?? '')) fs.writeFileSync(target, outcome.writes);
        return json(201, { id: 'j1', name: 'ffmpeg', status: 'queued', position: 1 });
      }
      if (req.url.startsWith('/tok/jobs/j1?wait=')) return json(200, { id: 'j1', name: 'ffmpeg', ...outcome });
      if (req.url === '/tok/jobs/j1/log') {
        res.writeHead(200, { 'content-type': 'text/plain' });
        return res.end('Output #0, mp4\n');
      }
      json(404, { error: 'no such action' });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { seen, address: `http://127.0.0.1:${server.address().port}/tok`, close: () => server.close() };
}

function run(args, env) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [cq, ...args], { cwd: os.tmpdir(), env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    const bytes = [];
    child.stdout.on('data', (c) => {
      bytes.push(c);
      out += c;
    });
    child.stderr.on('data', (c) => (err += c));
    child.on('close', (code) => resolve({ code, out, err, bytes: Buffer.concat(bytes) }));
  });
}

test('ffmpeg-wrap submits the arguments with folder and tag and exits with ffmpeg\'s code', async (t) => {
  const cases = [
    [{ status: 'done', exit_code: 0 }, 0, ''],
    [{ status: 'failed', exit_code: 8, error: 'process exited with code 8' }, 8, ''],
    [{ status: 'failed', exit_code: 0, error: 'result file not found: /x.mp4' }, 1, 'result file not found'],
    [{ status: 'canceled', error: 'agent finished' }, 1, 'agent finished'],
  ];
  for (const [outcome, code, message] of cases) {
    const q = await fakeQueue(outcome);
    t.after(q.close);
    const r = await run(['ffmpeg-wrap', '-i', 'a b.mp4', 'out.mp4'], { CF_QUEUE: `${q.address}/`, CF_TAG: 'p::s1' });
    assert.equal(r.code, code, r.err);
    assert.match(r.err, /Output #0/);
    assert.ok(r.err.includes(message));
    assert.deepEqual(q.seen.posts, [{ args: ['-i', 'a b.mp4', 'out.mp4'], name: 'ffmpeg', workdir: os.tmpdir(), tag: 'p::s1' }]);
  }
});

test('without a queue address: the real ffmpeg runs, or a clear error', async () => {
  // None found, or a bare name: refused in the words of the components check, nothing looked up.
  for (const given of ['', 'ffmpeg']) {
    const none = await run(['ffmpeg-wrap', '-version'], { CF_QUEUE: '', CF_REAL_FFMPEG: given });
    assert.equal(none.code, 127);
    assert.equal(none.err, 'cq: ffmpeg not found — install it (Clipforge → Components)\n');
  }
  const other = await run(['health'], { CF_QUEUE: '' });
  assert.equal(other.code, 2);
  const unknown = await run(['frobnicate'], { CF_QUEUE: 'http://127.0.0.1:9/x' });
  assert.equal(unknown.code, 2);
  assert.match(unknown.err, /unknown command: frobnicate/);
});

test('an error answer of the queue is shown with its status', async (t) => {
  const q = await fakeQueue({ status: 'done' });
  t.after(q.close);
  const r = await run(['status', 'j2'], { CF_QUEUE: q.address.replace('/tok', '/bad') });
  assert.equal(r.code, 1);
  assert.match(r.err, /render queue: 404 not found/);
});

test('ffmpeg-wrap keeps what ffmpeg prints on standard output', async (t) => {
  // Calls that encode nothing run the real ffmpeg here, found through the queue's health answer.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cq-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const real = path.join(dir, 'ffmpeg');
  fs.writeFileSync(real, '#!/bin/sh\nprintf "real:%s\\n" "$@"\n', { mode: 0o755 });
  const q = await fakeQueue({ status: 'done', exit_code: 0, ffmpeg: real });
  t.after(q.close);
  const version = await run(['ffmpeg-wrap', '-version'], { CF_QUEUE: q.address, CF_REAL_FFMPEG: '' });
  assert.equal(version.code, 0, version.err);
  assert.equal(version.out, 'real:-version\n');
  assert.deepEqual(q.seen.posts, []);

  // Output to "-" goes to a file whose bytes are copied to standard output; the null muxer stays.
  const bytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x00, 0xff, 0x0a]);
  const piped = await fakeQueue({ status: 'done', exit_code: 0, writes: bytes });
  t.after(piped.close);
  const r = await run(['ffmpeg-wrap', '-i', 'a.mp4', '-f', 'image2pipe', '-vcodec', 'png', '-'], { CF_QUEUE: piped.address });
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(r.bytes, bytes);
  const file = piped.seen.posts[0].args.at(-1);
  assert.ok(path.isAbsolute(file) && file !== '-');
  assert.equal(fs.existsSync(file), false);
  await run(['ffmpeg-wrap', '-i', 'a.mp4', '-f', 'null', '-'], { CF_QUEUE: piped.address });
  assert.deepEqual(piped.seen.posts[1].args, ['-i', 'a.mp4', '-f', 'null', '-']);

  // Reading standard input cannot wait in the queue.
  const stdin = await run(['ffmpeg-wrap', '-i', '-', 'out.mp4'], { CF_QUEUE: piped.address, CF_REAL_FFMPEG: real });
  assert.equal(stdin.out, 'real:-i\nreal:-\nreal:out.mp4\n');
  assert.equal(piped.seen.posts.length, 2);
});
