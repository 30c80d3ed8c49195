// The page build-web/index.html in headless Chromium, opened as a local file (where a browser loads nothing
// beside the page but classic scripts, here elements/Fe.js): the iron example runs and offers the result
// file; a screenshot is kept in the build tree (page-example.png).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { WEB_BUILD, folder, skipOutsideCI } from './support.mjs';

const CHROMIUM = ['chromium', 'chromium-browser'].find((name) => !spawnSync(name, ['--version']).error);

function chromium(t, args) {
  const profile = folder(t);
  return spawnSync(CHROMIUM, ['--headless=new', '--no-sandbox', '--disable-gpu', `--user-data-dir=${profile}`,
                              '--virtual-time-budget=20000', ...args],
                   { encoding: 'utf8', timeout: 120000 });
}

test('the iron example runs in the page opened from a folder', (t) => {
  const page = path.join(WEB_BUILD, 'index.html');
  if (!CHROMIUM || !fs.existsSync(page)) {
    skipOutsideCI(t, !CHROMIUM ? 'no chromium' : 'no index.html (npm ci in web/ brings uPlot)');
    return;
  }
  const url = `file://${page}#example`;
  // Virtual time does not wait for the WebAssembly to compile, nor for the element's script: a page still
  // loading either is asked again.
  let dom;
  for (let attempt = 0; attempt < 4; ++attempt) {
    dom = chromium(t, ['--dump-dom', url]);
    assert.equal(dom.status, 0, dom.stderr);
    if (!/<div id="status" role="status" class="">Loading/.test(dom.stdout)) break;
  }
  assert.match(dom.stdout, /<div id="status" role="status" class="">601 rows from 6962 to 7262 eV, Fe K edge\.<\/div>/);
  assert.match(dom.stdout, /<a href="blob:[^"]*" download="fe-k-edge\.out">Download fe-k-edge\.out<\/a>/);
  assert.match(dom.stdout, /<canvas /, 'no plot drawn');
  const picture = path.join(WEB_BUILD, 'page-example.png');
  fs.rmSync(picture, { force: true });
  const shot = chromium(t, ['--window-size=1100,900', `--screenshot=${picture}`, url]);
  assert.equal(shot.status, 0, shot.stderr);
  assert.ok(fs.statSync(picture).size > 10000, 'the screenshot is empty');
});
