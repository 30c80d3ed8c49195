// The compiled core kkfprime._core of the Python package kkfprime: the program's spectrum reader, its exact
// f' rows and its result-file writer, with numpy arrays in and out.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "textio/errors.h"
#include "textio/float_checks.h"
#include "textio/list_writer.h"
#include "textio/platform.h"
#include "textio/units.h"
#include "transform/fast_sum.h"
#include "transform/grid.h"
#include "transform/kk_sum.h"
#include "transform/row_range.h"

namespace py = pybind11;

namespace {

using transform::Calculation;

// The unit table and the list-directed reader serve one statement at a time.
std::mutex readerMutex;

// kkfprime.Error and kkfprime.MathError, made when the module is imported.
py::handle ErrorType;
py::handle MathErrorType;

// A condition the program would have reported, as the kkfprime.Error (or
// kkfprime.MathError for a floating-point one) to throw, with its letter,
// number and message line. Called with the GIL held.
py::error_already_set conditionError(const textio::Condition& condition) {
    const py::handle type = condition.letter() == 'M' ? MathErrorType : ErrorType;
    const std::string letter(1, condition.letter());
    const std::string message(condition.message());
    py::object error =
        py::reinterpret_borrow<py::object>(type)(letter + std::to_string(condition.number()) + ": " + message);
    error.attr("letter") = letter;
    error.attr("number") = condition.number();
    error.attr("message") = message;
    PyErr_SetObject(type.ptr(), error.ptr());
    return py::error_already_set();
}

py::array_t<double> copyOf(const double* values, std::int64_t count) {
    py::array_t<double> array(static_cast<py::ssize_t>(count));
    if (count > 0) std::memcpy(array.mutable_data(), values, static_cast<std::size_t>(count) * sizeof(double));
    return array;
}

py::tuple readSpectrum(const std::string& path) {
    if (path.size() > static_cast<std::size_t>(textio::MAX_NAME_LENGTH))
        throw py::value_error("the path is longer than " + std::to_string(textio::MAX_NAME_LENGTH) + " characters");
    // The program creates a missing input file empty and then fails on its
    // end; a library call that reads must not leave files behind.
    if (path.find('\0') == std::string::npos && !textio::platform::exists(path.c_str())) {
        PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
        throw py::error_already_set();
    }
    // Reading a spectrum needs only the two input tables.
    Calculation c(Calculation::INPUT_TABLES);
    transform::SpectrumRefusal refusal;
    textio::Condition condition;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(readerMutex);
        textio::FloatingPointScope arithmetic;
        condition = transform::readSpectrum(c, path.c_str(), static_cast<int>(path.size()), refusal);
    }
    if (condition) throw conditionError(condition);
    if (refusal != transform::SpectrumRefusal::NONE) throw py::value_error(transform::refusalText(refusal));
    return py::make_tuple(copyOf(c.inputEnergy + 1, c.entryCount), copyOf(c.inputFpp + 1, c.entryCount));
}

// The f' rows straight into the caller's array, in row order.
class RowsIntoArray final : public transform::RowSink {
public:
    RowsIntoArray(double* fp, std::int32_t first) : fp_(fp), first_(first) {}
    textio::Condition take(std::int32_t row, double fp) override {
        fp_[row - first_] = fp;
        return {};
    }

private:
    double* fp_;
    std::int32_t first_;
};

py::tuple transformRows(py::array_t<double, py::array::c_style | py::array::forcecast> energy,
                        py::array_t<double, py::array::c_style | py::array::forcecast> fpp, double first, double last,
                        py::object threads) {
    if (energy.ndim() != 1 || fpp.ndim() != 1) throw py::value_error("energy and fpp must be 1-D arrays");
    const py::ssize_t count = energy.shape(0);
    if (fpp.shape(0) != count)
        throw py::value_error("energy and fpp differ in length (" + std::to_string(count) + " and " +
                              std::to_string(fpp.shape(0)) + ")");
    const double* energies = energy.data();
    const double* fpps = fpp.data();
    if (std::string reason = transform::tableRefusal(energies, fpps, count, first, last); !reason.empty())
        throw py::value_error(reason);
    unsigned threadCount = 0;
    if (!threads.is_none()) {
        const long requested = threads.cast<long>();
        if (requested < 1) throw py::value_error("threads must be at least 1");
        threadCount = requested > 1024 ? 1024u : static_cast<unsigned>(requested);
    }

    const transform::RowRange rows = transform::rowsBetween(first, last);
    const std::int64_t firstRow = rows.first;
    const std::int64_t lastRow = rows.last;
    const bool noRows = rows.empty();
    const std::int64_t rowCount = rows.count();

    Calculation c;
    std::memcpy(c.inputEnergy + 1, energies, static_cast<std::size_t>(count) * sizeof(double));
    std::memcpy(c.inputFpp + 1, fpps, static_cast<std::size_t>(count) * sizeof(double));
    c.entryCount = static_cast<std::int32_t>(count);
    c.topEnergy = transform::topEnergyOf(energies[count - 1]);
    if (std::string reason = transform::rowsRefusal(c, rows); !reason.empty()) throw py::value_error(reason);

    py::array_t<double> fp(static_cast<py::ssize_t>(rowCount));
    double* fpRows = fp.mutable_data();
    textio::Condition condition;
    {
        py::gil_scoped_release unlocked;
        textio::FloatingPointScope arithmetic;
        transform::buildGrid(c);
        condition = transform::interpolateGrid(c);
        if (!condition && !noRows) {
            transform::RowSettings settings;
            settings.threads = threadCount;
            RowsIntoArray sink(fpRows, static_cast<std::int32_t>(firstRow));
            condition = transform::computeRows(c, static_cast<std::int32_t>(firstRow),
                                               static_cast<std::int32_t>(lastRow), sink, settings);
        }
    }
    if (condition) throw conditionError(condition);
    return py::make_tuple(copyOf(c.gridEnergy + firstRow, rowCount), fp, copyOf(c.gridFpp + firstRow, rowCount));
}

}  // namespace

// ---------------------------------------------------------------------------
// Functions that the package kkfprime (python/kkfprime) builds on.

namespace {

using RealColumn = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Rows in the three columns, refused with ValueError where the program could never have written them.
py::ssize_t checkedRowCount(const RealColumn& energy, const RealColumn& fp, const RealColumn& fpp) {
    if (energy.ndim() != 1 || fp.ndim() != 1 || fpp.ndim() != 1)
        throw py::value_error("energy, fp and fpp must be 1-D arrays");
    const py::ssize_t count = energy.shape(0);
    if (fp.shape(0) != count || fpp.shape(0) != count)
        throw py::value_error("energy, fp and fpp differ in length (" + std::to_string(count) + ", " +
                              std::to_string(fp.shape(0)) + " and " + std::to_string(fpp.shape(0)) + ")");
    const double* columns[] = {energy.data(), fp.data(), fpp.data()};
    for (py::ssize_t k = 0; k < count; ++k) {
        for (const double* column : columns) {
            if (!std::isfinite(column[k]))
                throw py::value_error("row " + std::to_string(k) +
                                      " holds a NaN or infinity, which the program never writes");
        }
    }
    return count;
}

// The records of writeResultFile on the result unit, up to the first
// condition; the unit is disconnected again in every case, so the next call
// starts on a free unit.
textio::Condition writeResultRecords(const std::string& path, const double* energies, const double* fps,
                                     const double* fpps, py::ssize_t count) {
    using textio::ListWriter;
    textio::Condition condition =
        textio::openUnit(transform::RESULT_UNIT, path.c_str(), static_cast<int>(path.size()));
    for (py::ssize_t k = 0; k < count && !condition; ++k) {
        ListWriter::begin(transform::RESULT_UNIT);
        ListWriter::putReal64(energies[k]);
        ListWriter::putReal64(fps[k]);
        ListWriter::putReal64(fpps[k]);
        condition = ListWriter::end();
    }
    textio::Condition closed = textio::closeUnit(transform::RESULT_UNIT);
    return condition ? condition : closed;
}

// Writes the rows to the named file as the program writes its result file:
// the file connected to the result unit, one list-directed record of energy,
// f' and f'' per row, the unit disconnected at the end.
void writeResultFile(const std::string& path, RealColumn energy, RealColumn fp, RealColumn fpp) {
    const py::ssize_t count = checkedRowCount(energy, fp, fpp);
    if (path.size() > static_cast<std::size_t>(textio::MAX_NAME_LENGTH))
        throw py::value_error("the path is longer than " + std::to_string(textio::MAX_NAME_LENGTH) + " characters");
    if (path.find_first_not_of(' ') == std::string::npos || path.find('\0') != std::string::npos)
        throw py::value_error("the path must be a file name without zero bytes");
    const double* energies = energy.data();
    const double* fps = fp.data();
    const double* fpps = fpp.data();
    textio::Condition condition;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(readerMutex);
        textio::FloatingPointScope arithmetic;
        condition = writeResultRecords(path, energies, fps, fpps, count);
    }
    if (condition) throw conditionError(condition);
}

void addPackageFunctions(py::module_& m) {
    m.def("write_result_file", &writeResultFile, py::arg("path"), py::arg("energy"), py::arg("fp"), py::arg("fpp"),
          R"doc(Writes the rows to path as the program writes its result file.

One record of energy, f' and f'' per row, through the program's own
list-directed writer: 77 bytes with CR LF. As in the program, an existing
file is cut where the first row goes and left as it is when there is no
row; kkfprime.result_text writes into a fresh file. Raises
ValueError for columns that are not 1-D, differ in length or hold a NaN
or infinity; kkfprime.Error where the program would report a condition
(a file it cannot write). kkfprime.result_text gives the same bytes.)doc");
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = R"doc(Exact f' from f'' by the kkfprime Kramers-Kronig principal-value sum.

read_spectrum(path) reads a spectrum file exactly as the program does;
transform(energy, fpp, first, last) gives the program's result rows for the
grid energies from first to last eV, bit for bit. The grid starts at 10 eV
in steps of 0.5 eV: the program's range answer x selects the grid point at
x + 9.5 eV, so transform(..., first, last) equals the rows the program
writes for the answers first - 9.5 and last - 9.5.

Conditions that end the program (a bad file, a floating-point overflow)
raise kkfprime.Error, or kkfprime.MathError for floating-point ones, with
the letter, number and message of the program's report.)doc";
    m.attr("__version__") = KKF_VERSION;

    textio::resetUnits();

    ErrorType = PyErr_NewExceptionWithDoc(
        "kkfprime.Error",
        "A condition the program reports: .letter ('F' or 'M'), .number and .message as in its report.",
        PyExc_Exception, nullptr);
    py::handle mathBases = PyTuple_Pack(2, ErrorType.ptr(), PyExc_FloatingPointError);
    MathErrorType = PyErr_NewExceptionWithDoc(
        "kkfprime.MathError", "A floating-point condition (letter 'M'): overflow, division by zero or invalid.",
        mathBases.ptr(), nullptr);
    mathBases.dec_ref();
    if (!ErrorType || !MathErrorType) throw py::error_already_set();
    m.attr("Error") = ErrorType;
    m.attr("MathError") = MathErrorType;

    m.def("read_spectrum", &readSpectrum, py::arg("path"),
          R"doc(Reads a spectrum file as the program reads it: the count, then energy/f'' pairs.

Returns (energy, fpp), two 1-D numpy.float64 arrays. A file the program
could not read raises kkfprime.Error with the program's number (6501 for
an end of file, 6103 for a bad number, ...); a count below 1 or above
1000000, or a last energy of 500001 eV or more, raises ValueError.)doc");

    m.def("transform", &transformRows, py::arg("energy"), py::arg("fpp"), py::arg("first"), py::arg("last"),
          py::arg("threads") = py::none(),
          R"doc(The program's result rows for the grid energies from first to last eV.

energy and fpp are the table (any real dtype, taken as 64-bit), energies
as the program expects them. Returns (energy, fp, fpp): three numpy.float64
arrays, one entry per grid point 9.5 + i/2 eV in [first, last], bit for
bit the rows of a fresh program run with the range answers first - 9.5 and
last - 9.5. Rows exist only up to grid point 2*T - 5, at T + 7 eV, where T
is the last energy truncated to whole eV: the grid above it is never
interpolated from the table, and a range that reaches past it raises
ValueError naming that energy (a range with last below first gives no row).

threads: worker threads for the sum (default: one per core). The sum runs
without the GIL. Raises ValueError for arrays of different lengths, more
than 1000000 entries, a NaN or infinity, a last energy of 500001 eV or
more, a range outside the grid's 1000000 points or above the last grid
point the table fills; kkfprime.MathError
(M6104, ...) where the program would end with its MATH report.)doc");

    addPackageFunctions(m);
}
