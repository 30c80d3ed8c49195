// What the Node tests of the WebAssembly module share: the module, the native build's programs, and bits.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const WEB_BUILD = process.env.KKF_WEB_BUILD;
export const NATIVE_BUILD = process.env.KKF_NATIVE_BUILD;
export const SOURCE = process.env.KKF_SOURCE;
export const EXAMPLE = path.join(SOURCE, 'examples', 'fe-k-edge.dat');
export const WORKED = '5\n5.0 1.0\n12.0 4.0\n20.0 3.0\n26.0 2.5\n31.0 2.5\n';

export async function loadModule() {
  const module = await import(path.join(WEB_BUILD, 'kkfprime.mjs'));
  return { module, kkf: await module.default() };
}

export function nativeProgram(name) {
  const inTests = path.join(NATIVE_BUILD, 'tests', name);
  return fs.existsSync(inTests) ? inTests : path.join(NATIVE_BUILD, name);
}

export function bits(value) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value, true);
  return view.getBigUint64(0, true);
}

// Skips test t for what the machine lacks (a browser, a tool); in CI, where everything is installed, fails it
// instead, so that nothing goes untested there without a word.
export function skipOutsideCI(t, missing) {
  if (process.env.CI) throw new Error(`cannot be tested in CI: ${missing}`);
  t.skip(missing);
}

// A folder of its own for each test, removed at the end.
export function folder(t) {
  const made = fs.mkdtempSync(path.join(os.tmpdir(), 'kkfprime-web-'));
  t.after(() => fs.rmSync(made, { recursive: true, force: true }));
  return made;
}

// A table as the program reads it: the count, then one "energy f''" line per entry, each number in the
// shortest text that reads back to its bits.
export function tableText(energy, fpp) {
  return `${energy.length}\n` + energy.map((e, k) => `${e} ${fpp[k]}\n`).join('');
}

// The plain sum's rows of a spectrum file from the native program's own code: [energy, f', f''] bits for
// rows firstRow .. lastRow, and the number of the MATH condition that ended them (0 for none).
export function referenceRows(dir, name, firstRow, lastRow) {
  const done = spawnSync(nativeProgram('reference_rows'), [name, String(firstRow), String(lastRow)],
                         { cwd: dir, encoding: 'latin1', timeout: 300000 });
  const rows = done.stdout.split('\n').filter((line) => line).map((line) => line.split(' ').slice(1).map((field) => BigInt('0x' + field)));
  if (done.status === 0) return { rows, math: 0 };
  if (done.status !== 1 || !done.stderr.startsWith('\r\nrun-time error M')) throw new Error(`reference_rows: ${done.status} ${done.stderr}`);
  return { rows, math: Number(done.stderr.slice(18, 22)) };
}

// The result file the program writes for a spectrum file and two range answers, as bytes.
export function programResult(dir, name, lowAnswer, highAnswer) {
  const result = path.join(dir, 'result.out');
  fs.rmSync(result, { force: true });
  const answers = `n\n${name}\nresult.out\n${lowAnswer}\n${highAnswer}\ny\nn\n`;
  const done = spawnSync(nativeProgram('kkfprime'), [], { cwd: dir, input: answers, timeout: 300000 });
  if (done.status !== 0 || done.stderr.length !== 0) throw new Error(`kkfprime: ${done.status} ${done.stderr}`);
  return fs.existsSync(result) ? fs.readFileSync(result) : Buffer.alloc(0);
}

// Small seeded generator (mulberry32), so that every run draws the same tables.
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    random: next,
    uniform: (low, high) => low + (high - low) * next(),
    integer: (low, high) => low + Math.floor(next() * (high - low + 1)),
    choice: (values) => values[Math.floor(next() * values.length)],
  };
}
