// The module's speed beside the native programs, in the same run: prepareTable('Se', 'K') and the rows of the
// edge +- 150 eV, against kkfprime-prepare Se K and kkfprime on the same table and range. The aim is at most
// four times the native time, and the whole job takes about 3.2 times here; the figures are printed. The
// best of five runs of each counts, which the machine's other work slows least, and CTest runs this test
// alone; still, a loaded machine was seen to push the ratio to 3.9, so the test fails only above five times,
// where a real loss of speed (the kernels no longer vectorised, say) lies.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { timePreparationAndRows } from '../../bench/web_timing.mjs';
import { NATIVE_BUILD, SOURCE, loadModule } from './support.mjs';

test('preparing the Se K table and its edge\'s rows stays within five times the native programs\' time', async (t) => {
  const { kkf } = await loadModule();
  const data = fs.readFileSync(path.join(SOURCE, 'data', 'chantler.dat'));
  const { times } = timePreparationAndRows({ kkf, programs: NATIVE_BUILD, data, runs: 5 });
  const best = (list) => Math.min(...list);
  const module = best(times.module.prepare) + best(times.module.rows);
  const native = best(times.native.prepare) + best(times.native.rows);
  const figures = `WebAssembly in Node ${module.toFixed(0)} ms (prepare ${best(times.module.prepare).toFixed(0)}, ` +
    `rows ${best(times.module.rows).toFixed(0)}), native ${native.toFixed(0)} ms (prepare ` +
    `${best(times.native.prepare).toFixed(0)}, rows ${best(times.native.rows).toFixed(0)}): ${(module / native).toFixed(2)}x`;
  t.diagnostic(figures);
  assert.ok(module <= 5 * native, figures);
});
