// The page: a table or a raw beamline scan in, the rows plotted with the peak, inflection and remote marked,
// the result file, the summary and the prepared table out. Runs inline in index.html after the module's
// code (createKkfprime), uPlot, and what the build puts there (KKF_EDGES: symbol -> [[edge, eV], ...];
// KKF_EXAMPLE: the example table's text; KKF_DATA_HEADER: the element data's header and index;
// KKF_SECTIONS: offset -> section text, filled by the script elements/SYMBOL.js of each element run).
const byId = (id) => document.getElementById(id);
const status = byId('status');

function say(text, isError = false) {
  status.textContent = text;
  status.className = isError ? 'error' : '';
}

function fillElements() {
  const element = byId('element');
  for (const symbol of Object.keys(KKF_EDGES)) element.add(new Option(symbol, symbol));
  element.value = 'Fe';
  element.addEventListener('change', fillEdges);
  byId('edge').addEventListener('change', setRange);
  fillEdges();
}

function fillEdges() {
  const edge = byId('edge');
  edge.replaceChildren();
  for (const [name, energy] of KKF_EDGES[byId('element').value]) edge.add(new Option(`${name} (${energy} eV)`, name));
  setRange();
}

function edgeEnergy() {
  const found = KKF_EDGES[byId('element').value].find(([name]) => name === byId('edge').value);
  return found[1];
}

// The edge +- 150 eV on the 0.5 eV grid.
function setRange() {
  const energy = edgeEnergy();
  byId('first').value = Math.ceil((energy - 150) * 2) / 2;
  byId('last').value = Math.floor((energy + 150) * 2) / 2;
}

// The element data for prepareTable and edgePoints: the header, and one section's bytes when asked, from
// the element's script once loadElement has run it.
const ELEMENT_DATA = {
  name: 'chantler.dat',
  header: KKF_DATA_HEADER,
  section(offset, length) {
    const bytes = new TextEncoder().encode(KKF_SECTIONS[offset] ?? '');
    if (bytes.length !== length) throw new RangeError(`the page's element data is damaged at byte ${offset}`);
    return bytes;
  },
};

class ElementDataMissing extends Error {
  constructor(symbol) {
    super(`The element data of ${symbol} cannot be loaded: elements/${symbol}.js is not beside the page ` +
          '(copy the folder elements/ with it).');
  }
}

// Runs the element's script elements/SYMBOL.js beside the page, once: a classic script, which a browser
// loads from a static host and from a folder opened locally alike.
const elementScripts = new Map();
function loadElement(symbol) {
  if (!elementScripts.has(symbol)) {
    elementScripts.set(symbol, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = `elements/${encodeURIComponent(symbol)}.js`;
      script.onload = resolve;
      script.onerror = () => {
        elementScripts.delete(symbol);
        script.remove();
        reject(new ElementDataMissing(symbol));
      };
      document.head.append(script);
    }));
  }
  return elementScripts.get(symbol);
}

let plot = null;

// Vertical lines at the summary's three points, labelled.
function markPoints(points) {
  return (u) => {
    const { ctx } = u;
    ctx.save();
    ctx.font = `${12 * devicePixelRatio}px system-ui, sans-serif`;
    ctx.textAlign = 'left';  // the chart's axes leave their own alignment on the canvas
    ctx.textBaseline = 'alphabetic';
    ctx.strokeStyle = '#2e7d32';
    ctx.setLineDash([5 * devicePixelRatio, 4 * devicePixelRatio]);
    for (const point of points) {
      const x = Math.round(u.valToPos(point.energy, 'x', true));
      if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
      ctx.beginPath();
      ctx.moveTo(x, u.bbox.top);
      ctx.lineTo(x, u.bbox.top + u.bbox.height);
      ctx.stroke();
      // Each name on a white ground, so that a neighbouring mark's line does not run through it.
      const left = x + 4 * devicePixelRatio;
      const baseline = u.bbox.top + 14 * devicePixelRatio * (1 + points.indexOf(point));
      ctx.fillStyle = 'rgba(255, 255, 255, 0.85)';
      ctx.fillRect(left - 2 * devicePixelRatio, baseline - 11 * devicePixelRatio,
                   ctx.measureText(point.name).width + 4 * devicePixelRatio, 14 * devicePixelRatio);
      ctx.fillStyle = '#333';
      ctx.fillText(point.name, left, baseline);
    }
    ctx.restore();
  };
}

function draw(rows, points) {
  const energy = Array.from(rows.energy);
  const data = [energy, Array.from(rows.fp), Array.from(rows.fpp)];
  const width = Math.min(byId('plot').clientWidth || 900, 1000);
  const options = {
    width, height: 420,
    scales: { x: { time: false } },
    axes: [{ label: 'energy (eV)' }, { label: 'electrons' }],
    series: [
      { label: 'energy (eV)', value: (u, v) => (v == null ? '' : v.toFixed(1)) },
      { label: "f'", stroke: '#1f5fbf', width: 1.5, value: (u, v) => (v == null ? '' : v.toFixed(4)) },
      { label: "f''", stroke: '#c0392b', width: 1.5, value: (u, v) => (v == null ? '' : v.toFixed(4)) },
    ],
    hooks: { draw: [markPoints(points)] },
  };
  if (plot) plot.destroy();
  plot = new uPlot(options, data, byId('plot'));
}

// The three points as the report gives them: energy, wavelength, f', f''.
function listPoints(points) {
  const body = byId('points').tBodies[0];
  body.replaceChildren();
  for (const point of points) {
    const row = body.insertRow();
    row.dataset.point = point.name;
    for (const value of [point.name, point.energy, point.wavelength, point.fp, point.fpp])
      row.insertCell().textContent = String(value);
  }
  byId('points').hidden = false;
}

// Takes away the plot, the points and the downloads of the last run, so that a run that fails leaves
// nothing of an earlier file on the page to be read or downloaded as if it were this one's.
function clearResult() {
  if (plot) plot.destroy();
  plot = null;
  byId('points').hidden = true;
  byId('points').tBodies[0].replaceChildren();
  byId('downloads').replaceChildren();
}

function offerDownloads(files) {
  byId('downloads').replaceChildren(...files.map(([bytes, name, type]) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    link.textContent = `Download ${name}`;
    return link;
  }));
}

// A prepared table starts with its count alone on the first line and an energy/f'' pair on the next; any
// other file is taken as a beamline scan (title, count, rows; or two columns).
function isPreparedTable(bytes) {
  const lines = new TextDecoder('latin1').decode(bytes.subarray(0, 4096)).split(/\r?\n/);
  return /^\s*\d+\s*$/.test(lines[0] ?? '') && /^\s*\S+[\s,]+\S+\s*$/.test(lines[1] ?? '');
}

// The table to transform: the file itself, or the chosen element's table with the scan normalised and
// spliced in as kkfprime-prepare --measured SCAN --normalise does.
function tableOf(kkf, bytes, fileName, element, edge) {
  if (isPreparedTable(bytes)) {
    const table = kkf.readSpectrum(bytes);
    return { ...table, text: bytes, warnings: [], notes: [], prepared: false };
  }
  const table = kkf.prepareTable(element, edge, { data: ELEMENT_DATA, scan: bytes, scanName: fileName, normalise: true });
  return { ...table, prepared: true };
}

async function run(kkf, bytes, fileName) {
  const first = Number(byId('first').value);
  const last = Number(byId('last').value);
  const element = byId('element').value;
  const edge = byId('edge').value;
  say(`Loading the element data of ${element} ...`);
  await loadElement(element);
  const table = tableOf(kkf, bytes, fileName, element, edge);
  const rows = kkf.transform(table.energy, table.fpp, first, last);
  if (rows.energy.length === 0) throw new RangeError('the range holds no grid point: "To" lies below "From"');
  const result = kkf.resultText(rows.energy, rows.fp, rows.fpp);
  const summary = kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { element, edgeName: edge, data: ELEMENT_DATA });
  draw(rows, summary.points);
  listPoints(summary.points);
  const base = fileName.replace(/\.[^.]*$/, '');
  const tableName = table.prepared ? `${element.toLowerCase()}-${edge.toLowerCase()}-edge.dat` : fileName;
  offerDownloads([[result, `${base}.out`, 'text/plain'],
                  [JSON.stringify(summary, null, 2) + '\n', `${base}-points.json`, 'application/json'],
                  [table.text, tableName, 'text/plain']]);
  const warnings = [...table.warnings, ...summary.warnings];
  window.kkfprimeLast = { points: summary.points, warnings, resultText: new TextDecoder('latin1').decode(result) };
  const source = table.prepared ? `the scan normalised into the ${element} ${edge} table` : `${element} ${edge} edge`;
  say(`${rows.energy.length} rows from ${rows.energy[0]} to ${rows.energy[rows.energy.length - 1]} eV, ${source}.` +
      (warnings.length ? ` Note: ${warnings.join(' ')}` : ''));
}

// One clear line for whatever went wrong: the program's condition, or the reason a table was refused.
function failure(error) {
  if (error instanceof ElementDataMissing) return error.message;
  if (error instanceof KkfprimeError) return `The file cannot be used: ${error.report} (as the kkfprime program reports it).`;
  if (error instanceof RangeError || error instanceof TypeError) return `The file or the range cannot be used: ${error.message.replace(/\.$/, '')}.`;
  return `Something went wrong: ${error.message ?? error}`;
}

// A file dropped anywhere in the window, beside the page's column too, is taken as the picked file, to be run
// with the chosen element and edge; the browser never opens it in place of the page, also while the core
// loads. `ready` tells whether the core is there to run it.
function acceptDroppedFiles(ready) {
  const page = document.body;
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = ready() ? 'copy' : 'none';
    page.classList.toggle('dropping', ready());
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) page.classList.remove('dropping');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    page.classList.remove('dropping');
    const files = event.dataTransfer.files;
    if (!ready() || files.length === 0) return;
    byId('scan').files = files;
    say(`${files[0].name} is picked: choose its element and edge, then Run.`);
  });
}

// The core could not start: a browser without WebAssembly, or without its SIMD instructions (browsers
// before 2021). The page says so and offers nothing that would need the core.
function cannotStart(error) {
  for (const button of ['run', 'example']) byId(button).disabled = true;
  say('kkfprime cannot run in this browser: it needs WebAssembly with SIMD, which browsers have had since 2021 ' +
      `(${error.message ?? error}).`, true);
}

async function start() {
  fillElements();
  say('Loading ...');
  let kkf = null;
  acceptDroppedFiles(() => kkf !== null);
  try {
    kkf = await createKkfprime();
  } catch (error) {
    cannotStart(error);
    return;
  }
  say('Pick or drop a beamline scan or an f\'\' table, or try the iron example.');
  const guarded = (work) => async () => {
    try {
      await work();
    } catch (error) {
      window.kkfprimeLast = null;
      clearResult();
      say(failure(error), true);
    }
  };
  byId('run').addEventListener('click', guarded(async () => {
    const file = byId('scan').files[0];
    if (!file) throw new TypeError('no file picked: choose a scan or an f\'\' table first');
    await run(kkf, new Uint8Array(await file.arrayBuffer()), file.name);
  }));
  const example = guarded(async () => {
    byId('element').value = 'Fe';
    fillEdges();
    await run(kkf, new TextEncoder().encode(KKF_EXAMPLE), 'fe-k-edge.dat');
  });
  byId('example').addEventListener('click', example);
  if (location.hash === '#example') await example();
}

start();
