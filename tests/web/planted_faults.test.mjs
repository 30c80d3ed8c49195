// The native suite's planted faults (tests/drivers/rows_driver) in WebAssembly, which keeps no exception
// flags: every path must print the rows of the native plain loop and end with its MATH report and status.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { WEB_BUILD, nativeProgram } from './support.mjs';

function run(command, args) {
  const done = spawnSync(command, args, { encoding: 'latin1', timeout: 120000 });
  return { stdout: done.stdout, stderr: done.stderr, status: done.status };
}

test('planted faults end in WebAssembly as in the native plain loop', () => {
  const mathHead = '\r\nrun-time error M61';
  const cases = [
    // fault, rows printed before it, the report
    ['none', 81, ''],
    ['overflow', 25, `${mathHead}04: MATH\r\n- floating-point error: overflow\r\n`],
    ['divide', 70, `${mathHead}03: MATH\r\n- floating-point error: divide by zero\r\n`],
    ['invalid', 70, `${mathHead}01: MATH\r\n- floating-point error: invalid\r\n`],
    ['square', 0, `${mathHead}04: MATH\r\n- floating-point error: overflow\r\n`],
  ];
  const wasmDriver = path.join(WEB_BUILD, 'rows_driver.cjs');
  for (const [fault, rows, report] of cases) {
    const native = run(nativeProgram('rows_driver'), [fault, 'reference', 'default', '0', '20', '100']);
    assert.equal(native.stderr, report, `${fault}: native`);
    assert.equal(native.stdout.split('\n').length - 1, rows, `${fault}: native rows`);
    for (const way of ['reference', 'fast']) {
      for (const kernel of ['default', 'portable2', 'portable4']) {
        if (way === 'reference' && kernel !== 'default') continue;
        const wasm = run(process.execPath, [wasmDriver, fault, way, kernel, '0', '20', '100', 'untrapped']);
        assert.deepEqual(wasm, native, `${fault}, ${way} path, kernel ${kernel}`);
      }
    }
  }
});
