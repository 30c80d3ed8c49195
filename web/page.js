// The page: a table in, the rows plotted, the result file out. Runs inline in index.html after the
// module's code (createKkfprime), uPlot, and the edges and iron example that the build puts there
// (KKF_EDGES: symbol -> [[edge, eV], ...]; KKF_EXAMPLE: the example table's text).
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

let plot = null;

function draw(rows) {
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
  };
  if (plot) plot.destroy();
  plot = new uPlot(options, data, byId('plot'));
}

function offerDownload(bytes, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
  link.download = name;
  link.textContent = `Download ${name}`;
  byId('downloads').replaceChildren(link);
}

async function run(kkf, bytes, fileName) {
  const first = Number(byId('first').value);
  const last = Number(byId('last').value);
  const table = kkf.readSpectrum(bytes);
  const rows = kkf.transform(table.energy, table.fpp, first, last);
  if (rows.energy.length === 0) throw new RangeError('the range holds no grid point: "To" lies below "From"');
  const result = kkf.resultText(rows.energy, rows.fp, rows.fpp);
  draw(rows);
  offerDownload(result, `${fileName.replace(/\.[^.]*$/, '')}.out`);
  window.kkfprimeLast = { points: [], warnings: [], resultText: new TextDecoder('latin1').decode(result) };
  say(`${rows.energy.length} rows from ${rows.energy[0]} to ${rows.energy[rows.energy.length - 1]} eV, ${byId('element').value} ${byId('edge').value} edge.`);
}

// One clear line for whatever went wrong: the program's condition, or the reason a table was refused.
function failure(error) {
  if (error instanceof KkfprimeError) return `The file cannot be used: ${error.report} (as the kkfprime program reports it).`;
  if (error instanceof RangeError || error instanceof TypeError) return `The file or the range cannot be used: ${error.message}.`;
  return `Something went wrong: ${error.message ?? error}`;
}

async function start() {
  fillElements();
  say('Loading ...');
  const kkf = await createKkfprime();
  say('Pick an f\'\' table, or try the iron example.');
  const guarded = (work) => async () => {
    try {
      await work();
    } catch (error) {
      window.kkfprimeLast = null;
      say(failure(error), true);
    }
  };
  byId('run').addEventListener('click', guarded(async () => {
    const file = byId('scan').files[0];
    if (!file) throw new TypeError('no file picked: choose one with "f\'\' table"');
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
