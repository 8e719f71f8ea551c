#!/usr/bin/env node
// cq: client of Clipforge's render queue. The queue's base address comes from CF_QUEUE,
// the tag of every submitted job from CF_TAG.
//
//   cq ffmpeg-wrap <ffmpeg args...>   run ffmpeg as a queue job, print its output, exit with its code
//                                     (calls without -i or reading standard input run the real ffmpeg here)
//   cq submit [options] -- <ffmpeg args...>
//   cq cmd [options] -- <command line...>
//        options: --name N, --output PATH, --timeout SEC, --wait
//   cq health | cq list [--all] | cq status <id> | cq wait <id> | cq log <id> [--tail N] | cq cancel <id>
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { pipeline } from 'node:stream/promises';
import { childEnv } from './framegrab.mjs';

// One wait request stays well below the server's 600 s cap.
const WAIT_SEC = 240;
const FINISHED = new Set(['done', 'failed', 'canceled']);

class UsageError extends Error {}

function base() {
  const address = (process.env.CF_QUEUE || '').trim().replace(/\/+$/, '');
  if (!address) throw new UsageError('CF_QUEUE is not set: no render queue to talk to');
  return address;
}

// node:http rather than fetch: fetch's first use costs a few hundred milliseconds of start-up.
const agent = new http.Agent({ keepAlive: true });

function call(method, path, body) {
  const url = new URL(`${base()}/${path}`);
  const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, agent, headers: data ? { 'content-type': 'application/json', 'content-length': data.length } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('error', reject);
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        const json = (res.headers['content-type'] || '').startsWith('application/json') ? safeParse(text) : null;
        if (res.statusCode < 200 || res.statusCode > 299) reject(new Error(`render queue: ${res.statusCode} ${json?.error ?? text.trim()}`));
        else resolve(json ?? text);
      });
    });
    req.on('error', (e) => reject(new Error(`render queue unreachable: ${e.message}`)));
    req.end(data ?? undefined);
  });
}

function safeParse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

async function waitJob(id) {
  for (;;) {
    const job = await call('GET', `jobs/${encodeURIComponent(id)}?wait=${WAIT_SEC}`);
    if (FINISHED.has(job.status)) return job;
  }
}

function jobLine(job) {
  const parts = [job.id, job.status];
  if (job.position) parts.push(`#${job.position}`);
  if (job.progress?.time) parts.push(`time=${job.progress.time}`);
  parts.push(job.name);
  if (job.error) parts.push(`— ${job.error}`);
  return parts.join('  ');
}

function parseOptions(argv) {
  const opts = { wait: false };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--') {
      rest.push(...argv.slice(i + 1));
      break;
    }
    if (a === '--wait') opts.wait = true;
    else if (a === '--all') opts.all = true;
    else if (['--name', '--output', '--timeout', '--tail'].includes(a)) {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      opts[a.slice(2)] = argv[++i];
    } else rest.push(a);
  }
  return { opts, rest };
}

function jobBody(opts, extra) {
  const body = { ...extra, workdir: process.cwd(), tag: process.env.CF_TAG || '' };
  if (opts.name) body.name = opts.name;
  if (opts.output) body.output = opts.output;
  if (opts.timeout) {
    const sec = Number(opts.timeout);
    if (!(sec > 0)) throw new UsageError('--timeout takes seconds above 0');
    body.timeout_sec = sec;
  }
  return body;
}

// Cancels the job when this process is interrupted, then exits like an interrupted ffmpeg.
function cancelOnSignal(id) {
  const handler = async (signal) => {
    try {
      await call('POST', `jobs/${encodeURIComponent(id)}/cancel`);
    } catch {}
    process.exit(signal === 'SIGINT' ? 130 : 143);
  };
  process.once('SIGINT', handler);
  process.once('SIGTERM', handler);
}

// The real ffmpeg (a full path) in the caller's working folder, which its arguments are
// relative to, with a search path that holds no project folder.
function runDirect(program, args) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: 'inherit', env: childEnv() });
    child.on('error', (e) => {
      process.stderr.write(`cq: cannot start ${program}: ${e.message}\n`);
      resolve(127);
    });
    child.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)));
  });
}

const isPipe = (a) => a === '-' || a === 'pipe:' || a === 'pipe:1';
const readsStdin = (args) => args.some((a, i) => args[i - 1] === '-i' && (a === '-' || a === 'pipe:' || a === 'pipe:0'));

// Positions of the arguments that make ffmpeg write to standard output: a last argument
// "-" or "pipe:"/"pipe:1" (unless the null muxer writes there) and a -progress target.
function stdoutTargets(args) {
  const targets = [];
  args.forEach((a, i) => {
    if (i > 0 && args[i - 1] === '-progress' && isPipe(a)) targets.push(i);
  });
  const last = args.length - 1;
  if (last > 0 && isPipe(args[last]) && args[last - 1] !== '-i' && args[last - 1] !== '-progress') {
    const afterInput = args.lastIndexOf('-i') + 2;
    const format = args.slice(afterInput).reduce((f, a, i, rest) => (a === '-f' ? rest[i + 1] : f), '');
    if (format !== 'null') targets.push(last);
  }
  return targets;
}

// The real ffmpeg by the full path Clipforge found (given, or told by the queue); empty when
// there is none, never a bare name that the system would look up.
async function realFfmpeg() {
  const fullOnly = (p) => (typeof p === 'string' && path.isAbsolute(p.trim()) ? p.trim() : '');
  const known = fullOnly(process.env.CF_REAL_FFMPEG || '');
  if (known || !(process.env.CF_QUEUE || '').trim()) return known;
  try {
    return fullOnly((await call('GET', 'health'))?.ffmpeg);
  } catch {
    return '';
  }
}

// A call that encodes nothing (-version, -encoders, -h ...) or that reads standard input
// cannot or need not wait in the queue: the real ffmpeg runs here with this process's
// standard streams.
async function ffmpegDirect(args) {
  const real = await realFfmpeg();
  if (!real) {
    process.stderr.write('cq: ffmpeg not found — install it (Clipforge → Components)\n');
    return 127;
  }
  return runDirect(real, args);
}

async function ffmpegWrap(args) {
  if (!(process.env.CF_QUEUE || '').trim() || !args.includes('-i') || readsStdin(args)) return ffmpegDirect(args);
  // What ffmpeg would print on standard output goes to files that are copied there after the job.
  const targets = stdoutTargets(args);
  const files = targets.map((_, n) => path.join(os.tmpdir(), `cq-${process.pid}-${Date.now()}-${n}.out`));
  const jobArgs = [...args];
  targets.forEach((at, n) => (jobArgs[at] = files[n]));
  try {
    return await queueJob(jobArgs, files);
  } finally {
    for (const file of files) fs.rmSync(file, { force: true });
  }
}

async function queueJob(args, stdoutFiles) {
  const created = await call('POST', 'jobs', jobBody({}, { args, name: 'ffmpeg' }));
  cancelOnSignal(created.id);
  const job = await waitJob(created.id);
  const log = await call('GET', `jobs/${encodeURIComponent(job.id)}/log`);
  if (typeof log === 'string' && log.trim()) process.stderr.write(log);
  // ffmpeg that printed nothing on standard output still succeeded.
  const printedNothing = job.status === 'failed' && job.exit_code === 0 && stdoutFiles.some((f) => job.error === `result file is empty: ${f}`);
  if (job.status === 'done' || printedNothing) {
    for (const file of stdoutFiles) if (fs.existsSync(file)) await pipeline(fs.createReadStream(file), process.stdout, { end: false });
    return 0;
  }
  if (job.status === 'failed' && job.exit_code !== undefined && job.exit_code !== 0) return job.exit_code > 0 ? job.exit_code : 1;
  process.stderr.write(`cq: ${job.error || job.status}\n`);
  return 1;
}

async function submit(argv, kind) {
  const { opts, rest } = parseOptions(argv);
  if (!rest.length) throw new UsageError(kind === 'cmd' ? 'cmd needs a command line' : 'submit needs ffmpeg arguments');
  const extra = kind === 'cmd' ? { command: rest.join(' ') } : { args: rest };
  let job = await call('POST', 'jobs', jobBody(opts, extra));
  if (!opts.wait) {
    process.stdout.write(`${job.id}\n`);
    return 0;
  }
  cancelOnSignal(job.id);
  job = await waitJob(job.id);
  process.stdout.write(`${jobLine(job)}\n`);
  return job.status === 'done' ? 0 : 1;
}

async function main(argv) {
  const [command, ...rest] = argv;
  switch (command) {
    case 'ffmpeg-wrap':
      return ffmpegWrap(rest);
    case 'submit':
      return submit(rest, 'ffmpeg');
    case 'cmd':
      return submit(rest, 'cmd');
    case 'health': {
      process.stdout.write(`${JSON.stringify(await call('GET', 'health'))}\n`);
      return 0;
    }
    case 'list': {
      const { opts } = parseOptions(rest);
      // Spaces go as %20: URLSearchParams would send "+", which not every server reads as a space.
      const query = [];
      if (!opts.all) query.push('status=queued,running');
      if (process.env.CF_TAG) query.push(`tag=${encodeURIComponent(process.env.CF_TAG)}`);
      const { jobs } = await call('GET', `jobs?${query.join('&')}`);
      for (const job of jobs) process.stdout.write(`${jobLine(job)}\n`);
      return 0;
    }
    case 'status':
    case 'wait': {
      if (!rest[0]) throw new UsageError(`${command} needs a job id`);
      const job = command === 'wait' ? await waitJob(rest[0]) : await call('GET', `jobs/${encodeURIComponent(rest[0])}`);
      process.stdout.write(`${JSON.stringify(job, null, 2)}\n`);
      return command === 'wait' && job.status !== 'done' ? 1 : 0;
    }
    case 'log': {
      const { opts, rest: ids } = parseOptions(rest);
      if (!ids[0]) throw new UsageError('log needs a job id');
      const tail = opts.tail ? `?tail=${encodeURIComponent(opts.tail)}` : '';
      process.stdout.write(await call('GET', `jobs/${encodeURIComponent(ids[0])}/log${tail}`));
      return 0;
    }
    case 'cancel': {
      if (!rest[0]) throw new UsageError('cancel needs a job id');
      process.stdout.write(`${jobLine(await call('POST', `jobs/${encodeURIComponent(rest[0])}/cancel`))}\n`);
      return 0;
    }
    default:
      throw new UsageError(`unknown command: ${command ?? '(none)'} — use ffmpeg-wrap, submit, cmd, health, list, status, wait, log or cancel`);
  }
}

main(process.argv.slice(2)).then(
  (code) => process.exit(code),
  (e) => {
    process.stderr.write(`cq: ${e.message}\n`);
    process.exit(e instanceof UsageError ? 2 : 1);
  },
);
