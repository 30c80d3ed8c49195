// Times table preparation and the rows of its edge in Node through the WebAssembly module and through the
// native programs, in the same run (bench/web_timing.mjs): prepareTable('Se', 'K') against kkfprime-prepare
// Se K, then the rows of the edge +- 150 eV on that table against kkfprime. Prints the medians of 5 runs,
// their ratios, and the ratio of the whole job.
//
//   node bench/bench_web_prepare.mjs build-web/kkfprime.mjs build [element edge edgeEnergy]
import fs from 'node:fs';
import path from 'node:path';

import { timePreparationAndRows } from './web_timing.mjs';

const [modulePath, buildFolder, elementArgument, edgeArgument, edgeEnergyArgument] = process.argv.slice(2);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

const { default: createKkfprime } = await import(path.resolve(modulePath));
const kkf = await createKkfprime();
const { times } = timePreparationAndRows({
  kkf, programs: buildFolder, data: fs.readFileSync(path.join(buildFolder, 'chantler.dat')),
  element: elementArgument ?? 'Se', edgeName: edgeArgument ?? 'K',
  edgeEnergy: edgeEnergyArgument === undefined ? undefined : Number(edgeEnergyArgument), runs: 5,
});

for (const job of ['prepare', 'rows']) {
  const ours = median(times.module[job]);
  const native = median(times.native[job]);
  console.log(`${job.padEnd(8)} WebAssembly in Node ${ours.toFixed(0).padStart(6)} ms, native program ${native.toFixed(0).padStart(6)} ms: ${(ours / native).toFixed(1)}x`);
}
const oursTotal = median(times.module.prepare) + median(times.module.rows);
const nativeTotal = median(times.native.prepare) + median(times.native.rows);
console.log(`both     WebAssembly in Node ${oursTotal.toFixed(0).padStart(6)} ms, native programs ${nativeTotal.toFixed(0).padStart(5)} ms: ${(oursTotal / nativeTotal).toFixed(1)}x`);
