// brimstop and cf.js.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const tools = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

function node(script, args, env = {}) {
  return spawnSync(process.execPath, [path.join(tools, script), ...args], {
    encoding: 'utf8',
    env: { ...process.env, ...env },
    timeout: 30000,
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
}

test('brimstop passes the exit code through and stops a command tree at its limit', { skip: process.platform === 'win32' }, () => {
  assert.equal(node('brimstop.mjs', ['5', 'sh', '-c', 'exit 7']).status, 7);
  assert.equal(node('brimstop.mjs', ['x', 'sh']).status, 2);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brimstop-'));
  const pids = path.join(dir, 'pids');
  const result = node('brimstop.mjs', ['1', 'sh', '-c', `sleep 60 & echo $! >> ${pids}; (sleep 60 & echo $! >> ${pids}); wait`]);
  assert.equal(result.status, 124);
  const started = fs.readFileSync(pids, 'utf8').trim().split('\n').map(Number);
  assert.equal(started.length, 2);
  const deadline = Date.now() + 5000;
  while (started.some(alive) && Date.now() < deadline) spawnSync('sleep', ['0.1']);
  assert.deepEqual(started.filter(alive), []);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('cf.js tells the run context and the files a manifest misses', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cf-'));
  const env = node('cf.js', ['env'], { CF_OUT: dir, CF_TAG: 'p::s1' });
  assert.equal(env.status, 0);
  assert.equal(JSON.parse(env.stdout).CF_TAG, 'p::s1');
  fs.mkdirSync(path.join(dir, 'video'));
  fs.writeFileSync(path.join(dir, 'video', 'a.mp4'), '');
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({
    videos: [{ id: 'a', file: 'video/a.mp4' }, { id: 'b', file: 'video/b.mp4', poster: 'video/b.jpg' }],
  }));
  const check = node('cf.js', ['check'], { CF_OUT: dir });
  assert.equal(check.status, 1);
  assert.match(check.stdout, /missing: video\/b\.mp4\nmissing: video\/b\.jpg\n2 file\(s\) missing/);
  fs.writeFileSync(path.join(dir, 'manifest.json'), '{ not json');
  assert.match(node('cf.js', ['check'], { CF_OUT: dir }).stderr, /^cf: /);
  fs.rmSync(dir, { recursive: true, force: true });
});
