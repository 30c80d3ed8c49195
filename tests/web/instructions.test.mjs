// The WebAssembly of kkfprime.mjs computes as the native build does: no fused multiply-add and no relaxed
// SIMD instruction (their results may differ between engines), and the kernels' lanes as f64x2.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { WEB_BUILD, folder, skipOutsideCI } from './support.mjs';

// The binary is embedded in the loader as a data URL.
function embeddedBinary(loader) {
  const text = fs.readFileSync(loader, 'latin1');
  const found = text.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/);
  assert.ok(found, `${loader} embeds no WebAssembly`);
  return Buffer.from(found[1], 'base64');
}

test('no fused multiply-add and no relaxed SIMD; the kernels divide as f64x2', (t) => {
  const dis = spawnSync('wasm-dis', ['--version'], { encoding: 'latin1' });
  if (dis.error) {
    skipOutsideCI(t, 'wasm-dis (Debian\'s binaryen) is not installed');
    return;
  }
  const dir = folder(t);
  for (const loader of ['kkfprime-core.mjs', 'rows_driver.cjs']) {
    const binary = path.join(dir, `${loader}.wasm`);
    fs.writeFileSync(binary, embeddedBinary(path.join(WEB_BUILD, loader)));
    const done = spawnSync('wasm-dis', [binary], { encoding: 'latin1', maxBuffer: 1 << 28 });
    assert.equal(done.status, 0, done.stderr);
    const instructions = new Set(done.stdout.match(/\b[fi](32|64)(x[0-9]+)?\.[a-z_]+/g));
    const fused = [...instructions].filter((name) => /fma|fms|relaxed/.test(name));
    assert.deepEqual(fused, [], `${loader}: instructions whose rounding is not IEEE's`);
    assert.ok(instructions.has('f64x2.div'), `${loader}: the portable kernels are not vectorised`);
  }
});
