// kkfprime in JavaScript: the program's spectrum reader, its exact f' rows and its result file, compiled to
// WebAssembly. The same module runs in Node and in the browser; it needs no file beside kkfprime-core.mjs.
//
//   import createKkfprime from './kkfprime.mjs';
//   const kkf = await createKkfprime();
//   const table = kkf.readSpectrum(text);                   // {energy, fpp}
//   const rows = kkf.transform(table.energy, table.fpp, 6962, 7262);   // {energy, fp, fpp}
//   const bytes = kkf.resultText(rows.energy, rows.fp, rows.fpp);     // Uint8Array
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

function realColumn(values, name) {
  const arrayLike = values !== null && typeof values === 'object' && typeof values.length === 'number';
  if (!arrayLike || typeof values === 'string') throw new TypeError(`${name} must be an array of numbers`);
  return values instanceof Float64Array ? values : Float64Array.from(values, Number);
}

function energyArgument(value, name) {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number (an energy in eV)`);
  return value;
}

function bytesOf(text) {
  if (typeof text === 'string') return new TextEncoder().encode(text);
  if (text instanceof Uint8Array) return text;
  if (text instanceof ArrayBuffer) return new Uint8Array(text);
  throw new TypeError('the spectrum must be a string, a Uint8Array or an ArrayBuffer');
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

  return Object.freeze({ version, readSpectrum, transform, resultText, KkfprimeError, MathError });
}
