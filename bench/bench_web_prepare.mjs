// Times table preparation and the rows of its edge in Node through the WebAssembly module and through the
// native programs, in the same run: prepareTable('Se', 'K') against kkfprime-prepare Se K, then the rows of
// the edge +- 150 eV on that table against kkfprime. Prints the medians of 5 runs, their ratios, and the ratio of
// the whole job. The module's table must be the program's, byte for byte.
//
//   node bench/bench_web_prepare.mjs build-web/kkfprime.mjs build [element edge edgeEnergy]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [modulePath, buildFolder, elementArgument, edgeArgument, edgeEnergyArgument] = process.argv.slice(2);
const element = elementArgument ?? 'Se';
const edgeName = edgeArgument ?? 'K';
const RUNS = 5;
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const timed = (work) => {
  const start = performance.now();
  const result = work();
  return [performance.now() - start, result];
};

const { default: createKkfprime } = await import(path.resolve(modulePath));
const kkf = await createKkfprime();
const data = fs.readFileSync(path.join(buildFolder, 'chantler.dat'));
const edge = Number(edgeEnergyArgument ?? kkf.edgeEnergy(element, edgeName, data));
// The grid energies 9.5 + i/2 eV nearest the edge +- 150 eV, and the program's answers for them.
const first = Math.round(2 * (edge - 150)) / 2;
const last = Math.round(2 * (edge + 150)) / 2;

const moduleTimes = { prepare: [], rows: [] };
let table;
for (let run = 0; run < RUNS; ++run) {
  const [prepareTime, prepared] = timed(() => kkf.prepareTable(element, edgeName, { data }));
  const [rowTime] = timed(() => kkf.transform(prepared.energy, prepared.fpp, first, last));
  moduleTimes.prepare.push(prepareTime);
  moduleTimes.rows.push(rowTime);
  table = prepared;
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kkfprime-bench-'));
const programTimes = { prepare: [], rows: [] };
for (let run = 0; run < RUNS; ++run) {
  const tableFile = path.join(folder, 'table.dat');
  const [prepareTime, prepared] = timed(() => spawnSync(path.join(buildFolder, 'kkfprime-prepare'),
    [element, edgeName, '-o', tableFile, '--force']));
  if (prepared.status !== 0) throw new Error(`kkfprime-prepare failed: ${prepared.stderr}`);
  fs.rmSync(path.join(folder, 'result.out'), { force: true });
  const answers = `n\ntable.dat\nresult.out\n${first - 9.5}\n${last - 9.5}\ny\nn\n`;
  const [rowTime, done] = timed(() => spawnSync(path.resolve(buildFolder, 'kkfprime'), [], { cwd: folder, input: answers }));
  if (done.status !== 0) throw new Error(`kkfprime failed: ${done.error ?? done.stderr}`);
  programTimes.prepare.push(prepareTime);
  programTimes.rows.push(rowTime);
}
if (!fs.readFileSync(path.join(folder, 'table.dat')).equals(Buffer.from(table.text)))
  throw new Error('the module prepared another table than kkfprime-prepare');
fs.rmSync(folder, { recursive: true, force: true });

for (const job of ['prepare', 'rows']) {
  const ours = median(moduleTimes[job]);
  const native = median(programTimes[job]);
  console.log(`${job.padEnd(8)} WebAssembly in Node ${ours.toFixed(0).padStart(6)} ms, native program ${native.toFixed(0).padStart(6)} ms: ${(ours / native).toFixed(1)}x`);
}
const oursTotal = median(moduleTimes.prepare) + median(moduleTimes.rows);
const nativeTotal = median(programTimes.prepare) + median(programTimes.rows);
console.log(`both     WebAssembly in Node ${oursTotal.toFixed(0).padStart(6)} ms, native programs ${nativeTotal.toFixed(0).padStart(5)} ms: ${(oursTotal / nativeTotal).toFixed(1)}x`);
