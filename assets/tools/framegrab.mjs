#!/usr/bin/env node
// framegrab: Clipforge's capture tool. It drives the system's Chromium through
// playwright-core (installed once by `prepare` under ~/.clipforge/framegrab from a
// pinned, integrity-checked lock) and encodes with the real ffmpeg (CF_REAL_FFMPEG).
//
//   framegrab prepare
//   framegrab record <url> --out video.mp4 [--seconds 5] [--width 1280] [--height 720]
//                          [--fps 25] [--steps steps.json] [--wait ms] [--recipe recipe.json]
//   framegrab record --window [<title>] --out video.mp4 [--seconds 5] [--fps 25]
//                          [--recipe recipe.json]
//   framegrab screenshot <url> --out shot.png [--width 1280] [--height 720]
//                          [--full-page] [--steps steps.json] [--wait ms]
//   framegrab rebuild <recipe.json>
//   framegrab versions <recipe.json> [--json]
//   framegrab restore <recipe.json> <version>
//   framegrab __preview <recipe.json> [--width 960]
//
// record --recipe writes an edit recipe for the recording (inside the set folder, like the
// recording): "source" (the recording, relative to the set folder), "duration", "size" and
// "fps"; a recipe already there keeps all its other keys.
//
// rebuild renders a recipe's "source" video (cut, with its audio tracks, text overlays
// and transitions) into its "output" and poster; the rendering it replaces is kept as a version.
// Recipe paths resolve inside the set folder: CF_OUT, else the folder holding the
// recipe's work/ folder, else the recipe's own folder.
//
// __preview is a long-running process for Clipforge's cut screen, speaking JSON lines:
// it prints {"ready":true}, then reads {"recipe": {...}} (render from this recipe now on),
// {"t": seconds, "id": n} (answered with {"jpeg": base64, "t": seconds, "errors": [...]},
// the composed frame at that source time, or {"error": "..."}) and {"quit": true}.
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
import readline from 'node:readline';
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
  return candidates.find((c) => c && path.isAbsolute(c) && fs.existsSync(c)) || null;
}

// A program Clipforge found, by the full path it handed over in `variable`; never a bare name,
// which the system would look up on the search path or, on Windows, in the working folder first.
// None handed over: the same words as Clipforge's check of the components.
export function toolPath(variable, name) {
  const given = (process.env[variable] || '').trim();
  if (!given || !path.isAbsolute(given))
    throw new FramegrabError(`${name} not found — install it (Clipforge → Components)`);
  return given;
}

// The real ffmpeg and ffprobe: never the substitute commands that send work to the render queue.
export function realFfmpeg() {
  return toolPath('CF_REAL_FFMPEG', 'ffmpeg');
}

export function realFfprobe() {
  return toolPath('CF_REAL_FFPROBE', 'ffprobe');
}

// The Windows command interpreter by its full path (never looked up).
export function windowsShell() {
  return path.win32.join(process.env.SystemRoot || 'C:\\Windows', 'System32', 'cmd.exe');
}

// Options "--name value" and flags "--name" (those listed in `flags`); the rest in `_`.
// Every word after "--" is one of the rest, so a value from a project is never an option.
export function parseArgs(argv, flags = []) {
  const out = { _: [] };
  for (let i = 0; i < argv.length; i++) {
    const word = argv[i];
    if (word === '--') {
      out._.push(...argv.slice(i + 1));
      break;
    }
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

// On Linux the programs framegrab starts (ffmpeg, ffprobe, npm) get the parent-death signal
// through setpriv, so they end when framegrab ends, however it ends (Clipforge kills framegrab
// when it ends itself). On Windows Clipforge's job object holds them.
const setpriv = process.platform === 'linux' ? ['/usr/bin/setpriv', '/bin/setpriv'].find((p) => fs.existsSync(p)) : undefined;

export function boundToParent(program, args) {
  return setpriv ? [setpriv, ['--pdeathsig', 'KILL', '--', program, ...args]] : [program, args];
}

const insideOf = (root, entry) => {
  const rel = path.relative(root, entry);
  return !rel || (rel !== '..' && !rel.startsWith(`..${path.sep}`) && !path.isAbsolute(rel));
};

// A search path for the programs framegrab starts: only entries that name a folder in full,
// none inside the project, the set folder or framegrab's own working folder (unless that is
// the temporary folder), so that no program the project holds is found by a child that
// looks one up.
export function childSearchPath(searchPath, env = process.env) {
  const cwd = path.resolve(process.cwd()) === path.resolve(os.tmpdir()) ? '' : process.cwd();
  const roots = [env.CF_PROJECT, env.CF_OUT, cwd].filter((r) => r && path.isAbsolute(r) && path.dirname(path.resolve(r)) !== path.resolve(r));
  const forms = (p) => {
    try {
      return [path.resolve(p), fs.realpathSync(p)];
    } catch {
      return [path.resolve(p)];
    }
  };
  const outer = roots.flatMap(forms);
  return String(searchPath || '')
    .split(path.delimiter)
    .filter((entry) => entry && path.isAbsolute(entry) && !forms(entry).some((e) => outer.some((r) => insideOf(r, e))))
    .join(path.delimiter);
}

// The environment of a child: this one's, with every PATH variable cut to childSearchPath.
export function childEnv(env = process.env) {
  const out = { ...env };
  for (const key of Object.keys(out)) if (key.toUpperCase() === 'PATH') out[key] = childSearchPath(out[key], env);
  if (process.platform === 'win32') out.NoDefaultCurrentDirectoryInExePath = '1'; // cmd skips the working folder
  return out;
}

// Starts a program (by its full path) in the temporary folder unless `options.cwd` names
// another, with childEnv; `done` answers its exit code (-1 when it could not start), its
// standard output (unless `onOutput` takes the chunks) and its standard error.
function start(program, args, { onOutput, ...options } = {}) {
  const child = spawn(...boundToParent(program, args), {
    stdio: ['ignore', 'pipe', 'pipe'],
    ...options,
    cwd: options.cwd || os.tmpdir(),
    env: childEnv(options.env),
  });
  const out = [];
  let err = '';
  child.stdout?.on('data', onOutput ?? ((d) => out.push(d)));
  child.stderr.on('data', (d) => (err += d));
  const done = new Promise((resolve) => {
    child.on('error', (error) => resolve({ code: -1, out: Buffer.concat(out), err: error.message }));
    child.on('close', (code) => resolve({ code: code ?? -1, out: Buffer.concat(out), err }));
  });
  return { child, done };
}

const run = (program, args, options) => start(program, args, options).done;

const lastLine = (text) => text.trim().split('\n').pop();

// The words for an input that ffmpeg or ffprobe refused for its container (mediaInput's
// whitelist), naming the file by the line after the refusal ("<path>: Invalid argument");
// empty when no input was refused.
export function refusedInput(err) {
  const lines = String(err).split('\n');
  const at = lines.findIndex((line) => line.includes('Format not on whitelist'));
  if (at < 0) return '';
  const next = lines[at + 1] ?? '';
  const colon = next.lastIndexOf(': ');
  const name = colon > 0 ? path.basename(next.slice(0, colon).trim()) : 'An input file';
  return `${name} is no plain video or audio file (a playlist, a list of files or a container that names other files): it is not read`;
}

// A write error ffmpeg reports and still exits 0 after (a full disk at the trailer): the
// output is broken all the same.
const writeFailure = /No space left on device|Disk quota exceeded/i;

// ffmpeg's output of a finished run; a failed run throws its last error line or the input it
// refused, a run whose writes failed the line that says why.
function ffmpegResult({ code, out, err }) {
  const failedWrite = err.split('\n').find((line) => writeFailure.test(line));
  if (failedWrite) throw new FramegrabError(`ffmpeg failed: ${failedWrite.trim()}`);
  if (code !== 0) throw new FramegrabError(refusedInput(err) || `ffmpeg failed: ${lastLine(err) || code}`);
  return out;
}

// An input from the set, opened only as a plain container that names no other file (a
// playlist, a concat list or an image sequence posing as a video is refused by ffmpeg).
const VIDEO_FORMATS = 'mov,matroska';
const AUDIO_FORMATS = 'mov,matroska,mp3,wav,ogg,flac,aac';
export const mediaInput = (file, formats = VIDEO_FORMATS) => ['-format_whitelist', formats, '-i', file];

// Starts the real ffmpeg logging errors only (see start).
function startFfmpeg(args, options) {
  return start(realFfmpeg(), ['-hide_banner', '-loglevel', 'error', ...args], options);
}

// Runs the real ffmpeg to its end: its standard output, or its last error line thrown.
const ffmpeg = (args, options) => startFfmpeg(args, options).done.then(ffmpegResult);

// Makes the missing folders of `dir`, one at a time below `base` (a set folder), never
// `base` nor a folder above it: a set folder moved or deleted meanwhile is not made again at
// its old path. Without a base (a path of no set) the whole chain is made.
function makeFolder(dir, base) {
  const target = path.resolve(dir);
  if (!base) {
    fs.mkdirSync(target, { recursive: true });
    return;
  }
  const root = path.resolve(base);
  const rel = path.relative(root, target);
  if (rel.startsWith('..') || path.isAbsolute(rel)) throw new FramegrabError(`${dir} is outside the set folder ${base}`);
  if (!fs.statSync(root, { throwIfNoEntry: false })?.isDirectory())
    throw new FramegrabError(`the set folder ${base} is not there (moved or deleted)`);
  let current = root;
  for (const name of rel.split(path.sep).filter(Boolean)) {
    current = path.join(current, name);
    try {
      fs.mkdirSync(current); // its parent gone meanwhile: refused, not made again
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
  }
}

const makeParent = (file, base) => makeFolder(path.dirname(path.resolve(file)), base);

// The set folder an output named on the command line is made in: CF_OUT when it holds it.
function outputBase(file) {
  const out = process.env.CF_OUT;
  if (!out) return undefined;
  const rel = path.relative(path.resolve(out), path.resolve(file));
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel) ? out : undefined;
}

// Refuses an output name that is a link: a tool writing there (ffmpeg's -y, a browser's
// screenshot) would write through it, wherever it leads.
export function refuseLink(file) {
  let stat = null;
  try {
    stat = fs.lstatSync(file);
  } catch {
    return;
  }
  if (stat.isSymbolicLink()) throw new FramegrabError(`${file} is a link`);
}

// Removes whatever stands at `file` but a folder; a link goes as a link.
function removeEntry(file) {
  try {
    if (!fs.lstatSync(file).isDirectory()) fs.unlinkSync(file);
  } catch {
    // nothing stands there
  }
}

// A file created new at `file`, never through a link: what stood there is removed first
// and the file is opened exclusively. Answers its descriptor.
export function createNew(file) {
  removeEntry(file);
  const { O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW = 0 } = fs.constants;
  return fs.openSync(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o666);
}

// Written through `file` + ".tmp" and a rename, so a failure leaves the old file whole.
export function writeWhole(file, text, base) {
  makeParent(file, base);
  refuseLink(file);
  const tmp = file + '.tmp';
  const fd = createNew(tmp);
  try {
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
  } catch (error) {
    fs.closeSync(fd);
    fs.rmSync(tmp, { force: true });
    throw error;
  }
  fs.closeSync(fd);
  fs.renameSync(tmp, file);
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
  return chromium.launch({ executablePath, headless: true, args: LAUNCH_ARGS, env: childEnv() });
}

async function openPage(browser, url, width, height, waitMs) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  if (waitMs) await page.waitForTimeout(waitMs);
  return { context, page };
}

// A JSON file's text and value; `what` names the file in the error.
function readJson(file, what) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    return { text, value: JSON.parse(text) };
  } catch (error) {
    throw new FramegrabError(`cannot read the ${what} ${file}: ${error.message}`);
  }
}

export function readSteps(file) {
  if (!file) return [];
  const steps = readJson(file, 'steps').value;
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
    // npm.cmd on Windows runs through the system's own command interpreter, named in full.
    const npm = toolPath('CF_NPM', 'npm');
    const viaShell = process.platform === 'win32' && /\.(cmd|bat)$/i.test(npm);
    const result = await run(viaShell ? `"${npm}"` : npm, ['ci', '--ignore-scripts', '--no-audit', '--no-fund'], {
      cwd: dir,
      shell: viaShell ? windowsShell() : false,
      env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' },
    });
    if (result.code !== 0) {
      const last = lastLine(result.err) || `exit code ${result.code}`;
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

// A key frame every two seconds: recordings are edit sources, and the preview seeks in them.
function keyInterval(fps) {
  return String(Math.max(1, Math.round(fps * 2)));
}

// Pipes JPEG frames to ffmpeg at a constant rate: the latest frame is repeated until the
// page paints a new one, so the video lasts exactly as long as the recording.
function startEncoder(out, fps, width, height) {
  makeParent(out, outputBase(out));
  refuseLink(out);
  const { child: ffmpeg, done } = startFfmpeg(
    ['-y', '-f', 'image2pipe', '-framerate', String(fps), '-c:v', 'mjpeg', '-i', '-',
     '-vf', `scale=${width}:${height}:force_original_aspect_ratio=decrease,pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p`,
     '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-g', keyInterval(fps), '-r', String(fps),
     '-movflags', '+faststart', out],
    { stdio: ['pipe', 'ignore', 'pipe'] },
  );
  ffmpeg.stdin.on('error', () => {});
  return {
    async write(frame) {
      if (!ffmpeg.stdin.write(frame)) await new Promise((r) => ffmpeg.stdin.once('drain', r));
    },
    async finish() {
      ffmpeg.stdin.end();
      ffmpegResult(await done);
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
  makeParent(out, outputBase(out));
  refuseLink(out);
  await ffmpeg(['-y', ...input, '-t', String(seconds),
    '-vf', 'scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p', '-c:v', 'libx264', '-preset', 'veryfast',
    '-g', keyInterval(fps), out]);
}

async function record(argv) {
  const args = parseArgs(argv, ['window']);
  if (!args.out) throw new FramegrabError('record needs --out <file.mp4>');
  args.out = path.resolve(args.out); // ffmpeg works in a folder of its own
  if (args.recipe) recordingRecipePlaces(args.recipe, args.out);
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
  if (args.recipe) {
    await writeRecordingRecipe(args.recipe, args.out);
    process.stdout.write(`framegrab: wrote the recipe ${args.recipe}\n`);
  }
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
    makeParent(args.out, outputBase(args.out));
    refuseLink(args.out);
    await page.screenshot({ path: args.out, fullPage: Boolean(args['full-page']) });
  } finally {
    await browser.close().catch(() => {});
  }
  process.stdout.write(`framegrab: saved ${args.out}\n`);
  return 0;
}

// ---------------------------------------------------------------- rendering recipes

function seconds(value, fallback = 0) {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) ? n : fallback;
}

function isObject(value) {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value);
}

function objects(value) {
  return Array.isArray(value) ? value.filter(isObject) : [];
}

// The parts of [0, duration] that no cut covers.
export function keptRanges(cuts, duration) {
  const pairs = objects(cuts)
    .map((c) => [Math.max(seconds(c.from), 0), Math.min(seconds(c.to), duration)])
    .filter(([a, b]) => b > a)
    .sort((x, y) => x[0] - y[0]);
  const kept = [];
  let cursor = 0;
  for (const [a, b] of pairs) {
    if (a > cursor) kept.push([cursor, a]);
    cursor = Math.max(cursor, b);
  }
  if (cursor < duration) kept.push([cursor, duration]);
  return kept;
}

// The real path of a file, or, when it does not exist yet, of its nearest existing folder
// with the rest of the path joined on.
function realPath(file) {
  const full = path.resolve(file);
  try {
    return fs.realpathSync(full);
  } catch {
    const parent = path.dirname(full);
    return parent === full ? full : path.join(realPath(parent), path.basename(full));
  }
}

export function setFolder(recipeFile) {
  if (process.env.CF_OUT) return fs.realpathSync(process.env.CF_OUT);
  const dir = path.dirname(realPath(recipeFile));
  for (let d = dir; path.dirname(d) !== d; d = path.dirname(d))
    if (path.basename(d) === 'work') return path.dirname(d);
  return dir;
}

// A recipe path taken inside the set folder; a path leading outside it is refused.
export function insideSet(setDir, value, what) {
  if (typeof value !== 'string' || !value) throw new FramegrabError(`the recipe names no ${what}`);
  const full = path.resolve(setDir, value);
  // A link inside the folder may lead elsewhere: the resolved path must stay inside too.
  for (const [root, file] of [[setDir, full], [realPath(setDir), realPath(full)]]) {
    const rel = path.relative(root, file);
    if (!rel || rel.startsWith('..') || path.isAbsolute(rel))
      throw new FramegrabError(`the ${what} ${value} is outside the set folder ${setDir}`);
  }
  return full;
}

// A recipe file's text and the JSON object it holds.
function loadRecipe(file) {
  const { text, value: recipe } = readJson(file, 'recipe');
  if (!isObject(recipe)) throw new FramegrabError('recipe is not a JSON object');
  return { text, recipe };
}

const readRecipe = (file) => loadRecipe(file).recipe;

// A file a recipe names to read, inside the set folder (insideSet), and its file status: a
// regular file only, since a pipe there would hold ffmpeg and ffprobe until they are killed.
function readableInSet(setDir, value, what) {
  const file = insideSet(setDir, value, what);
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    throw new FramegrabError(`the ${what} ${value} does not exist`);
  }
  if (!stat.isFile()) throw new FramegrabError(`the ${what} ${value} is not a regular file`);
  return { file, stat };
}

// The recipe's source video, inside the set folder, and its file status.
const sourceOf = (setDir, recipe) => readableInSet(setDir, recipe.source, 'source');

// Where a recipe's outputs and versions live, all checked against the set folder.
function recipePlaces(file, recipe) {
  const setDir = setFolder(file);
  const output = insideSet(setDir, recipe.output, 'output');
  const poster = isObject(recipe.poster) && typeof recipe.poster.output === 'string'
    && recipe.poster.output ? insideSet(setDir, recipe.poster.output, 'poster output') : '';
  const store = insideSet(setDir, path.join(path.dirname(path.resolve(file)), '.versions', path.basename(file, '.json')),
    'versions folder');
  return { setDir, output, poster, store };
}

async function probe(file) {
  const result = await run(realFfprobe(), ['-v', 'error', '-show_entries',
    'format=duration:stream=codec_type,width,height,avg_frame_rate,r_frame_rate,duration', '-of', 'json',
    ...mediaInput(file)]);
  if (result.code !== 0) throw new FramegrabError(refusedInput(result.err) || `ffprobe cannot read ${file}`);
  const info = JSON.parse(result.out);
  const streams = info.streams || [];
  const video = streams.find((s) => s.codec_type === 'video') || {};
  const rate = (text) => {
    const [n, d] = String(text ?? '').split('/').map(Number);
    return d > 0 && n > 0 ? n / d : 0;
  };
  return {
    duration: Number(info.format?.duration) || 0,
    videoDuration: Number(video.duration) || 0,
    audio: streams.some((s) => s.codec_type === 'audio'),
    width: Number(video.width) || 0,
    height: Number(video.height) || 0,
    fps: Math.round(rate(video.avg_frame_rate) || rate(video.r_frame_rate)),
  };
}

// The nearest even pixel count, at least 2.
const even = (n) => Math.max(2, Math.round(n / 2) * 2);

function frameSize(value) {
  const m = typeof value === 'string' ? /^(\d+)x(\d+)$/.exec(value) : null;
  return m ? [even(Number(m[1])), even(Number(m[2]))] : [1920, 1080];
}

const num = (n) => String(Math.round(n * 1000) / 1000);

// When a text overlay is shown: from `start` up to `end`, or all the time when either is not a number.
function textSpan(t) {
  return typeof t.start === 'number' && typeof t.end === 'number'
    ? { start: t.start, end: t.end }
    : { start: -Infinity, end: Infinity };
}

// The slot (counted in text lines from the bottom) of each overlay of `spans` ({start, end,
// lines}): overlays shown at the same time stack upward without overlapping, each on the lowest
// slots free for its whole span; the one that starts first (then the one earlier in the list)
// sits lower. Overlays that only touch (one ends where the next starts) share slots. An overlay
// that finds no room below `limit` (the frame's top) is drawn on the top slots, over the others.
export function textSlots(spans, limit = Infinity) {
  const slots = new Array(spans.length).fill(0);
  const order = spans.map((s, i) => i).filter((i) => spans[i].end > spans[i].start)
    .sort((a, b) => spans[a].start - spans[b].start || a - b);
  let shown = []; // the overlays still shown, by their lowest slot
  let firstEnd = Infinity; // when the first of them ends
  for (const i of order) {
    const { start, end, lines } = spans[i];
    if (firstEnd <= start) {
      shown = shown.filter((s) => s.end > start);
      firstEnd = Math.min(...shown.map((s) => s.end), Infinity);
    }
    firstEnd = Math.min(firstEnd, end);
    let from = 0;
    let at = 0;
    for (; at < shown.length && shown[at].from < from + lines && from + lines <= limit; at++)
      from = Math.max(from, shown[at].from + shown[at].lines);
    if (from + lines > limit) {
      slots[i] = Math.max(limit - lines, 0);
      continue;
    }
    shown.splice(at, 0, { end, from, lines });
    slots[i] = from;
  }
  return slots;
}

// The composed picture of a recipe in source time: the source at the recipe's size and rate
// with its text overlays and transitions, as one filter chain from [0:v] (no output label).
// rebuild cuts this chain's frames; the preview takes single frames of it. Text overlays are
// files in tmpDir named without their folder (a full path would need filter-graph escaping,
// a Windows drive's colon for one), so ffmpeg runs with tmpDir as its working folder.
export function videoChain(recipe, tmpDir) {
  const [width, height] = frameSize(recipe.size);
  const fps = Math.round(seconds(recipe.fps, 30)) || 30;
  let chain = `[0:v]fps=${fps},scale=${width}:${height}:force_original_aspect_ratio=decrease,`
    + `pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p`;
  const fontSize = Math.round(height / 12);
  const border = Math.round(height / 60);
  // One slot holds a line of text in its box, with a gap to the next.
  const slot = Math.ceil(fontSize * 1.25) + 2 * border + Math.round(border / 2);
  const drawn = objects(recipe.texts)
    .map((t, i) => ({ i, t, text: typeof t.text === 'string' ? t.text : '' }))
    .filter(({ text }) => text);
  const slots = textSlots(drawn.map(({ t, text }) => ({ ...textSpan(t), lines: text.split('\n').length })),
    Math.max(1, Math.floor((height - height / 10) / slot)));
  drawn.forEach(({ i, t, text }, n) => {
    const textFile = `text${i}.txt`;
    fs.writeFileSync(path.join(tmpDir, textFile), text);
    const lift = slots[n] * slot;
    // expansion=none: the text is drawn as written, "%" and "\" included.
    let draw = `,drawtext=textfile=${textFile}:expansion=none:fontsize=${fontSize}:fontcolor=white`
      + `:box=1:boxcolor=black@0.5:boxborderw=${border}:x=(w-text_w)/2:y=h-text_h-h/10${lift ? `-${lift}` : ''}`;
    // From its start up to (not at) its end, so a text that follows another never meets it.
    if (typeof t.start === 'number' && typeof t.end === 'number') draw += `:enable='gte(t,${num(t.start)})*lt(t,${num(t.end)})'`;
    chain += draw;
  });
  // Transitions dip through black around their time; "cut" and "none" draw nothing.
  for (const t of objects(recipe.transitions)) {
    const half = Math.max(seconds(t.dur), 0) / 2;
    if (half <= 0 || t.type === 'cut' || t.type === 'none') continue;
    const at = seconds(t.at);
    const a = Math.max(at - half, 0);
    chain += `,fade=t=out:st=${num(a)}:d=${num(at - a)}:enable='between(t,${num(a)},${num(at)})'`
      + `,fade=t=in:st=${num(at)}:d=${num(half)}:enable='between(t,${num(at)},${num(at + half)})'`;
  }
  return { chain, width, height, fps };
}

// ffmpeg inputs and filter graph for a recipe: the composed picture, audio mixed, then the
// kept ranges joined. The arguments run with tmpDir as the working folder (see videoChain).
export function renderPlan(recipe, setDir, source, tmpDir) {
  const { chain: video, fps } = videoChain(recipe, tmpDir);
  const duration = seconds(recipe.duration) > 0 ? seconds(recipe.duration) : source.duration;
  const kept = keptRanges(recipe.cuts, duration);
  if (kept.length === 0) throw new FramegrabError('the recipe leaves nothing to render');
  const inputs = mediaInput(source.file);
  const graph = [];
  graph.push(`${video},split=${kept.length}${kept.map((_, i) => `[vs${i}]`).join('')}`);
  const mixes = [];
  const tracks = objects(recipe.audio);
  const sourceTrack = tracks.find((t) => t.file === undefined);
  if (source.audio && sourceTrack?.mute !== true) mixes.push({ input: 0, track: sourceTrack || {} });
  for (const t of tracks) {
    if (t.file === undefined || t.mute === true) continue;
    mixes.push({ input: inputs.length / 4, track: t });
    inputs.push(...mediaInput(readableInSet(setDir, t.file, 'audio file').file, AUDIO_FORMATS));
  }
  const audio = mixes.length > 0;
  if (audio) {
    mixes.forEach(({ input, track }, i) => {
      const delay = Math.round(Math.max(seconds(track.start), 0) * 1000);
      graph.push(`[${input}:a]aresample=48000,aformat=channel_layouts=stereo,volume=${num(seconds(track.volume, 1))}`
        + `,adelay=${delay}:all=1[am${i}]`);
    });
    graph.push(`${mixes.map((_, i) => `[am${i}]`).join('')}amix=inputs=${mixes.length}:normalize=0:duration=longest,`
      + `apad,atrim=0:${num(duration)},asplit=${kept.length}${kept.map((_, i) => `[as${i}]`).join('')}`);
  }
  const parts = [];
  kept.forEach(([a, b], i) => {
    graph.push(`[vs${i}]trim=start=${num(a)}:end=${num(b)},setpts=PTS-STARTPTS[v${i}]`);
    parts.push(`[v${i}]`);
    if (audio) {
      graph.push(`[as${i}]atrim=start=${num(a)}:end=${num(b)},asetpts=PTS-STARTPTS[a${i}]`);
      parts.push(`[a${i}]`);
    }
  });
  graph.push(`${parts.join('')}concat=n=${kept.length}:v=1:a=${audio ? 1 : 0}[vout]${audio ? '[aout]' : ''}`);
  const length = kept.reduce((sum, [a, b]) => sum + (b - a), 0);
  const args = [...inputs, '-filter_complex', graph.join(';'), '-map', '[vout]'];
  if (audio) args.push('-map', '[aout]', '-c:a', 'aac', '-b:a', '160k');
  args.push('-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p', '-r', String(fps),
    '-movflags', '+faststart');
  return { args, length };
}

function tempBeside(file) {
  return path.join(path.dirname(file), `.${path.basename(file, path.extname(file))}.tmp${path.extname(file)}`);
}

// The temporary output beside `file`, created new and empty (see createNew), which ffmpeg's
// -y then overwrites: a link planted at its name is gone before ffmpeg opens it.
export function freshTempBeside(file) {
  const tmp = tempBeside(file);
  fs.closeSync(createNew(tmp));
  return tmp;
}

// Runs ffmpeg printing "rebuild: <done> of <length> s" lines from its progress reports.
async function ffmpegRun(args, length, cwd) {
  let pending = '';
  const onOutput = (d) => {
    pending += d;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const m = /^out_time_us=(\d+)/.exec(line);
      if (m && length > 0) {
        const done = Math.min(Number(m[1]) / 1e6, length);
        process.stdout.write(`rebuild: ${done.toFixed(1)} of ${num(length)} s\n`);
      }
    }
  };
  await ffmpeg(['-nostats', '-y', '-progress', 'pipe:1', ...args], { cwd, onOutput });
}

// ---------------------------------------------------------------- versions

function versionName(store) {
  const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').replace(/\..*$/, '');
  let name = stamp;
  for (let i = 2; fs.existsSync(path.join(store, name)); i++) name = `${stamp}-${i}`;
  return name;
}

function copyWhole(from, to, base) {
  makeParent(to, base);
  const tmp = tempBeside(to);
  removeEntry(tmp);
  fs.copyFileSync(from, tmp, fs.constants.COPYFILE_EXCL);
  fs.renameSync(tmp, to);
}

// The recipe that made the current rendering: rendered.json, which rebuild and restore write
// and noteRenderedRecipe notes for a video that rebuild did not make; none when it is missing or
// older than the video (the video was made again by other means since).
function renderedRecipe(places) {
  const rendered = path.join(places.store, 'rendered.json');
  try {
    return fs.statSync(rendered).mtimeMs >= fs.statSync(places.output).mtimeMs ? rendered : null;
  } catch {
    return null;
  }
}

// A video that rebuild did not make (the agent's own ffmpeg) has its recipe noted as the one
// that made it while the recipe is still the agent's: when the cut screen opens the video
// (versions, preview), before any edit is saved. Its first rendering is then kept with it.
function noteRenderedRecipe(places, text) {
  if (!fs.existsSync(places.output) || renderedRecipe(places)) return;
  try {
    writeWhole(path.join(places.store, 'rendered.json'), text, places.setDir);
  } catch (error) {
    process.stderr.write(`framegrab: the recipe of the current video is not noted: ${error.message}\n`);
  }
}

// Whether the current rendering is the newest version already: made from the same recipe
// and as large (a render of an unchanged recipe, or one killed before it replaced the video,
// leaves the same rendering), so that keeping it again would add a copy of it.
function keptAlready(file, places) {
  const newest = listVersions(places.store)[0];
  if (!newest) return false;
  try {
    const recipe = fs.readFileSync(renderedRecipe(places) ?? file, 'utf8');
    const kept = fs.readFileSync(path.join(places.store, newest.name, 'recipe.kept'), 'utf8');
    return kept === recipe && fs.statSync(places.output).size === newest.size;
  } catch {
    return false;
  }
}

// Keeps the current rendering (video, poster, the recipe that made it) as a version, once.
function keepVersion(file, places) {
  if (!fs.existsSync(places.output) || keptAlready(file, places)) return null;
  const name = versionName(places.store);
  const dir = path.join(places.store, name);
  makeFolder(dir, places.setDir);
  fs.copyFileSync(renderedRecipe(places) ?? file, path.join(dir, 'recipe.kept'));
  fs.copyFileSync(places.output, path.join(dir, 'video' + path.extname(places.output)));
  const meta = { name, at: new Date().toISOString(), video: path.relative(places.setDir, places.output) };
  if (places.poster && fs.existsSync(places.poster)) {
    fs.copyFileSync(places.poster, path.join(dir, 'poster' + path.extname(places.poster)));
    meta.poster = path.relative(places.setDir, places.poster);
  }
  writeWhole(path.join(dir, 'version.json'), JSON.stringify(meta, null, 2) + '\n', places.setDir);
  return name;
}

function listVersions(store) {
  let names;
  try {
    names = fs.readdirSync(store, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name);
  } catch {
    return [];
  }
  const list = [];
  for (const name of names) {
    try {
      const meta = JSON.parse(fs.readFileSync(path.join(store, name, 'version.json'), 'utf8'));
      const video = path.join(store, name, 'video' + path.extname(meta.video));
      list.push({ name, at: meta.at, size: fs.statSync(video).size, video: meta.video, poster: meta.poster ?? null });
    } catch {
      // an incomplete version folder is not listed
    }
  }
  return list.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

// ---------------------------------------------------------------- recipe commands

async function rebuild(argv) {
  const args = parseArgs(argv);
  if (args._.length !== 1) throw new FramegrabError('rebuild needs <recipe.json>');
  const file = args._[0];
  const { text, recipe } = loadRecipe(file);
  const places = recipePlaces(file, recipe);
  const sourceFile = sourceOf(places.setDir, recipe).file;
  const source = { file: sourceFile, ...(await probe(sourceFile)) };
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'framegrab-'));
  let videoTmp = '';
  let posterTmp = '';
  try {
    const plan = renderPlan(recipe, places.setDir, source, tmpDir);
    makeParent(places.output, places.setDir);
    videoTmp = freshTempBeside(places.output);
    process.stdout.write(`rebuild: 0.0 of ${num(plan.length)} s\n`);
    await ffmpegRun([...plan.args, videoTmp], plan.length, tmpDir);
    if (places.poster) {
      makeParent(places.poster, places.setDir);
      posterTmp = freshTempBeside(places.poster);
      await ffmpegRun(['-ss', num(Math.min(plan.length / 2, 1)), ...mediaInput(videoTmp), '-frames:v', '1', '-q:v', '3',
        '-update', '1', posterTmp], 0);
    }
    const kept = keepVersion(file, places);
    fs.renameSync(videoTmp, places.output);
    if (posterTmp) fs.renameSync(posterTmp, places.poster);
    writeWhole(path.join(places.store, 'rendered.json'), text, places.setDir);
    process.stdout.write(`rebuild: ${num(plan.length)} of ${num(plan.length)} s\n`);
    process.stdout.write(`framegrab: rendered ${path.relative(places.setDir, places.output)}`
      + `${kept ? ` (previous rendering kept as ${kept})` : ''}\n`);
  } finally {
    fs.rmSync(tmpDir, { recursive: true, force: true });
    for (const t of [videoTmp, posterTmp]) if (t) fs.rmSync(t, { force: true });
  }
  return 0;
}

async function versions(argv) {
  const args = parseArgs(argv, ['json']);
  if (args._.length !== 1) throw new FramegrabError('versions needs <recipe.json>');
  const { text, recipe } = loadRecipe(args._[0]);
  const places = recipePlaces(args._[0], recipe);
  noteRenderedRecipe(places, text);
  const list = listVersions(places.store);
  if (args.json) process.stdout.write(JSON.stringify(list) + '\n');
  else for (const v of list) process.stdout.write(`${v.name}  ${v.at}  ${v.size} bytes\n`);
  return 0;
}

async function restore(argv) {
  const args = parseArgs(argv);
  if (args._.length !== 2) throw new FramegrabError('restore needs <recipe.json> <version>');
  const [file, name] = args._;
  const places = recipePlaces(file, readRecipe(file));
  const version = listVersions(places.store).find((v) => v.name === name);
  if (!version || name.includes('/') || name.includes('\\')) throw new FramegrabError(`no version ${name}`);
  const dir = path.join(places.store, name);
  const video = insideSet(places.setDir, version.video, 'version video');
  const poster = version.poster ? insideSet(places.setDir, version.poster, 'version poster') : '';
  const recipeText = fs.readFileSync(path.join(dir, 'recipe.kept'), 'utf8');
  const kept = keepVersion(file, places);
  copyWhole(path.join(dir, 'video' + path.extname(video)), video, places.setDir);
  if (poster) copyWhole(path.join(dir, 'poster' + path.extname(poster)), poster, places.setDir);
  writeWhole(path.resolve(file), recipeText, places.setDir);
  writeWhole(path.join(places.store, 'rendered.json'), recipeText, places.setDir);
  fs.rmSync(dir, { recursive: true, force: true });
  process.stdout.write(`framegrab: restored ${name}${kept ? ` (current rendering kept as ${kept})` : ''}\n`);
  return 0;
}

// ---------------------------------------------------------------- recording recipes

// The set folder, the recipe file, the recording's path relative to the set folder and the
// recipe already there (else {}); a recipe or recording outside the set folder, or a recipe
// there that is not a JSON object, is refused before anything is recorded.
export function recordingRecipePlaces(recipeFile, videoFile) {
  const setDir = setFolder(recipeFile);
  const file = insideSet(setDir, realPath(recipeFile), 'recipe');
  const video = insideSet(setDir, realPath(videoFile), 'recording');
  const recipe = fs.existsSync(file) ? readRecipe(file) : {};
  return { setDir, file, source: path.relative(setDir, video).split(path.sep).join('/'), recipe };
}

// Writes the edit recipe of a recording: "source", "duration", "size" and "fps" from the
// recorded file. An existing recipe keeps its other keys and their order.
export async function writeRecordingRecipe(recipeFile, videoFile) {
  const { setDir, file, source, recipe } = recordingRecipePlaces(recipeFile, videoFile);
  const info = await probe(videoFile);
  if (!info.width || !info.height) throw new FramegrabError(`the recording ${videoFile} has no video`);
  Object.assign(recipe, {
    source,
    duration: Math.round(info.duration * 1000) / 1000,
    size: `${info.width}x${info.height}`,
    fps: info.fps || 30,
  });
  writeWhole(file, JSON.stringify(recipe, null, 2) + '\n', setDir);
  return recipe;
}

// ---------------------------------------------------------------- preview

// Problems rendering meets in a recipe: text overlays over their "max" characters (code
// points) and timed overlays whose span is not one.
export function renderProblems(recipe) {
  const problems = [];
  for (const t of objects(recipe.texts)) {
    const name = typeof t.id === 'string' && t.id ? `"${t.id}"` : '(no id)';
    const count = [...(typeof t.text === 'string' ? t.text : '')].length;
    const max = Math.round(seconds(t.max));
    if (max > 0 && count > max) problems.push(`the text ${name} has ${count} characters, more than its max ${max}`);
    if (typeof t.start === 'number' && typeof t.end === 'number' && !(t.start >= 0 && t.end > t.start))
      problems.push(`the text ${name} has no valid span (${num(t.start)} to ${num(t.end)} s)`);
  }
  return problems;
}

// The JPEG of the composed frame at source time t, `width` pixels wide. The input is sought
// with its timestamps kept from the source's start, so overlay and fade times match rebuild's.
export async function previewFrame(session, t) {
  if (typeof t !== 'number' || !Number.isFinite(t)) throw new FramegrabError('the frame time is not a number');
  const { recipe } = session;
  if (!isObject(recipe)) throw new FramegrabError('recipe is not a JSON object');
  const { file, stat } = sourceOf(session.setDir, recipe);
  const key = `${file}\n${stat.size}\n${stat.mtimeMs}`;
  if (session.probed?.key !== key) session.probed = { key, info: await probe(file) };
  const { info } = session.probed;
  const { chain, width, height, fps } = videoChain(recipe, session.tmpDir);
  const outHeight = even((session.width * height) / width);
  // Times past the end show the source's last frame.
  const end = info.videoDuration || info.duration;
  const last = end > 0 ? Math.max(Math.floor((end - 1 / (info.fps || fps)) * 1000) / 1000, 0) : Infinity;
  const at = Math.min(Math.max(t, 0), last);
  // Four decoder threads: frame threads on every core only delay a single frame.
  const jpeg = await ffmpeg(['-nostdin', '-threads', '4', '-ss', num(at), '-copyts', '-start_at_zero', '-an', '-sn', '-dn',
    ...mediaInput(file),
    '-filter_complex', `${chain},scale=${session.width}:${outHeight},format=yuvj420p[frame]`, '-map', '[frame]',
    '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'mjpeg', '-q:v', '4', 'pipe:1'], { cwd: session.tmpDir });
  if (jpeg.length === 0) throw new FramegrabError(`the source has no frame at ${num(t)} s`);
  return { jpeg, errors: renderProblems(recipe) };
}

// The preview conversation: one request at a time, in order, until {"quit": true} or the end
// of standard input. Lines that are not JSON objects are ignored.
async function preview(argv) {
  const args = parseArgs(argv);
  if (args._.length !== 1) throw new FramegrabError('__preview needs <recipe.json>');
  const file = args._[0];
  const { text, recipe } = loadRecipe(file);
  try {
    noteRenderedRecipe(recipePlaces(file, recipe), text);
  } catch {
    // a recipe without a valid output has no rendering to note; the preview still runs
  }
  const session = {
    recipe,
    setDir: setFolder(file),
    width: even(number(args.width, 960, 'width')),
    tmpDir: fs.mkdtempSync(path.join(os.tmpdir(), 'framegrab-preview-')),
    probed: null,
  };
  // A reader that went away ends the conversation.
  process.stdout.on('error', () => {
    fs.rmSync(session.tmpDir, { recursive: true, force: true });
    process.exit(0);
  });
  const say = (message) => process.stdout.write(JSON.stringify(message) + '\n');
  const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  try {
    say({ ready: true });
    for await (const line of lines) {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        continue;
      }
      if (!isObject(message)) continue;
      if ('recipe' in message) session.recipe = message.recipe;
      if ('t' in message || 'id' in message) {
        try {
          const frame = await previewFrame(session, message.t);
          say({ jpeg: frame.jpeg.toString('base64'), t: message.t, errors: frame.errors });
        } catch (error) {
          say({ error: String(error?.message || error).split('\n')[0] });
        }
      }
      if (message.quit === true) break;
    }
  } finally {
    lines.close();
    process.stdin.destroy();
    fs.rmSync(session.tmpDir, { recursive: true, force: true });
  }
  return 0;
}

async function help() {
  const text = fs.readFileSync(new URL(import.meta.url), 'utf8').split('\n');
  const usage = text.slice(1, text.findIndex((line) => line.startsWith('import')));
  process.stdout.write(usage.map((line) => line.replace(/^\/\/ ?/, '')).join('\n') + '\n');
  return 0;
}

export const commands = { prepare, record, screenshot, rebuild, versions, restore, help, __preview: preview };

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
