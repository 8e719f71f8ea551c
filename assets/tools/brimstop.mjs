#!/usr/bin/env node
// brimstop: runs a command and stops it, with everything it started, once it has run
// for the given number of seconds (a dev server, a recording, a demo script).
//
//   node brimstop.mjs <seconds> <command> [args...]
// Exit code: the command's own; 124 when it was stopped at its limit.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import process from 'node:process';
import { pathToFileURL } from 'node:url';

export const STOPPED = 124;

function stopTree(child) {
  if (process.platform === 'win32') {
    spawn('taskkill', ['/PID', String(child.pid), '/T', '/F'], { stdio: 'ignore' });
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
    const child = spawn(command, args, {
      stdio: 'inherit',
      detached: process.platform !== 'win32',
      shell: process.platform === 'win32',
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
