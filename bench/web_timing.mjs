// Times table preparation and the rows of its edge through the WebAssembly module and through the native
// programs on the same machine and in the same run: prepareTable(element, edge) against kkfprime-prepare,
// then the rows of the edge +- 150 eV on that table against kkfprime. Each run times the module and then the
// programs, so that a change of the machine's load falls on both. The module's table must be the program's,
// byte for byte. Used by bench/bench_web_prepare.mjs and by the web speed test.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function timed(work) {
  const start = performance.now();
  const result = work();
  return [performance.now() - start, result];
}

// kkf: the module's instance; programs: the folder holding kkfprime-prepare and kkfprime; data: the element
// data file's bytes. Returns {module: {prepare, rows}, native: {prepare, rows}}, each a list of `runs` times
// in ms, and the edge's range {first, last}.
export function timePreparationAndRows({ kkf, programs, data, element = 'Se', edgeName = 'K', edgeEnergy, runs }) {
  const edge = edgeEnergy ?? kkf.edgeEnergy(element, edgeName, data);
  // The grid energies 9.5 + i/2 eV nearest the edge +- 150 eV, and the program's answers for them.
  const first = Math.round(2 * (edge - 150)) / 2;
  const last = Math.round(2 * (edge + 150)) / 2;
  const times = { module: { prepare: [], rows: [] }, native: { prepare: [], rows: [] } };
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kkfprime-timing-'));
  try {
    for (let run = 0; run < runs; ++run) {
      const [prepareTime, table] = timed(() => kkf.prepareTable(element, edgeName, { data }));
      const [rowTime] = timed(() => kkf.transform(table.energy, table.fpp, first, last));
      times.module.prepare.push(prepareTime);
      times.module.rows.push(rowTime);

      const tableFile = path.join(folder, 'table.dat');
      const [nativePrepareTime, prepared] = timed(() => spawnSync(path.join(programs, 'kkfprime-prepare'),
        [element, edgeName, '-o', tableFile, '--force']));
      if (prepared.status !== 0) throw new Error(`kkfprime-prepare failed: ${prepared.stderr}`);
      if (!fs.readFileSync(tableFile).equals(Buffer.from(table.text)))
        throw new Error('the module prepared another table than kkfprime-prepare');
      fs.rmSync(path.join(folder, 'result.out'), { force: true });
      const answers = `n\ntable.dat\nresult.out\n${first - 9.5}\n${last - 9.5}\ny\nn\n`;
      const [nativeRowTime, done] = timed(() => spawnSync(path.resolve(programs, 'kkfprime'), [], { cwd: folder, input: answers }));
      if (done.status !== 0) throw new Error(`kkfprime failed: ${done.error ?? done.stderr}`);
      times.native.prepare.push(nativePrepareTime);
      times.native.rows.push(nativeRowTime);
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return { times, first, last };
}
