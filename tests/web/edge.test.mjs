// prepareTable and edgePoints of kkfprime.mjs against the native tools: the table kkfprime-prepare writes
// (plain, --to, a measured scan spliced in and normalised), byte for byte, with its warnings and refusals;
// and the summary kkfprime-report --json writes for the result file of the same rows.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { NATIVE_BUILD, SOURCE, bits, folder, loadModule } from './support.mjs';

const DATA = fs.readFileSync(path.join(SOURCE, 'data', 'chantler.dat'));
const SE_SCAN = path.join(SOURCE, 'tests', 'data', 'se-k-scan.dat');

function nativeTool(name) {
  const inTools = path.join(NATIVE_BUILD, 'src', 'tools', name);
  return fs.existsSync(inTools) ? inTools : path.join(NATIVE_BUILD, name);
}

function runTool(dir, name, args) {
  return spawnSync(nativeTool(name), args, { cwd: dir, encoding: 'latin1', timeout: 300000 });
}

// The error line of a tool: "kkfprime-prepare: error: what" -> "what".
function refusalOf(stderr) {
  const last = stderr.trim().split('\n').pop();
  return last.replace(/^[^:]*: (error: )?/, '');
}

// [name, tool arguments, prepareTable options]: each case the same request to both.
const SCAN = fs.readFileSync(SE_SCAN);
const PREPARE_CASES = [
  ['Fe K, the default end', ['Fe', 'K'], ['Fe', 'K', {}]],
  ['Gd L3 to 3 times the edge', ['gd', 'l3', '--to', '3'], ['gd', 'l3', { to: 3 }]],
  ['Se K with the raw scan spliced in', ['Se', 'K', '--measured', 'scan.dat'], ['Se', 'K', { scan: SCAN, scanName: 'scan.dat' }]],
  ['Se K with the scan normalised', ['Se', 'K', '--measured', 'scan.dat', '--normalise'],
   ['Se', 'K', { scan: SCAN, scanName: 'scan.dat', normalise: true }]],
  ['Se K normalised with windows and --edge',
   ['Se', 'K', '--measured', 'scan.dat', '--normalise', '--edge', '12660', '--pre-edge-window', '12618:12640',
    '--post-edge', '20'],
   ['Se', 'K', { scan: SCAN, scanName: 'scan.dat', normalise: true, edgeEnergy: 12660, preEdge: [12618, 12640],
                 postEdge: 20 }]],
];

test('prepareTable gives kkfprime-prepare\'s table, warnings and notes', async (t) => {
  const { kkf } = await loadModule();
  for (const [name, args, [element, edge, options]] of PREPARE_CASES) {
    await t.test(name, (t) => {
      const dir = folder(t);
      fs.copyFileSync(SE_SCAN, path.join(dir, 'scan.dat'));
      const done = runTool(dir, 'kkfprime-prepare', args);
      assert.equal(done.status, 0, done.stderr);
      const written = fs.readdirSync(dir).find((file) => file.endsWith('-edge.dat'));
      const expected = fs.readFileSync(path.join(dir, written));
      const table = kkf.prepareTable(element, edge, { data: DATA, ...options });
      assert.ok(Buffer.from(table.text).equals(expected), `${name}: the table's bytes differ`);
      // The rows are the table as the program reads it.
      const read = kkf.readSpectrum(expected);
      assert.equal(table.energy.length, read.energy.length);
      for (let k = 0; k < read.energy.length; k += 997) {
        assert.equal(bits(table.energy[k]), bits(read.energy[k]));
        assert.equal(bits(table.fpp[k]), bits(read.fpp[k]));
      }
      assert.equal(table.notes.join('\n') + '\n', done.stdout);
      for (const warning of table.warnings) assert.ok(done.stderr.includes(warning), `${warning} not in ${done.stderr}`);
      assert.equal(done.stderr.split('\n').filter((line) => line).length, table.warnings.length, done.stderr);
    });
  }
});

// Refusals: the tool's own line, as RangeError's message.
const REFUSALS = [
  ['an unknown element', ['Xx', 'K'], ['Xx', 'K', {}]],
  ['an edge the element lacks', ['H', 'L3'], ['H', 'L3', {}]],
  ['a scan with no number', ['Se', 'K', '--measured', 'bad.dat'], ['Se', 'K', { scan: 'Se K\nno numbers here\n', scanName: 'bad.dat' }]],
  ['a scan outside the table', ['Fe', 'K', '--measured', 'far.dat'],
   ['Fe', 'K', { scan: '1e7 1\n1.1e7 2\n1.2e7 3\n', scanName: 'far.dat' }]],
];

test('prepareTable refuses as kkfprime-prepare does', async (t) => {
  const { kkf } = await loadModule();
  for (const [name, args, [element, edge, options]] of REFUSALS) {
    await t.test(name, (t) => {
      const dir = folder(t);
      if (options.scan) fs.writeFileSync(path.join(dir, options.scanName), options.scan);
      const done = runTool(dir, 'kkfprime-prepare', args);
      assert.notEqual(done.status, 0, `${name}: the tool took it`);
      assert.throws(() => kkf.prepareTable(element, edge, { data: DATA, ...options }),
                    (error) => error instanceof RangeError && error.message === refusalOf(done.stderr));
    });
  }
});

test('a refusal suggests prepareTable\'s options, not the program\'s', async () => {
  const { kkf } = await loadModule();
  const refused = (options) => () => kkf.prepareTable('Se', 'K', { data: DATA, scan: SCAN, scanName: 'scan.dat', ...options });
  assert.throws(refused({ normalise: true, preEdge: [12620, 12621.5] }), {
    name: 'RangeError',
    message: /; preEdge: \[12618, 12653\] in place of preEdge: \[12620, 12621\.5\] takes the 36 points from 12618 to 12653 eV$/,
  });
  assert.throws(refused({ normalise: true, postEdge: 1 }),
                { message: /; postEdge: \[12667, 12703\] in place of postEdge: 1 takes the 37 points/ });
  assert.throws(() => kkf.prepareTable('Fe', 'K', { data: DATA, to: 1.00001 }), { message: /^to: 1\.00001 ends the table at / });
  // A scan's name that looks like an option is left as it is.
  assert.throws(() => kkf.prepareTable('Se', 'K', { data: DATA, scan: '12618 1\n12619 x\n', scanName: 'a --to 4.dat' }),
                { message: /^a --to 4\.dat:2: / });
});

test('prepareTable reads only the chosen element\'s section of the data', async () => {
  const { kkf } = await loadModule();
  const asked = [];
  const header = DATA.subarray(0, 65536);
  const data = { header, section: (offset, length) => { asked.push([offset, length]); return DATA.subarray(offset, offset + length); } };
  const whole = kkf.prepareTable('Fe', 'K', { data: DATA });
  const piece = kkf.prepareTable('Fe', 'K', { data });
  assert.equal(asked.length, 1);
  assert.ok(asked[0][1] < DATA.length / 20, 'more than one element read');
  assert.ok(Buffer.from(piece.text).equals(Buffer.from(whole.text)));
});

// [name, report arguments, edgePoints options]
const SUMMARY_CASES = [
  ['edge given', ['--edge', '12658'], { edge: 12658 }],
  ['tabulated edge, narrow window, near remote', ['--element', 'Se', 'K', '--window', '5', '--remote', '40'],
   { element: 'Se', edgeName: 'K', window: 5, remote: 40 }],
];

test('edgePoints gives kkfprime-report --json\'s summary of the same rows', async (t) => {
  const { kkf } = await loadModule();
  const table = kkf.prepareTable('Se', 'K', { data: DATA, scan: SCAN, scanName: 'scan.dat', normalise: true });
  const rows = kkf.transform(table.energy, table.fpp, 12508, 12808);
  for (const [name, args, options] of SUMMARY_CASES) {
    await t.test(name, (t) => {
      const dir = folder(t);
      fs.writeFileSync(path.join(dir, 'rows'), kkf.resultText(rows.energy, rows.fp, rows.fpp));
      const done = runTool(dir, 'kkfprime-report', [...args, '--json', 'rows']);
      assert.equal(done.status, 0, done.stderr);
      const expected = JSON.parse(done.stdout);
      expected.file = null;
      assert.deepEqual(kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { data: DATA, ...options }), expected);
    });
  }
  await t.test('options that are null are not given: the defaults, and the edge from the element', () => {
    const byDefault = kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { data: DATA, element: 'Se', edgeName: 'K' });
    assert.deepEqual(kkf.edgePoints(rows.energy, rows.fp, rows.fpp,
                                    { data: DATA, element: 'Se', edgeName: 'K', edge: null, window: null, remote: null }),
                     byDefault);
    assert.throws(() => kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { element: null, edge: null }), RangeError);
    assert.throws(() => kkf.edgePoints(rows.energy, [null], rows.fpp, { edge: 12658 }), TypeError);
  });
  await t.test('no row in the window: the report\'s refusal', (t) => {
    const dir = folder(t);
    fs.writeFileSync(path.join(dir, 'rows'), kkf.resultText(rows.energy, rows.fp, rows.fpp));
    const done = runTool(dir, 'kkfprime-report', ['--edge', '20000', '--json', 'rows']);
    assert.notEqual(done.status, 0);
    assert.throws(() => kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { edge: 20000 }),
                  (error) => error instanceof RangeError && error.message === refusalOf(done.stderr));
  });
});
