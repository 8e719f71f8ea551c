#!/usr/bin/env node
// framegrab: Clipforge's capture tool. It drives the system's Chromium through
// playwright-core (installed once by `prepare` under ~/.clipforge/framegrab from a
// pinned, integrity-checked lock) and encodes with the real ffmpeg (CF_REAL_FFMPEG).
//
//   framegrab prepare
//   framegrab record <url> --out video.mp4 [--seconds 5] [--width 1280] [--height 720]
//                          [--fps 25] [--steps steps.json] [--wait ms]
//   framegrab record --window [<title>] --out video.mp4 [--seconds 5] [--fps 25]
//   framegrab screenshot <url> --out shot.png [--width 1280] [--height 720]
//                          [--full-page] [--steps steps.json] [--wait ms]
//
// A steps file is a JSON array run in order on the page: {"wait": ms}, {"goto": url},
// {"click": selector}, {"hover": selector}, {"fill": selector, "text": "..."},
// {"type": "..."}, {"press": "Enter"}, {"scroll": pixels}, {"waitFor": selector}.
//
// Each command is one async function of its arguments that answers an exit code; the
// `commands` table maps command words to them. Failures throw FramegrabError, printed
// as one last line "framegrab: <message>" on standard error.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';

export const PLAYWRIGHT_VERSION = '1.66.0';
const PLAYWRIGHT_INTEGRITY =
  'sha512-VjAtmvoI0E5oNYeas7l4sVNybr2Q0fW67YLQGdXQgYvG4YV2DivtSDRaKnVuJuRYhqE6lBs/Mbq7B0FELupSjA==';

// The same texts as assets/tools/package.json and package-lock.json (a test keeps them equal).
export const PACKAGE_JSON = {
  name: 'clipforge-framegrab',
  version: '1.0.0',
  private: true,
  description: "Capture browser driver of Clipforge's framegrab tool",
  dependencies: { 'playwright-core': PLAYWRIGHT_VERSION },
};

export const PACKAGE_LOCK = {
  name: 'clipforge-framegrab',
  version: '1.0.0',
  lockfileVersion: 3,
  requires: true,
  packages: {
    '': {
      name: 'clipforge-framegrab',
      version: '1.0.0',
      dependencies: { 'playwright-core': PLAYWRIGHT_VERSION },
    },
    'node_modules/playwright-core': {
      version: PLAYWRIGHT_VERSION,
      integrity: PLAYWRIGHT_INTEGRITY,
      license: 'Apache-2.0',
      bin: { 'playwright-core': 'cli.js' },
      engines: { node: '>=20' },
    },
  },
};

export const LAUNCH_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export class FramegrabError extends Error {}

// ---------------------------------------------------------------- shared helpers

export function homeDir() {
  return process.env.HOME || process.env.USERPROFILE || os.homedir();
}

// Where playwright-core lives; its package.json there is how a ready browser is found.
export function browserDir() {
  return path.join(homeDir(), '.clipforge', 'framegrab');
}

function installedVersion(dir = browserDir()) {
  try {
    const file = path.join(dir, 'node_modules', 'playwright-core', 'package.json');
    return JSON.parse(fs.readFileSync(file, 'utf8')).version || null;
  } catch {
    return null;
  }
}

export function findChromium() {
  const candidates = [process.env.CF_CHROMIUM];
  if (process.platform === 'win32') {
    for (const base of [process.env.ProgramFiles, process.env['ProgramFiles(x86)'], process.env.LOCALAPPDATA]) {
      if (!base) continue;
      candidates.push(path.join(base, 'Google', 'Chrome', 'Application', 'chrome.exe'));
      candidates.push(path.join(base, 'Chromium', 'Application', 'chrome.exe'));
      candidates.push(path.join(base, 'Microsoft', 'Edge', 'Application', 'msedge.exe'));
    }
  } else {
    candidates.push('/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome');
  }
  return candidates.find((c) => c && fs.existsSync(c)) || null;
}

// The real ffmpeg: never the substitute command that sends work to the render queue.
export function realFfmpeg() {
  return process.env.CF_REAL_FFMPEG || 'ffmpeg';
}

// Options "--name value" and flags "--name" (those listed in `flags`); the rest in `_`.
export function parseArgs(argv, flags = []) {
  const out = { _: [] };
  for (let i = 0; i < argv.length; i++) {
    const word = argv[i];
    if (!word.startsWith('--')) {
      out._.push(word);
      continue;
    }
    const name = word.slice(2);
    if (flags.includes(name)) out[name] = true;
    else if (i + 1 >= argv.length) throw new FramegrabError(`${word} needs a value`);
    else out[name] = argv[++i];
  }
  return out;
}

function number(value, fallback, name) {
  if (value === undefined) return fallback;
  const n = Number(value);
  if (!Number.isFinite(n) || n <= 0) throw new FramegrabError(`--${name} must be a positive number`);
  return n;
}

function run(program, args, options = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let err = '';
    child.stdout.on('data', () => {});
    child.stderr.on('data', (d) => (err += d));
    child.on('error', (error) => resolve({ code: -1, err: error.message }));
    child.on('close', (code) => resolve({ code: code ?? -1, err }));
  });
}

function writeWhole(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file + '.tmp', text);
  fs.renameSync(file + '.tmp', file);
}

export function loadPlaywright() {
  if (installedVersion() !== PLAYWRIGHT_VERSION)
    throw new FramegrabError('the capture browser is not ready: run "framegrab prepare"');
  const require = createRequire(path.join(browserDir(), 'package.json'));
  return require('playwright-core');
}

export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new FramegrabError('Chromium not found (install chromium)');
  const { chromium } = loadPlaywright();
  return chromium.launch({ executablePath, headless: true, args: LAUNCH_ARGS });
}

async function openPage(browser, url, width, height, waitMs) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  if (waitMs) await page.waitForTimeout(waitMs);
  return { context, page };
}

export function readSteps(file) {
  if (!file) return [];
  let steps;
  try {
    steps = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    throw new FramegrabError(`cannot read the steps ${file}: ${error.message}`);
  }
  if (!Array.isArray(steps)) throw new FramegrabError(`the steps ${file} are not a JSON array`);
  return steps;
}

export async function runSteps(page, steps) {
  for (const step of steps) {
    if ('wait' in step) await page.waitForTimeout(Number(step.wait) || 0);
    else if ('goto' in step) await page.goto(step.goto, { waitUntil: 'load' });
    else if ('click' in step) await page.click(step.click);
    else if ('hover' in step) await page.hover(step.hover);
    else if ('fill' in step) await page.fill(step.fill, String(step.text ?? ''));
    else if ('type' in step) await page.keyboard.type(String(step.type), { delay: 60 });
    else if ('press' in step) await page.keyboard.press(step.press);
    else if ('scroll' in step) await page.mouse.wheel(0, Number(step.scroll) || 0);
    else if ('waitFor' in step) await page.waitForSelector(step.waitFor);
    else throw new FramegrabError(`unknown step ${JSON.stringify(step)}`);
  }
}

// ---------------------------------------------------------------- commands

async function prepare() {
  if (!findChromium()) throw new FramegrabError('Chromium not found (install chromium)');
  const dir = browserDir();
  if (installedVersion(dir) !== PLAYWRIGHT_VERSION) {
    writeWhole(path.join(dir, 'package.json'), JSON.stringify(PACKAGE_JSON, null, 2) + '\n');
    writeWhole(path.join(dir, 'package-lock.json'), JSON.stringify(PACKAGE_LOCK, null, 2) + '\n');
    const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
    const result = await run(npm, ['ci', '--ignore-scripts', '--no-audit', '--no-fund'], {
      cwd: dir,
      shell: process.platform === 'win32',
      env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' },
    });
    if (result.code !== 0) {
      const last = result.err.trim().split('\n').pop() || `exit code ${result.code}`;
      throw new FramegrabError(`npm ci failed: ${last.trim()}`);
    }
    if (installedVersion(dir) !== PLAYWRIGHT_VERSION)
      throw new FramegrabError(`playwright-core ${PLAYWRIGHT_VERSION} did not install`);
  }
  const browser = await launchBrowser();
  await browser.close();
  process.stdout.write(`framegrab: capture browser ready (playwright-core ${PLAYWRIGHT_VERSION})\n`);
  return 0;
}

// Pipes JPEG frames to ffmpeg at a constant rate: the latest frame is repeated until the
// page paints a new one, so the video lasts exactly as long as the recording.
function startEncoder(out, fps, width, height) {
  fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  const ffmpeg = spawn(
    realFfmpeg(),
    ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'image2pipe', '-framerate', String(fps),
     '-c:v', 'mjpeg', '-i', '-',
     '-vf', `scale=${width}:${height}:force_original_aspect_ratio=decrease,pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p`,
     '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-r', String(fps), '-movflags', '+faststart', out],
    { stdio: ['pipe', 'ignore', 'pipe'] },
  );
  let err = '';
  ffmpeg.stderr.on('data', (d) => (err += d));
  const done = new Promise((resolve) => {
    ffmpeg.on('error', (error) => resolve({ code: -1, err: error.message }));
    ffmpeg.on('close', (code) => resolve({ code: code ?? -1, err }));
  });
  ffmpeg.stdin.on('error', () => {});
  return {
    async write(frame) {
      if (!ffmpeg.stdin.write(frame)) await new Promise((r) => ffmpeg.stdin.once('drain', r));
    },
    async finish() {
      ffmpeg.stdin.end();
      const result = await done;
      if (result.code !== 0)
        throw new FramegrabError(`ffmpeg failed: ${result.err.trim().split('\n').pop() || result.code}`);
    },
  };
}

async function recordPage(url, options) {
  const { out, seconds, fps, width, height, steps, waitMs } = options;
  const browser = await launchBrowser();
  try {
    const { context, page } = await openPage(browser, url, width, height, waitMs);
    let latest = await page.screenshot({ type: 'jpeg', quality: 90 });
    const cdp = await context.newCDPSession(page);
    cdp.on('Page.screencastFrame', ({ data, sessionId }) => {
      latest = Buffer.from(data, 'base64');
      cdp.send('Page.screencastFrameAck', { sessionId }).catch(() => {});
    });
    await cdp.send('Page.startScreencast', { format: 'jpeg', quality: 90, maxWidth: width, maxHeight: height });
    const encoder = startEncoder(out, fps, width, height);
    const started = Date.now();
    let stepsDone = steps.length === 0;
    let stepError = null;
    const acting = runSteps(page, steps)
      .catch((error) => (stepError = error))
      .finally(() => (stepsDone = true));
    const total = Math.round(seconds * fps);
    for (let written = 0; written < total;) {
      const due = Math.min(total, Math.floor(((Date.now() - started) / 1000) * fps) + 1);
      while (written < due) {
        await encoder.write(latest);
        written++;
      }
      await new Promise((r) => setTimeout(r, 1000 / fps / 2));
    }
    await cdp.send('Page.stopScreencast').catch(() => {});
    await encoder.finish();
    if (!stepsDone) process.stderr.write('framegrab: the steps ran longer than the recording\n');
    else await acting;
    if (stepError) throw new FramegrabError(`a step failed: ${stepError.message}`);
  } finally {
    await browser.close().catch(() => {});
  }
}

// A desktop window (Windows, by title) or the whole X display (Linux) through ffmpeg.
async function recordWindow(title, { out, seconds, fps }) {
  let input;
  if (process.platform === 'win32') input = ['-f', 'gdigrab', '-framerate', String(fps), '-i', title ? `title=${title}` : 'desktop'];
  else if (process.env.DISPLAY) input = ['-f', 'x11grab', '-framerate', String(fps), '-i', process.env.DISPLAY];
  else throw new FramegrabError('no display to record (DISPLAY is not set)');
  fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  const result = await run(realFfmpeg(), ['-hide_banner', '-loglevel', 'error', '-y', ...input, '-t', String(seconds),
    '-vf', 'scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p', '-c:v', 'libx264', '-preset', 'veryfast', out]);
  if (result.code !== 0) throw new FramegrabError(`ffmpeg failed: ${result.err.trim().split('\n').pop() || result.code}`);
}

async function record(argv) {
  const args = parseArgs(argv, ['window']);
  if (!args.out) throw new FramegrabError('record needs --out <file.mp4>');
  const steps = readSteps(args.steps);
  const options = {
    out: args.out,
    seconds: number(args.seconds, 5, 'seconds'),
    fps: number(args.fps, 25, 'fps'),
    width: Math.round(number(args.width, 1280, 'width') / 2) * 2,
    height: Math.round(number(args.height, 720, 'height') / 2) * 2,
    steps,
    waitMs: args.wait ? number(args.wait, 0, 'wait') : 0,
  };
  if (args.window) await recordWindow(args._[0] || '', options);
  else if (args._.length === 1) await recordPage(args._[0], options);
  else throw new FramegrabError('record needs a page address or --window');
  process.stdout.write(`framegrab: recorded ${options.seconds} s to ${args.out}\n`);
  return 0;
}

async function screenshot(argv) {
  const args = parseArgs(argv, ['full-page']);
  if (args._.length !== 1 || !args.out) throw new FramegrabError('screenshot needs <url> and --out <file.png>');
  const steps = readSteps(args.steps);
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, args._[0], number(args.width, 1280, 'width'),
      number(args.height, 720, 'height'), args.wait ? number(args.wait, 0, 'wait') : 0);
    await runSteps(page, steps);
    fs.mkdirSync(path.dirname(path.resolve(args.out)), { recursive: true });
    await page.screenshot({ path: args.out, fullPage: Boolean(args['full-page']) });
  } finally {
    await browser.close().catch(() => {});
  }
  process.stdout.write(`framegrab: saved ${args.out}\n`);
  return 0;
}

async function help() {
  const text = fs.readFileSync(new URL(import.meta.url), 'utf8').split('\n');
  const usage = text.slice(1, text.findIndex((line) => line.startsWith('import')));
  process.stdout.write(usage.map((line) => line.replace(/^\/\/ ?/, '')).join('\n') + '\n');
  return 0;
}

export const commands = { prepare, record, screenshot, help };

export async function main(argv) {
  const [word, ...rest] = argv;
  const command = commands[word];
  if (!command) {
    process.stderr.write(`framegrab: unknown command ${word ?? '(none)'}; commands: ${Object.keys(commands).join(', ')}\n`);
    return 2;
  }
  try {
    return await command(rest);
  } catch (error) {
    const message = error instanceof FramegrabError ? error.message : error?.message || String(error);
    process.stderr.write(`framegrab: ${message.split('\n')[0]}\n`);
    return 1;
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) process.exitCode = await main(process.argv.slice(2));
