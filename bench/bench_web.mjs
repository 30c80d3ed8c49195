// Times one job in Node through the WebAssembly module and through the native program, in the same run:
// read the iron example, compute the rows of its K edge +- 150 eV (6962 to 7262 eV, 601 rows) and make
// the result file. Prints the medians of 7 runs and their ratio.
//
//   node bench/bench_web.mjs build-web/kkfprime.mjs build/kkfprime [spectrum first last]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [modulePath, program, spectrumArgument, firstArgument, lastArgument] = process.argv.slice(2);
const spectrum = spectrumArgument ?? new URL('../examples/fe-k-edge.dat', import.meta.url).pathname;
const first = Number(firstArgument ?? 6962);
const last = Number(lastArgument ?? 7262);
const RUNS = 7;

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

const { default: createKkfprime } = await import(path.resolve(modulePath));
const kkf = await createKkfprime();
const bytes = fs.readFileSync(spectrum);
const moduleTimes = [];
const rowTimes = [];
for (let run = 0; run < RUNS; ++run) {
  const start = performance.now();
  const table = kkf.readSpectrum(bytes);
  const rowStart = performance.now();
  const rows = kkf.transform(table.energy, table.fpp, first, last);
  rowTimes.push(performance.now() - rowStart);
  kkf.resultText(rows.energy, rows.fp, rows.fpp);
  moduleTimes.push(performance.now() - start);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kkfprime-bench-'));
fs.copyFileSync(spectrum, path.join(folder, 'spectrum.dat'));
const answers = `n\nspectrum.dat\nresult.out\n${first - 9.5}\n${last - 9.5}\ny\nn\n`;
const programTimes = [];
for (let run = 0; run < RUNS; ++run) {
  fs.rmSync(path.join(folder, 'result.out'), { force: true });
  const start = performance.now();
  const done = spawnSync(path.resolve(program), [], { cwd: folder, input: answers, stdio: ['pipe', 'ignore', 'pipe'] });
  programTimes.push(performance.now() - start);
  if (done.status !== 0) throw new Error(`the program failed: ${done.stderr}`);
}
fs.rmSync(folder, { recursive: true, force: true });

const moduleMs = median(moduleTimes);
const programMs = median(programTimes);
console.log(`${path.basename(spectrum)}, ${first} to ${last} eV, medians of ${RUNS} runs`);
console.log(`WebAssembly in Node ${process.version}: ${moduleMs.toFixed(1)} ms (the rows alone ${median(rowTimes).toFixed(1)} ms)`);
console.log(`native program (${os.availableParallelism?.() ?? os.cpus().length} cores, whole process): ${programMs.toFixed(1)} ms`);
console.log(`ratio: ${(moduleMs / programMs).toFixed(2)}`);
