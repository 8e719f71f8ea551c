// cq against a small fake of the render queue's API on 127.0.0.1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import os from 'node:os';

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
      if (req.method === 'POST' && req.url === '/tok/jobs') {
        seen.posts.push(JSON.parse(body));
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
    child.stdout.on('data', (c) => (out += c));
    child.stderr.on('data', (c) => (err += c));
    child.on('exit', (code) => resolve({ code, out, err }));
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
  const none = await run(['ffmpeg-wrap', '-version'], { CF_QUEUE: '', CF_REAL_FFMPEG: '' });
  assert.equal(none.code, 127);
  assert.match(none.err, /CF_QUEUE is not set/);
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
