// The compiled core kkfprime._core of the Python package kkfprime: the program's spectrum reader, its exact
// f' rows and its result-file writer, with numpy arrays in and out.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "edge/chantler_table.h"
#include "edge/decimal_text.h"
#include "edge/element_data.h"
#include "edge/picture.h"
#include "edge/prepare.h"
#include "edge/summary.h"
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

// ---------------------------------------------------------------------------
// The edge summary, its picture's layout and the table preparation, from the
// core in src/edge: what kkfprime-report and kkfprime-prepare compute, for
// kkfprime.edge_points, kkfprime.plot and kkfprime.prepare_table
// (python/kkfprime/edges.py, figures.py). Only arguments are converted here.

namespace {

// A refusal of the element data file (unreadable, damaged) as kkfprime.Error, its line as the message.
py::error_already_set dataFileError(const std::string& line) {
    py::object error = py::reinterpret_borrow<py::object>(ErrorType)(line);
    error.attr("letter") = py::none();
    error.attr("number") = py::none();
    error.attr("message") = line;
    PyErr_SetObject(ErrorType.ptr(), error.ptr());
    return py::error_already_set();
}

// The rows of a result file's text, read as kkfprime-report reads them.
std::vector<edge::ResultRow> resultFileRows(std::string_view text, const std::string& name) {
    std::vector<edge::ResultRow> rows;
    if (auto refusal = edge::readResultRows(text, name, rows)) throw py::value_error(*refusal);
    return rows;
}

// The element's tabulated section, the element named in any capitals.
edge::ElementTable tabulatedElement(const std::string& data, const std::string& name) {
    edge::ElementIndex index;
    if (auto refusal = edge::loadElementIndex(data, index)) throw dataFileError(refusal->line);
    int z = 0;
    if (auto refusal = edge::findElement(index, name, z)) throw py::value_error(*refusal);
    edge::ElementTable element;
    if (auto refusal = edge::loadElementTable(data, index.sections[static_cast<std::size_t>(z - 1)], element))
        throw dataFileError(refusal->line);
    return element;
}

edge::AbsorptionEdge tabulatedEdge(const edge::ElementTable& element, const std::string& name) {
    edge::AbsorptionEdge found;
    if (auto refusal = edge::findEdge(element, name, found)) throw py::value_error(*refusal);
    return found;
}

// The tabulated energy of an element's absorption edge, as kkfprime-report --element takes it.
double tabulatedEdgeEnergy(const std::string& data, const std::string& element, const std::string& edgeName) {
    return tabulatedEdge(tabulatedElement(data, element), edgeName).energy;
}

// kkfprime-report --json of a result file's text (called `name`): the same summary and the same text.
std::string summaryJsonOf(std::string_view text, double edgeEnergy, double window, double remote,
                          const std::string& name) {
    const std::vector<edge::ResultRow> rows = resultFileRows(text, name);
    edge::Summary summary;
    if (auto refusal = edge::summarise(name, rows, {edgeEnergy, window, remote}, summary))
        throw py::value_error(*refusal);
    return edge::summaryJson(summary);
}

// Where the report's picture of a result file's text puts its frame and
// labels: the energies and values at the plot box's borders, each label's
// text and box (pixels from the picture's top left) and the title.
py::dict pictureLayout(std::string_view text, const std::vector<std::string>& names,
                       const std::vector<double>& energies, double edgeEnergy, const std::string& file,
                       const std::string& element, const std::string& edgeName) {
    const std::vector<edge::ResultRow> rows = resultFileRows(text, "rows");
    edge::Summary summary;
    if (names.size() != summary.points.size() || energies.size() != summary.points.size())
        throw py::value_error("the picture marks exactly the summary's three points");
    summary.file = file;
    summary.edge = edgeEnergy;
    for (std::size_t k = 0; k < summary.points.size(); ++k)
        summary.points[k] = {names[k], {energies[k], 0.0, 0.0, 0}, 0.0};
    edge::PictureLayout layout;
    if (auto refusal = edge::layOutPicture(rows, summary, layout)) throw py::value_error(*refusal);
    py::list labels;
    for (const edge::PictureLabel& label : layout.labels)
        labels.append(py::make_tuple(label.text, label.box.left, label.box.right, label.box.top, label.box.bottom));
    py::dict picture;
    picture["frame"] = py::make_tuple(layout.frame.low, layout.frame.high, layout.frame.bottom, layout.frame.top);
    picture["labels"] = labels;
    picture["title"] = edge::pictureTitle(summary, element, edgeName);
    return picture;
}

// The rows of a table's text ("%.1f %.6e" after the count line), read back
// as kkfprime reads them: each number correctly rounded.
class TableRows {
public:
    void take(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            takeLine(text.substr(at, end - at));
            at = end + 1;
        }
    }
    py::tuple arrays() const {
        return py::make_tuple(copyOf(energy_.data(), static_cast<std::int64_t>(energy_.size())),
                              copyOf(fpp_.data(), static_cast<std::int64_t>(fpp_.size())));
    }

private:
    void takeLine(std::string_view line) {
        if (!counted_) {  // the count line
            counted_ = true;
            return;
        }
        const std::size_t space = line.find(' ');
        double energy = 0.0, fpp = 0.0;
        if (space == std::string_view::npos || !edge::readDecimal(line.substr(0, space), energy) ||
            !edge::readDecimal(line.substr(space + 1), fpp))
            throw std::logic_error("a table row that does not read back: " + std::string(line));
        energy_.push_back(energy);
        fpp_.push_back(fpp);
    }
    bool counted_ = false;
    std::vector<double> energy_, fpp_;
};

// A fit window of the normalisation: a width in eV, or LOW:HIGH as kkfprime-prepare reads it.
edge::WindowChoice windowChoice(const char* name, std::optional<double> width,
                                const std::optional<std::string>& range) {
    edge::WindowChoice choice;
    choice.width = width;
    if (range) {
        edge::EnergyRange read;
        if (!edge::readEnergyRange(*range, read))
            throw py::value_error(std::string(name) + " (" + *range +
                                  ") is not a window LOW:HIGH in eV, both positive, LOW below HIGH");
        choice.range = read;
    }
    return choice;
}

// The whole file's bytes.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) throw std::runtime_error(path + ": the table written cannot be read back");
    return text.str();
}

// The table kkfprime-prepare writes, prepared by its own core into `output`
// (a new file in a folder of the caller's) and read back: (energy, fpp,
// warnings). A refusal of the preparation is a ValueError with its line.
py::tuple preparedTable(const std::string& data, const std::string& elementName, const std::string& edgeName,
                        std::optional<double> times, std::optional<std::string> measured, bool normalise,
                        std::optional<double> edgeEnergy, std::optional<double> preWidth,
                        std::optional<std::string> preRange, std::optional<double> postWidth,
                        std::optional<std::string> postRange, const std::string& output) {
    tabulatedEdge(tabulatedElement(data, elementName), edgeName);  // the data file's and the names' own errors
    edge::PrepareRequest request;
    request.element = elementName;
    request.edge = edgeName;
    request.output = output;
    request.times = times;
    request.measured = measured;
    request.normalise = normalise;
    request.edgeEnergy = edgeEnergy;
    request.pre = windowChoice("pre_edge", preWidth, preRange);
    request.post = windowChoice("post_edge", postWidth, postRange);
    edge::PrepareResult result;
    std::optional<std::string> refusal;
    std::string text;
    {
        py::gil_scoped_release unlocked;
        refusal = edge::prepareTable(data, request, result);
        if (!refusal) text = fileText(output);
    }
    if (refusal) throw py::value_error(*refusal);
    TableRows rows;
    rows.take(text);
    py::list warnings, notes;
    for (const std::string& warning : result.warnings) warnings.append(warning);
    for (const std::string& note : result.notes) notes.append(note);
    py::tuple table = rows.arrays();
    return py::make_tuple(table[0], table[1], warnings, notes);
}

void addEdgeFunctions(py::module_& m) {
    m.def("tabulated_edge_energy", &tabulatedEdgeEnergy, py::arg("data"), py::arg("element"), py::arg("edge"),
          R"doc(The tabulated energy (eV) of an element's absorption edge, from the element data file at data.

Names in any capitals. Raises ValueError for an unknown element or edge,
kkfprime.Error for a data file that cannot be read.)doc");
    m.def("summary_json", &summaryJsonOf, py::arg("text"), py::arg("edge"), py::arg("window"), py::arg("remote"),
          py::arg("name"),
          R"doc(The text of kkfprime-report --json for a result file's text (bytes), the file called name.

Raises ValueError with the report's refusal: rows that do not read or do
not rise, no row in the window, a remote energy outside the rows.)doc");
    m.def("picture_layout", &pictureLayout, py::arg("text"), py::arg("names"), py::arg("energies"),
          py::arg("edge"), py::arg("file"), py::arg("element") = "", py::arg("edge_name") = "",
          R"doc(Where kkfprime-report's picture of a result file's text puts its frame and labels.

A dict: "frame" (low, high, bottom, top: the energies and values at the
plot box's borders), "labels" ((text, left, right, top, bottom) per
point, pixels from the picture's top left) and "title", which names the
element and edge_name when they are given. PICTURE_SIZE,
PLOT_BOX and LABEL_FONT give the picture's pixels, its plot box (left,
right, top, bottom) and the labels' font (name, points). Raises
ValueError when the marks lie too close together to be labelled.)doc");
    m.attr("PICTURE_SIZE") = py::make_tuple(edge::PICTURE_WIDTH, edge::PICTURE_HEIGHT);
    m.attr("PLOT_BOX") = py::make_tuple(edge::PLOT_LEFT, edge::PLOT_RIGHT, edge::PLOT_TOP, edge::PLOT_BOTTOM);
    m.attr("LABEL_FONT") = py::make_tuple(edge::LABEL_FONT, edge::LABEL_POINTS);
    m.def("prepared_table", &preparedTable, py::arg("data"), py::arg("element"), py::arg("edge"), py::arg("times"),
          py::arg("measured"), py::arg("normalise"), py::arg("edge_energy"), py::arg("pre_width"),
          py::arg("pre_range"), py::arg("post_width"), py::arg("post_range"), py::arg("output"),
          R"doc(Prepares the table as kkfprime-prepare does, into output, and reads it back: (energy, fpp, warnings, notes).

The arguments are kkfprime-prepare's: --to, --measured, --normalise,
--edge, --pre-edge, --pre-edge-window, --post-edge, --post-edge-window.
Raises ValueError with the preparation's refusal, kkfprime.Error for a
data file that cannot be read.)doc");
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
    addEdgeFunctions(m);
}
