// The page in a real browser: Debian's Chromium driven by puppeteer-core, the page served over a static
// server on 127.0.0.1. A synthetic Se K scan is uploaded and run; window.kkfprimeLast and the page's table of
// points must be what the native kkfprime-prepare --normalise, kkfprime and kkfprime-report --json give for
// the same scan. Only the chosen element's data script (elements/Se.js) is requested, and only on Run. The
// same run works with the page opened as a local file and the scan dropped on it; a file that is no scan (which
// also takes away the last run's plot, points and downloads), a page copied without its elements/ folder, or a
// browser in which the core cannot start, gets one line. The screenshot stays in the build tree
// (page-scan.png) as an artifact.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import { NATIVE_BUILD, SOURCE, WEB_BUILD, folder, programResult, skipOutsideCI } from './support.mjs';

const CHROMIUM = '/usr/bin/chromium';
const require = createRequire(path.join(SOURCE, 'web', 'package.json'));

function puppeteerCore() {
  try {
    return require('puppeteer-core');
  } catch {
    return null;
  }
}

// A Se K scan as a beamline writes it: a title, the count, then energy and counts, from a smooth edge with a
// white line on a sloping background.
function syntheticScan() {
  const rows = [];
  for (let energy = 12560; energy <= 12800; energy += 1) {
    const step = 0.5 + Math.atan((energy - 12658) / 2.5) / Math.PI;
    const whiteLine = 0.6 * Math.exp(-(((energy - 12661) / 3) ** 2));
    const counts = Math.round(40000 + 8 * (energy - 12560) + 90000 * (step + whiteLine));
    rows.push(`${energy.toFixed(1)} ${counts}`);
  }
  return `Se K synthetic scan\n${rows.length}\n${rows.join('\n')}\n`;
}

// build-web over HTTP on a free port of 127.0.0.1; only files inside it.
function serve(root) {
  const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function runTool(dir, name, args) {
  const inTools = path.join(NATIVE_BUILD, 'src', 'tools', name);
  const program = fs.existsSync(inTools) ? inTools : path.join(NATIVE_BUILD, name);
  const done = spawnSync(program, args, { cwd: dir, encoding: 'latin1', timeout: 300000 });
  assert.equal(done.status, 0, `${name}: ${done.stderr}`);
  return done.stdout;
}

// Runs the page on one file; returns what the page shows.
async function runPage(page, file, element, edge, { drop = false } = {}) {
  await page.evaluate(() => { window.kkfprimeLast = undefined; });
  if (drop) {
    await dropFile(page, file);
  } else {
    const input = await page.$('#scan');
    await input.uploadFile(file);
  }
  await page.select('#element', element);
  await page.select('#edge', edge);
  await page.click('#run');
  await page.waitForFunction(() => window.kkfprimeLast !== undefined, { timeout: 60000 });
  return page.evaluate(() => ({
    last: window.kkfprimeLast,
    status: document.getElementById('status').textContent,
    error: document.getElementById('status').className === 'error',
    table: [...document.querySelectorAll('#points tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent)),
    downloads: [...document.querySelectorAll('#downloads a')].map((link) => link.download),
    plotted: document.querySelector('#plot .uplot') !== null,
    pointsShown: !document.getElementById('points').hidden,
  }));
}

// Drops the file beside the page's column, on the document outside its body, as a user drags it from a file
// manager onto the window's margin; the drop must be taken there too, not left to the browser, which would
// open the file in place of the page.
async function dropFile(page, file) {
  const bytes = [...fs.readFileSync(file)];
  const name = path.basename(file);
  const taken = await page.evaluate((bytes, name) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], name));
    const target = document.documentElement;
    return ['dragenter', 'dragover', 'drop'].map((type) =>
      !target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true })));
  }, bytes, name);
  assert.deepEqual(taken.slice(1), [true, true], 'the page lets the browser handle the dragover or drop');
}

// The scan and what the native tools make of it (the edge +- 150 eV: 12508 to 12808 eV).
function nativeRun(dir) {
  const scanFile = path.join(dir, 'se-scan.dat');
  fs.writeFileSync(scanFile, syntheticScan());
  runTool(dir, 'kkfprime-prepare', ['Se', 'K', '--measured', 'se-scan.dat', '--normalise']);
  const result = programResult(dir, 'se-k-edge.dat', 12508 - 9.5, 12808 - 9.5);
  fs.writeFileSync(path.join(dir, 'result.out'), result);
  const report = JSON.parse(runTool(dir, 'kkfprime-report', ['--element', 'Se', 'K', '--json', 'result.out']));
  return { scanFile, result, report };
}

async function launch(t, puppeteer) {
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: folder(t),
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  t.after(() => browser.close());
  return browser;
}

// Opens the page at url; collects its console errors and the element data scripts it requests (their paths
// from elements/ on).
async function openPage(browser, url, beforeLoad = null) {
  const page = await browser.newPage();
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  const consoleErrors = [];
  const elementRequests = [];
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  page.on('request', (request) => {
    const found = /\/(elements\/.*)$/.exec(new URL(request.url()).pathname);
    if (found) elementRequests.push(found[1]);
  });
  await page.setViewport({ width: 1100, height: 1000 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => {
    const status = document.getElementById('status');
    return /Pick/.test(status.textContent) || status.className === 'error';
  }, { timeout: 60000 });
  return { page, consoleErrors, elementRequests };
}

function assertNativeRun(shown, native) {
  assert.equal(shown.error, false, shown.status);
  assert.ok(Buffer.from(shown.last.resultText, 'latin1').equals(native.result), 'the result file differs from the program\'s');
  assert.deepEqual(shown.last.points, native.report.points);
  assert.deepEqual(shown.table, native.report.points.map((p) => [p.name, p.energy, p.wavelength, p.fp, p.fpp].map(String)));
  assert.deepEqual(shown.downloads, ['se-scan.out', 'se-scan-points.json', 'se-k-edge.dat']);
}

const INDEX = path.join(WEB_BUILD, 'index.html');

// Chromium started for test t, or null when the test is skipped: without puppeteer-core, Chromium or the
// built page there is nothing to drive.
async function browserOrSkip(t) {
  const puppeteer = puppeteerCore();
  let missing = null;
  if (!puppeteer) missing = 'no puppeteer-core (npm ci in web/)';
  else if (!fs.existsSync(CHROMIUM)) missing = 'no chromium';
  else if (!fs.existsSync(INDEX)) missing = 'no index.html';
  if (missing) {
    skipOutsideCI(t, missing);
    return null;
  }
  return launch(t, puppeteer);
}

test('a raw scan in the page served over HTTP gives the native tools\' rows and points', async (t) => {
  const browser = await browserOrSkip(t);
  if (!browser) return;
  const dir = folder(t);
  const native = nativeRun(dir);
  const server = await serve(WEB_BUILD);
  t.after(() => server.close());
  const { page, consoleErrors, elementRequests } = await openPage(browser, `http://127.0.0.1:${server.address().port}/index.html`);

  // Choosing an element loads nothing; a run loads its element's script alone.
  await page.select('#element', 'U');
  assert.deepEqual(elementRequests, []);
  assertNativeRun(await runPage(page, native.scanFile, 'Se', 'K'), native);
  assert.deepEqual(elementRequests, ['elements/Se.js']);
  const picture = path.join(WEB_BUILD, 'page-scan.png');
  await page.screenshot({ path: picture, fullPage: true });
  assert.ok(fs.statSync(picture).size > 10000, 'the screenshot is empty');

  // A file that is neither a scan nor a table: one line, no result; Se's script is not asked for again.
  const bad = path.join(dir, 'notes.txt');
  fs.writeFileSync(bad, 'beamline notes\nnothing to read here\n');
  const refused = await runPage(page, bad, 'Se', 'K');
  assert.equal(refused.error, true);
  assert.equal(refused.last, null);
  assert.match(refused.status, /^The file or the range cannot be used: notes\.txt/);
  assert.ok(!refused.status.includes('\n'));
  // Nothing of the scan's run stays to be read or downloaded as if it were this file's.
  assert.deepEqual([refused.plotted, refused.pointsShown, refused.table, refused.downloads], [false, false, [], []]);
  assert.deepEqual(elementRequests, ['elements/Se.js']);
  assert.deepEqual(consoleErrors, []);
});

test('a scan dropped on the page opened as a local file loads the chosen element\'s script and gives the same rows', async (t) => {
  const browser = await browserOrSkip(t);
  if (!browser) return;
  const native = nativeRun(folder(t));
  const { page, consoleErrors, elementRequests } = await openPage(browser, pathToFileURL(INDEX).href);
  assertNativeRun(await runPage(page, native.scanFile, 'Se', 'K', { drop: true }), native);
  assert.deepEqual(elementRequests, ['elements/Se.js']);
  assert.deepEqual(consoleErrors, []);
});

test('the page copied without its elements folder says so in one line', async (t) => {
  const browser = await browserOrSkip(t);
  if (!browser) return;
  const dir = folder(t);
  const native = nativeRun(dir);
  const alone = path.join(folder(t), 'index.html');
  fs.copyFileSync(INDEX, alone);
  const { page, elementRequests } = await openPage(browser, pathToFileURL(alone).href);
  const shown = await runPage(page, native.scanFile, 'Se', 'K');
  assert.equal(shown.error, true);
  assert.equal(shown.last, null);
  assert.equal(shown.status,
               'The element data of Se cannot be loaded: elements/Se.js is not beside the page (copy the folder elements/ with it).');
  assert.deepEqual(elementRequests, ['elements/Se.js']);
});

test('a browser in which the core cannot start gets one line, and no Run', async (t) => {
  const browser = await browserOrSkip(t);
  if (!browser) return;
  const { page } = await openPage(browser, pathToFileURL(INDEX).href, () => {
    const refuse = () => Promise.reject(new Error('no WebAssembly SIMD'));
    WebAssembly.instantiate = refuse;
    WebAssembly.instantiateStreaming = refuse;
  });
  const shown = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    error: document.getElementById('status').className === 'error',
    disabled: ['run', 'example'].map((id) => document.getElementById(id).disabled),
  }));
  assert.equal(shown.error, true);
  assert.match(shown.status, /^kkfprime cannot run in this browser: it needs WebAssembly with SIMD.*\(.*no WebAssembly SIMD.*\)\.$/);
  assert.deepEqual(shown.disabled, [true, true]);
});
