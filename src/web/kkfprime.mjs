// kkfprime in JavaScript: the program's spectrum reader, its exact f' rows and its result file, compiled to
// WebAssembly. The same module runs in Node and in the browser; it needs no file beside kkfprime-core.mjs.
//
//   import createKkfprime from './kkfprime.mjs';
//   const kkf = await createKkfprime();
//   const table = kkf.readSpectrum(text);                   // {energy, fpp}
//   const rows = kkf.transform(table.energy, table.fpp, 6962, 7262);   // {energy, fp, fpp}
//   const bytes = kkf.resultText(rows.energy, rows.fp, rows.fpp);     // Uint8Array
//   const se = kkf.prepareTable('Se', 'K', { data });                // {energy, fpp, text, warnings, notes}
//   const summary = kkf.edgePoints(rows.energy, rows.fp, rows.fpp, { edge: 7112 });  // the report's JSON
//
// The grid starts at 10 eV in steps of 0.5 eV: the program's range answer x selects the grid point at
// x + 9.5 eV, so transform(..., first, last) gives the rows the program writes for the answers first - 9.5
// and last - 9.5, bit for bit. Conditions the program would report (a bad file, a floating-point overflow)
// are thrown as KkfprimeError, or MathError for floating-point ones, carrying the report's letter, number
// and message; arguments the program could never have been given throw TypeError or RangeError.
import createKkfCore from './kkfprime-core.mjs';

export const version = '@PROJECT_VERSION@';

// A condition the program reports: letter 'F' (a file or a number that cannot be read) or 'M' (a
// floating-point exception), its number, and the report's message line as the error's message.
export class KkfprimeError extends Error {
  constructor(letter, number, message) {
    super(message);
    this.name = 'KkfprimeError';
    this.letter = letter;
    this.number = number;
  }

  // As the program's report names it: "M6104: floating-point error: overflow".
  get report() {
    return `${this.letter}${this.number}: ${this.message}`;
  }
}

// A floating-point condition (letter 'M'): invalid (6101), divide by zero (6103) or overflow (6104).
export class MathError extends KkfprimeError {
  constructor(letter, number, message) {
    super(letter, number, message);
    this.name = 'MathError';
  }
}

const STATUS_CONDITION = 1;
const STATUS_REFUSED = 2;

// A column of reals: a Float64Array as it is, another typed array converted, or an array whose every entry
// is a number. null, booleans and strings are refused rather than read as 0, 1 or their digits.
function realColumn(values, name) {
  const arrayLike = values !== null && typeof values === 'object' && typeof values.length === 'number';
  if (!arrayLike || typeof values === 'string') throw new TypeError(`${name} must be an array of numbers`);
  if (values instanceof Float64Array) return values;
  if (ArrayBuffer.isView(values)) return Float64Array.from(values, Number);
  const column = new Float64Array(values.length);
  for (let k = 0; k < values.length; ++k) {
    const value = values[k];
    if (typeof value !== 'number') throw new TypeError(`${name}[${k}] must be a number, not ${describe(value)}`);
    column[k] = value;
  }
  return column;
}

function describe(value) {
  if (value === null || value === undefined) return String(value);
  return typeof value === 'string' ? JSON.stringify(value) : `a ${typeof value}`;
}

// The command-line options that kkfprime-prepare's refusals suggest, and the prepareTable options that do the
// same; the windows before the widths, whose option names begin theirs.
const NUMBER = '([0-9][0-9.eE+-]*)';
const END = '(?=[\\s;,)]|$)';  // a number ends there, so that a file name like "a --to 4.dat" is left alone
const OPTIONS_AS_ARGUMENTS = [
  [`--pre-edge-window ${NUMBER}:${NUMBER}${END}`, 'preEdge: [$1, $2]'],
  [`--post-edge-window ${NUMBER}:${NUMBER}${END}`, 'postEdge: [$1, $2]'],
  [`--pre-edge ${NUMBER}${END}`, 'preEdge: $1'],
  [`--post-edge ${NUMBER}${END}`, 'postEdge: $1'],
  [`--to ${NUMBER}${END}`, 'to: $1'],
  [`--edge ${NUMBER}${END}`, 'edgeEnergy: $1'],
].map(([option, argument]) => [new RegExp(option, 'g'), argument]);

function inOptions(refusal) {
  return OPTIONS_AS_ARGUMENTS.reduce((line, [option, argument]) => line.replace(option, argument), refusal);
}

// Whether an option is given: undefined and null both leave it to its default.
const given = (value) => value !== undefined && value !== null;

function energyArgument(value, name) {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number (an energy in eV)`);
  return value;
}

function bytesOf(text, what = 'the spectrum') {
  if (typeof text === 'string') return new TextEncoder().encode(text);
  if (text instanceof Uint8Array) return text;
  if (text instanceof ArrayBuffer) return new Uint8Array(text);
  throw new TypeError(`${what} must be a string, a Uint8Array or an ArrayBuffer`);
}

// A C string for the core: the text's UTF-8 bytes and a zero.
function cString(text) {
  const bytes = new TextEncoder().encode(String(text));
  const terminated = new Uint8Array(bytes.length + 1);
  terminated.set(bytes);
  return terminated;
}

// An optional number argument: NaN stands for "not given" in the core.
function optionalNumber(value, name) {
  if (value === undefined || value === null) return NaN;
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new TypeError(`${name} must be a finite number`);
  return value;
}

// A fit window: a width in eV, or a pair [low, high] of energies; [width (NaN for none), "LOW:HIGH" or ""].
function windowArgument(value, name) {
  if (value === undefined || value === null) return [NaN, ''];
  if (Array.isArray(value)) {
    if (value.length !== 2) throw new RangeError(`${name} as a window is a pair [low, high] in eV`);
    const [low, high] = value.map((end) => optionalNumber(end, `the ends of ${name}`));
    return [NaN, `${low}:${high}`];
  }
  const width = optionalNumber(value, name);
  if (!(width > 0)) throw new RangeError(`${name} must be a positive number, not ${width}`);
  return [width, ''];
}

// Where the element data comes from: the whole file's bytes (or text), or an object that gives its start
// (`header`: at least up to the first section) and the bytes of one section (`section(offset, length)`), so
// that a page reads one element's section only.
function elementSource(data) {
  if (data === undefined || data === null)
    throw new TypeError('give the element data: options.data, the data file chantler.dat or {header, section}');
  if (typeof data === 'object' && typeof data.section === 'function')
    return { name: data.name ?? 'chantler.dat', header: bytesOf(data.header, 'the data header'), section: data.section };
  const bytes = bytesOf(data, 'the element data');
  return { name: 'chantler.dat', header: bytes, section: (offset, length) => bytes.subarray(offset, offset + length) };
}

// The calls into the WebAssembly core: arguments copied into its memory, results copied out.
class Core {
  constructor(core) {
    this.core = core;
  }

  // Copies each array into fresh memory of the core, calls `call` with the addresses, frees them again.
  withArrays(arrays, call) {
    const core = this.core;
    const addresses = arrays.map((array) => {
      const address = core._malloc(Math.max(array.byteLength, 8));
      if (address === 0) throw new RangeError('no memory left for the table');
      core.HEAPU8.set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength), address);
      return address;
    });
    try {
      return call(...addresses);
    } finally {
      addresses.forEach((address) => core._free(address));
    }
  }

  // Throws what a call that did not finish met.
  check(status) {
    const core = this.core;
    if (status === STATUS_CONDITION) {
      const letter = String.fromCharCode(core._kkf_condition_letter());
      const Kind = letter === 'M' ? MathError : KkfprimeError;
      throw new Kind(letter, core._kkf_condition_number(), core.UTF8ToString(core._kkf_message()));
    }
    if (status === STATUS_REFUSED) throw new RangeError(core.UTF8ToString(core._kkf_message()));
  }

  // The lines the last call kept: [warnings, notes].
  lines() {
    const core = this.core;
    const lines = [];
    for (let k = 0; k < core._kkf_line_count(); ++k) lines.push(core.UTF8ToString(core._kkf_line(k)));
    const warnings = core._kkf_warning_count();
    return [lines.slice(0, warnings), lines.slice(warnings)];
  }

  resultBytes() {
    const core = this.core;
    const length = core._kkf_result_length();
    return length === 0 ? new Uint8Array(0) : core.HEAPU8.slice(core._kkf_result_bytes(), core._kkf_result_bytes() + length);
  }

  column(address) {
    const count = this.core._kkf_count();
    if (count === 0) return new Float64Array(0);
    return new Float64Array(this.core.HEAPF64.buffer, address, count).slice();
  }
}

export default async function createKkfprime() {
  const core = new Core(await createKkfCore());
  const raw = core.core;

  // Reads a spectrum file's text (or bytes) as the program reads its input file: the count, then
  // energy/f'' pairs, list-directed. Returns {energy, fpp}, two Float64Arrays.
  function readSpectrum(text) {
    const bytes = bytesOf(text);
    core.check(core.withArrays([bytes], (address) => raw._kkf_read_spectrum(address, bytes.length)));
    return { energy: core.column(raw._kkf_energy()), fpp: core.column(raw._kkf_fpp()) };
  }

  // The program's result rows for the grid energies from first to last eV. Returns {energy, fp, fpp},
  // three Float64Arrays. Rows exist only up to grid point 2*T - 5 (T: the last energy truncated to whole
  // eV); a range that reaches past it, tables of different lengths, no entry or more than 1000000, a NaN
  // or infinity, a last energy of 500001 eV or more, or a range outside the grid throw RangeError.
  function transform(energy, fpp, first, last) {
    const energies = realColumn(energy, 'energy');
    const fpps = realColumn(fpp, 'fpp');
    energyArgument(first, 'first');
    energyArgument(last, 'last');
    if (energies.length !== fpps.length)
      throw new RangeError(`energy and fpp differ in length (${energies.length} and ${fpps.length})`);
    core.check(core.withArrays([energies, fpps], (e, f) => raw._kkf_transform(e, f, energies.length, first, last)));
    return { energy: core.column(raw._kkf_energy()), fp: core.column(raw._kkf_fp()), fpp: core.column(raw._kkf_fpp()) };
  }

  // The result file's bytes for these rows, as a Uint8Array: one record of the program's own list-directed
  // writer per row, the three numbers in fields of 25 characters and CR LF, 77 bytes (none for no row).
  function resultText(energy, fp, fpp) {
    const columns = [realColumn(energy, 'energy'), realColumn(fp, 'fp'), realColumn(fpp, 'fpp')];
    const [count] = columns.map((column) => column.length);
    if (columns.some((column) => column.length !== count))
      throw new RangeError(`energy, fp and fpp differ in length (${columns.map((c) => c.length).join(', ')})`);
    core.check(core.withArrays(columns, (e, p, f) => raw._kkf_result_text(e, p, f, count)));
    const length = raw._kkf_result_length();
    return length === 0 ? new Uint8Array(0) : raw.HEAPU8.slice(raw._kkf_result_bytes(), raw._kkf_result_bytes() + length);
  }

  // Reads the named element's section of the element data (and nothing else of it beyond the header).
  function readElement(element, data) {
    if (typeof element !== 'string') throw new TypeError('element must be a string (a name or symbol)');
    const source = elementSource(data);
    const [name, symbol] = [cString(source.name), cString(element)];
    core.check(core.withArrays([source.header, name, symbol], (h, n, s) =>
      raw._kkf_find_element(h, source.header.length, n, s)));
    const section = bytesOf(source.section(raw._kkf_place_offset(), raw._kkf_place_length()), 'the section');
    core.check(core.withArrays([section], (address) => raw._kkf_read_element(address, section.length)));
  }

  // The input table kkfprime-prepare writes for an element's edge. element and edge name them in any
  // capitals ("Se", "K"); options: data (the element data, see elementSource), to (the table's end, as
  // --to), scan (a measured scan's text or bytes, spliced in as --measured does) with scanName (its name in
  // messages, default "scan"), normalise (as --normalise), edgeEnergy (as --edge), preEdge and postEdge (a
  // width in eV, or a window [low, high]). Returns {energy, fpp} (Float64Arrays, the rows as the program
  // reads the table), text (the table file's bytes), warnings and notes (the lines kkfprime-prepare prints
  // on standard error and standard output). A refusal of the preparation throws RangeError with its line,
  // the options it suggests given as prepareTable's.
  function prepareTable(element, edge, options = {}) {
    if (typeof edge !== 'string') throw new TypeError('edge must be a string (K, L1, L2, ...)');
    readElement(element, options.data);
    const hasScan = given(options.scan);
    const scan = hasScan ? bytesOf(options.scan, 'the scan') : new Uint8Array(0);
    const scanName = cString(hasScan ? options.scanName ?? 'scan' : '');
    const times = optionalNumber(options.to, 'to');
    const edgeEnergy = optionalNumber(options.edgeEnergy, 'edgeEnergy');
    const [preWidth, preRange] = windowArgument(options.preEdge, 'preEdge');
    const [postWidth, postRange] = windowArgument(options.postEdge, 'postEdge');
    if (!hasScan && (options.normalise || !Number.isNaN(edgeEnergy)))
      throw new RangeError('normalise and edgeEnergy need a measured scan');
    const strings = [cString(edge), scan, scanName, cString(preRange), cString(postRange)];
    try {
      core.check(core.withArrays(strings, (e, s, n, pre, post) =>
        raw._kkf_prepare_table(e, times, s, scan.length, n, options.normalise ? 1 : 0, edgeEnergy, preWidth, pre,
          postWidth, post)));
    } catch (error) {
      // The remedy a refusal names is an option of prepareTable, not the program's.
      if (error instanceof RangeError) error.message = inOptions(error.message);
      throw error;
    }
    const [warnings, notes] = core.lines();
    return { energy: core.column(raw._kkf_energy()), fpp: core.column(raw._kkf_fpp()), text: core.resultBytes(), warnings, notes };
  }

  // The tabulated energy of an element's edge, in eV.
  function edgeEnergy(element, edge, data) {
    readElement(element, data);
    core.check(core.withArrays([cString(edge)], (e) => raw._kkf_edge_energy(e)));
    return core.column(raw._kkf_energy())[0];
  }

  // The peak, inflection and remote energies of the rows: the object kkfprime-report --json writes for the
  // result file of these rows (named "rows" in refusals and warnings), with file null. options: edge (eV), or
  // element and edgeName with data, whose tabulated edge is taken; window (eV either side of the edge,
  // default 30) and remote (the remote point's offset above the edge, default 100). An option that is null
  // counts as not given.
  function edgePoints(energy, fp, fpp, options = {}) {
    const columns = [realColumn(energy, 'energy'), realColumn(fp, 'fp'), realColumn(fpp, 'fpp')];
    const [count] = columns.map((column) => column.length);
    if (columns.some((column) => column.length !== count))
      throw new RangeError(`energy, fp and fpp differ in length (${columns.map((c) => c.length).join(', ')})`);
    const byElement = given(options.element);
    if (byElement === given(options.edge))
      throw new RangeError('give the edge either as edge (eV) or as element and edgeName, one of them');
    const edge = byElement ? edgeEnergy(options.element, options.edgeName ?? 'K', options.data)
                           : optionalNumber(options.edge, 'edge');
    const window = given(options.window) ? optionalNumber(options.window, 'window') : 30;
    if (window < 0) throw new RangeError(`window must not be negative, not ${window}`);
    const remote = given(options.remote) ? optionalNumber(options.remote, 'remote') : 100;
    core.check(core.withArrays(columns, (e, p, f) => raw._kkf_edge_points(e, p, f, count, edge, window, remote)));
    const summary = JSON.parse(new TextDecoder().decode(core.resultBytes()));
    summary.file = null;
    return summary;
  }

  return Object.freeze({
    version, readSpectrum, transform, resultText, prepareTable, edgeEnergy, edgePoints, KkfprimeError, MathError,
  });
}
