// The WebAssembly module kkfprime.mjs against the native program: rows bit for bit, the reader, the result
// file's bytes, conditions and refusals.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  EXAMPLE, WORKED, bits, folder, generator, loadModule, programResult, referenceRows, tableText,
} from './support.mjs';

const { module, kkf } = await loadModule();

// The module's rows for first .. last eV equal the plain sum's bits of the native program, or throw its
// MATH condition; the program's result file holds them as resultText gives them. Returns the rows.
function assertRows(dir, name, energy, fpp, first, last) {
  const firstRow = Math.round(2 * first - 19);
  const lastRow = Math.round(2 * last - 19);
  const expected = referenceRows(dir, name, firstRow, lastRow);
  if (expected.math) {
    assert.throws(() => kkf.transform(energy, fpp, first, last),
                  (error) => error instanceof module.MathError && error.number === expected.math);
    return null;
  }
  assert.equal(expected.rows.length, lastRow - firstRow + 1);
  const rows = kkf.transform(energy, fpp, first, last);
  for (const column of [rows.energy, rows.fp, rows.fpp]) assert.ok(column instanceof Float64Array);
  const got = Array.from(rows.energy, (e, k) => [bits(e), bits(rows.fp[k]), bits(rows.fpp[k])]);
  assert.deepEqual(got, expected.rows, `${name}: rows ${firstRow} to ${lastRow}`);
  const written = programResult(dir, name, first - 9.5, last - 9.5);
  assert.deepEqual(Buffer.from(kkf.resultText(rows.energy, rows.fp, rows.fpp)), written, `${name}: result file`);
  return rows;
}

describe('rows bit for bit', () => {
  test('the worked example', (t) => {
    const dir = folder(t);
    fs.writeFileSync(path.join(dir, 'worked.dat'), WORKED);
    const table = kkf.readSpectrum(WORKED);
    const rows = assertRows(dir, 'worked.dat', table.energy, table.fpp, 15.5, 16.5);
    assert.deepEqual(Array.from(rows.fp, bits), [-1.3866785722063715, -1.2273038056574674, -1.0814522858562359].map(bits));
    assert.equal(Buffer.from(kkf.resultText(rows.energy, rows.fp, rows.fpp)).toString('latin1').split('\r\n')[0],
                 '       15.500000000000000       -1.386678572206372        3.562500000000000');
  });

  test('the iron example over its K edge, 7112 eV +- 150 eV', (t) => {
    const dir = folder(t);
    fs.copyFileSync(EXAMPLE, path.join(dir, 'fe.dat'));
    const table = kkf.readSpectrum(fs.readFileSync(EXAMPLE));
    const rows = assertRows(dir, 'fe.dat', table.energy, table.fpp, 6962.0, 7262.0);
    assert.equal(rows.fp.length, 601);
  });

  test('60 random tables: repeated energies, energies on the grid, huge and tiny f\'\', overflows', (t) => {
    const dir = folder(t);
    const draw = generator(20261213);
    const ended = { rows: 0, math: 0 };
    for (let table = 0; table < 60; ++table) {
      const count = draw.integer(1, 40);
      const energy = [];
      let e = draw.uniform(0.5, 30.0);
      for (let k = 0; k < count; ++k) {
        energy.push(e);
        const step = draw.choice([0.0, 0.5, 1.0, draw.uniform(0.1, 9.0)]);  // repeats, grid steps
        e = draw.random() < 0.5 ? Math.round((e + step) * 10) / 10 : e + step;
      }
      const aligned = draw.random() < 0.3;
      const energies = aligned ? energy.map((v) => Math.round(v * 2) / 2).sort((a, b) => a - b) : energy;
      // f'' near the top of the range makes some rows overflow: a MATH condition after the rows before it.
      const huge = draw.random() < 0.2 ? 1e306 : 1e250;
      const fpp = energies.map(() => draw.choice([0.0, draw.uniform(-5, 50), draw.uniform(-1, 1) * huge,
                                                  draw.uniform(0, 1e-300)]));
      const name = `random${table}.dat`;
      const text = tableText(energies, fpp);
      fs.writeFileSync(path.join(dir, name), text);
      // Rows from grid point 1 up to the last one the table fills, 2 * top - 5.
      const lastFilled = 2 * Math.trunc(energies[count - 1]) - 5;
      const firstRow = draw.integer(1, Math.max(1, lastFilled));
      const lastRow = Math.max(Math.min(firstRow + draw.integer(0, 30), lastFilled), firstRow - 1);
      const read = kkf.readSpectrum(text);
      assert.deepEqual(Array.from(read.energy, bits), energies.map(bits), `${name}: energies read`);
      assert.deepEqual(Array.from(read.fpp, bits), fpp.map(bits), `${name}: f'' read`);
      ended[assertRows(dir, name, energies, fpp, 9.5 + firstRow / 2, 9.5 + lastRow / 2) ? 'rows' : 'math'] += 1;
    }
    // The tables reached both ends: rows, and MATH conditions from the huge f''.
    assert.ok(ended.rows > 0 && ended.math > 0, JSON.stringify(ended));
  });

  test('ranges select the grid points inside them; rows the table never filled are refused', () => {
    const energy = [5.0, 12.0, 20.0, 26.0, 31.0];
    const fpp = [1.0, 4.0, 3.0, 2.5, 2.5];
    const cases = [
      [15.5, 15.5, [15.5]],
      [15.3, 16.2, [15.5, 16.0]],
      [16.5, 15.5, []],                // falling: no row
      [10.0, 10.0, [10.0]],            // the grid's first point
      [37.5, 38.0, [37.5, 38.0]],      // up to point 57 = 2 * 31 - 5, the last the table fills
      [500009.5, 38.5, []],            // falling, past the filled points: still no row
    ];
    for (const [first, last, energies] of cases) {
      const rows = kkf.transform(energy, fpp, first, last);
      assert.deepEqual(Array.from(rows.energy), energies, `${first} to ${last}`);
      assert.equal(rows.fp.length, energies.length);
    }
    assert.throws(() => kkf.transform(energy, fpp, 15.5, 38.5),
                  { name: 'RangeError', message: /above 38.0 eV, the highest grid point this table fills \(the program's range answer 28.5\)/ });
    assert.throws(() => kkf.transform([1.0, 2.9], [1.0, 1.0], 10.0, 10.0), { name: 'RangeError', message: /too short/ });
  });
});

describe('the reader', () => {
  test('files read as the program reads them', () => {
    const cases = [
      ['D exponents', '2\n1.5D1 2d0\n3.1D+1 -4.5D-1\n', [15.0, 31.0], [2.0, -0.45]],
      ['commas and blanks', '2\n5.0,1.0\n  12.0 ,  4.0\n', [5.0, 12.0], [1.0, 4.0]],
      ['repeat count', '2\n2*7.5\n9 3\n', [7.5, 9.0], [7.5, 3.0]],
      ['a null value keeps what the table held', '2\n5 1\n12,,\n', [5.0, 12.0], [1.0, 0.0]],
      ['CR LF records', '2\r\n5.0 1.0\r\n12.0 4.0\r\n', [5.0, 12.0], [1.0, 4.0]],
      ['values over two records', '2\n5.0\n1.0\n12.0 4.0 extra\n', [5.0, 12.0], [1.0, 4.0]],
    ];
    for (const [what, text, energy, fpp] of cases) {
      const table = kkf.readSpectrum(text);
      assert.deepEqual([Array.from(table.energy), Array.from(table.fpp)], [energy, fpp], what);
    }
    const bytes = kkf.readSpectrum(new TextEncoder().encode(WORKED).buffer);
    assert.equal(bytes.energy.length, 5);
  });

  test('bad files throw the program\'s numbers, and the next read is unharmed', () => {
    const cases = [
      ['a short file', '3\n5 1\n12 4\n', 6501],
      ['a word for a number', '2\n5 1\n12 four\n', 6103],
      ['a bad count', 'two\n', 6101],
      ['a quoted number', "1\n'5' 1\n", 6504],
      ['an empty file', '', 6501],
    ];
    for (const [what, text, number] of cases) {
      assert.throws(() => kkf.readSpectrum(text), (error) => {
        assert.ok(error instanceof module.KkfprimeError && !(error instanceof module.MathError), what);
        assert.deepEqual([error.letter, error.number], ['F', number], what);
        assert.ok(error.message.length > 0 && error.report.startsWith(`F${number}: `), what);
        return true;
      });
      assert.equal(kkf.readSpectrum(WORKED).energy.length, 5, `${what}: the next read`);
    }
  });

  test('tables the program refuses', () => {
    assert.throws(() => kkf.readSpectrum('0\n'), { name: 'RangeError', message: /at least one entry/ });
    assert.throws(() => kkf.readSpectrum('1\n500001 1\n'), { name: 'RangeError', message: /below 500001 eV/ });
    assert.throws(() => kkf.readSpectrum(42), TypeError);
  });
});

describe('conditions and refusals', () => {
  test('MATH conditions as the native program reports them, and the next call is right', (t) => {
    const dir = folder(t);
    const cases = [
      // what, table, first, last (eV)
      ['an overflow at the first row', [5.0, 40.0], [1e308, 1e308], 10.0, 10.5],
      ['an overflow in the middle of a range', [5.0, 20.0, 40.0], [1.0, 1.0, 1e305], 15.5, 24.5],
      ['an overflow in the interpolation', [5.0, 12.0, 20.0], [1.0, 1.5e308, -1.5e308], 15.5, 16.5],
      ['an overflow followed by an invalid operation in one row', [5.0, 40.0], [1e308, 1e308], 15.5, 16.5],
    ];
    for (const [what, energy, fpp, first, last] of cases) {
      const name = 'fault.dat';
      fs.writeFileSync(path.join(dir, name), tableText(energy, fpp));
      const expected = referenceRows(dir, name, Math.round(2 * first - 19), Math.round(2 * last - 19));
      assert.equal(expected.math, 6104, `${what}: the native program`);
      assert.throws(() => kkf.transform(energy, fpp, first, last), (error) => {
        assert.ok(error instanceof module.MathError && error instanceof module.KkfprimeError, what);
        assert.deepEqual([error.letter, error.number, error.message], ['M', 6104, 'floating-point error: overflow'], what);
        return true;
      });
      const fp = kkf.transform([5.0, 12.0, 20.0, 26.0, 31.0], [1.0, 4.0, 3.0, 2.5, 2.5], 15.5, 15.5).fp;
      assert.equal(bits(fp[0]), bits(-1.3866785722063715), `${what}: the next call`);
    }
  });

  test('arguments the program could never have been given', () => {
    const energy = [5.0, 12.0, 31.0];
    const fpp = [1.0, 4.0, 2.5];
    const rangeErrors = [
      ['different lengths', [5.0, 12.0], [1.0], 15.5, 16.0],
      ['no entry', [], [], 15.5, 16.0],
      ['more than 1000000 entries', new Float64Array(1000001).map((_, k) => k * 1e-3), new Float64Array(1000001), 15.5, 16.0],
      ['a NaN f\'\'', energy, [1.0, NaN, 2.5], 15.5, 16.0],
      ['an infinite energy', [5.0, Infinity, 31.0], fpp, 15.5, 16.0],
      ['a last energy of 500001 eV', [5.0, 500001.0], [1.0, 1.0], 15.5, 16.0],
      ['a range below the grid', energy, fpp, 9.5, 16.0],
      ['a range above the grid', energy, fpp, 15.5, 500010.0],
      ['a NaN range', energy, fpp, NaN, 16.0],
    ];
    for (const [what, e, f, first, last] of rangeErrors) {
      assert.throws(() => kkf.transform(e, f, first, last), RangeError, what);
    }
    const typeErrors = [
      ['a number for a table', 5.0, fpp, 15.5, 16.0],
      ['a string for a table', '5 12 31', fpp, 15.5, 16.0],
      ['a string for an energy', energy, fpp, '15.5', 16.0],
      ['no last energy', energy, fpp, 15.5, undefined],
      // Entries that are no number are refused, not read as 0, 1 or their digits.
      ['a null energy', [5.0, null, 31.0], fpp, 15.5, 16.0],
      ['a missing f\'\'', energy, [1.0, undefined, 2.5], 15.5, 16.0],
      ['a boolean f\'\'', energy, [1.0, true, 2.5], 15.5, 16.0],
      ['an energy as a string', [5.0, '12', 31.0], fpp, 15.5, 16.0],
    ];
    for (const [what, e, f, first, last] of typeErrors) {
      assert.throws(() => kkf.transform(e, f, first, last), TypeError, what);
    }
    assert.throws(() => kkf.transform([5.0, null, 31.0], fpp, 15.5, 16.0), { message: 'energy[1] must be a number, not null' });
    assert.throws(() => kkf.resultText([null], [0.0], [0.0]), TypeError);
    assert.deepEqual(kkf.transform(new Float32Array(energy), new Int32Array([1, 4, 2]), 15.5, 15.5),
                     kkf.transform(energy, [1.0, 4.0, 2.0], 15.5, 15.5), 'typed arrays of other kinds');
    assert.throws(() => kkf.resultText([1.0], [NaN], [1.0]), { name: 'RangeError', message: /NaN or infinity/ });
    assert.throws(() => kkf.resultText([1.0, 2.0], [1.0], [1.0]), RangeError);
    assert.equal(kkf.resultText([], [], []).length, 0);
  });
});
