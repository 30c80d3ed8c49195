// Makes the page build-web/index.html: the template web/index.html with uPlot, the core (the classic-script
// build of kkfprime-core), the module's code, the element edges, the element data's header and index, the
// iron example and the page's script inline; and beside it elements/SYMBOL.js, one classic script per
// element holding that element's section of the element data, which the page loads only for the element
// chosen. Classic scripts load from a static host and from a folder opened locally alike, where a browser
// fetches nothing else beside the page, not even a module.
//
//   node web/make-page.mjs OUTPUT CORE_SCRIPT MODULE SOURCE_DIR
import fs from 'node:fs';
import path from 'node:path';

const [output, coreScript, modulePath, source] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, 'latin1');
const uplot = path.join(source, 'web', 'node_modules', 'uplot', 'dist');

// A number of the element data file: decimal, or hexadecimal 0x1.hhhp+e (exact in both readings).
function dataNumber(text) {
  const hex = /^(-?)0x1\.([0-9a-f]*)p([+-]\d+)$/.exec(text);
  if (!hex) return Number(text);
  const fraction = hex[2] === '' ? 0 : parseInt(hex[2], 16) / 16 ** hex[2].length;
  return (hex[1] ? -1 : 1) * (1 + fraction) * 2 ** Number(hex[3]);
}

// Every element's edges, in the file's order: symbol -> [[name, eV], ...].
function elementEdges(text) {
  const edges = {};
  const lines = text.split('\n');
  for (let k = 0; k < lines.length; ++k) {
    const element = /^element \d+ (\w+)$/.exec(lines[k]);
    if (!element) continue;
    const count = Number(/^edges (\d+)$/.exec(lines[k + 1])[1]);
    edges[element[1]] = lines.slice(k + 2, k + 2 + count).map((line) => {
      const [name, energy] = line.split(' ');
      return [name, dataNumber(energy)];
    });
  }
  return edges;
}

// The module without its import of the core (a global here) and with its exports as plain declarations.
function moduleCode(text) {
  const replacements = [
    [/^import createKkfCore from '\.\/kkfprime-core\.mjs';\n/m, ''],
    [/^export default async function /m, 'async function '],
    [/^export class KkfprimeError /m, 'class KkfprimeError '],
    [/^export class MathError /m, 'class MathError '],
    [/^export const version /m, 'const version '],
  ];
  for (const [pattern, replacement] of replacements) {
    if (!pattern.test(text)) throw new Error(`${modulePath}: no ${pattern}`);
    text = text.replace(pattern, replacement);
  }
  if (/^(import|export) /m.test(text)) throw new Error(`${modulePath}: an import or export is left`);
  return text;
}

// Script text inline: no "</script" may end the element early.
const inline = (text) => text.replace(/<\/(script)/gi, '<\\/$1');

// The element data as the page reads it, one element at a time: the file's header and index (inline in the
// page), and each element's section in a classic script of its own, elements/SYMBOL.js, which files the
// section's text under its offset in the file on the page's registry KKF_SECTIONS.
function dataParts(text) {
  const places = [...text.matchAll(/^\d+ (\w+) (\d{10}) (\d{10}) \d{10}$/gm)]
    .map((m) => ({ symbol: m[1], offset: Number(m[2]), length: Number(m[3]) }));
  if (places.length === 0) throw new Error('chantler.dat: no index');
  const header = text.slice(0, Math.min(...places.map(({ offset }) => offset)));
  const scripts = places.map(({ symbol, offset, length }) => [symbol,
    `// The element data's section of ${symbol}, for the page index.html beside this folder.\n` +
    `KKF_SECTIONS[${offset}] = ${JSON.stringify(text.slice(offset, offset + length))};\n`]);
  return { header, scripts };
}

function writeElementScripts(folder, scripts) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder);
  for (const [symbol, script] of scripts) fs.writeFileSync(path.join(folder, `${symbol}.js`), script, 'latin1');
}

const dataText = read(path.join(source, 'data', 'chantler.dat'));
const edges = elementEdges(dataText);
const data = dataParts(dataText);
const example = read(path.join(source, 'examples', 'fe-k-edge.dat'));
const parts = {
  UPLOT_CSS: read(path.join(uplot, 'uPlot.min.css')),
  UPLOT_JS: inline(read(path.join(uplot, 'uPlot.iife.min.js'))),
  CORE_JS: inline(read(coreScript)),
  DATA_JS: inline(`var KKF_EDGES = ${JSON.stringify(edges)};\nvar KKF_EXAMPLE = ${JSON.stringify(example)};\n` +
                 `var KKF_DATA_HEADER = ${JSON.stringify(data.header)};\nvar KKF_SECTIONS = {};`),
  MODULE_JS: inline(moduleCode(read(modulePath))),
  PAGE_JS: inline(read(path.join(source, 'web', 'page.js'))),
};
let page = read(path.join(source, 'web', 'index.html'));
for (const [name, text] of Object.entries(parts)) {
  const marker = `/*@${name}@*/`;
  if (!page.includes(marker)) throw new Error(`web/index.html: no ${marker}`);
  page = page.replace(marker, () => text);
}
writeElementScripts(path.join(path.dirname(output), 'elements'), data.scripts);
fs.writeFileSync(output, page, 'latin1');
