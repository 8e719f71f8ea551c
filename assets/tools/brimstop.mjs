#!/usr/bin/env node
// brimstop: runs a command and stops it, with everything it started, once it has run
// for the given number of seconds (a dev server, a recording, a demo script).
//
//   node brimstop.mjs <seconds> <command> [args...]
// Exit code: the command's own; 124 when it was stopped at its limit.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';
import { childEnv } from './framegrab.mjs';

export const STOPPED = 124;

// A Windows system program by its full path (never looked up on the search path or in the
// working folder).
const system32 = (name) => path.win32.join(process.env.SystemRoot || 'C:\\Windows', 'System32', name);

function stopTree(child) {
  if (process.platform === 'win32') {
    spawn(system32('taskkill.exe'), ['/PID', String(child.pid), '/T', '/F'], { stdio: 'ignore', cwd: os.tmpdir() });
    return;
  }
  try {
    process.kill(-child.pid, 'SIGTERM'); // its own process group
  } catch {}
  setTimeout(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  }, 2000).unref();
}

export function brimstop(seconds, command, args) {
  return new Promise((resolve) => {
    // The caller's command in the caller's working folder, with a search path that holds no
    // project folder (childEnv).
    const child = spawn(command, args, {
      stdio: 'inherit',
      env: childEnv(),
      detached: process.platform !== 'win32',
      shell: process.platform === 'win32' ? system32('cmd.exe') : false,
    });
    let stopped = false;
    const timer = setTimeout(() => {
      stopped = true;
      process.stderr.write(`brimstop: stopping ${command} after ${seconds} s\n`);
      stopTree(child);
    }, seconds * 1000);
    child.on('error', (error) => {
      clearTimeout(timer);
      process.stderr.write(`brimstop: ${error.message}\n`);
      resolve(127);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      if (stopped) stopTree(child); // leftovers of the group
      resolve(stopped ? STOPPED : code ?? (signal ? 128 : 1));
    });
  });
}

async function main(argv) {
  const seconds = Number(argv[0]);
  if (!(seconds > 0) || argv.length < 2) {
    process.stderr.write('usage: node brimstop.mjs <seconds> <command> [args...]\n');
    return 2;
  }
  return brimstop(seconds, argv[1], argv.slice(2));
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) process.exitCode = await main(process.argv.slice(2));
