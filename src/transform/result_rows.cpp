// The result rows: f' for every grid point of the chosen range, on the console and in the result file.
#include "transform/result_rows.h"

#include "textio/list_writer.h"
#include "textio/units.h"
#include "transform/kk_sum.h"

namespace transform {

namespace {

// Each row as it arrives, in increasing order: its console row, then its result-file row.
class ResultRowWriter final : public RowSink {
public:
    explicit ResultRowWriter(Calculation& calculation) : c_(calculation) {}

    textio::Condition take(std::int32_t row, double fp) override {
        using textio::ListWriter;
        c_.gridFp[row] = fp;
        ListWriter::begin(textio::CONSOLE_UNIT);
        ListWriter::putReal64(c_.gridEnergy[row]);
        ListWriter::putReal64(c_.gridFp[row]);
        if (textio::Condition condition = ListWriter::end()) return condition;
        ListWriter::begin(RESULT_UNIT);
        ListWriter::putReal64(c_.gridEnergy[row]);
        ListWriter::putReal64(c_.gridFp[row]);
        ListWriter::putReal64(c_.gridFpp[row]);
        return ListWriter::end();
    }

private:
    Calculation& c_;
};

}  // namespace

textio::Condition writeResultRows(Calculation& calculation, float lowEnergy, float highEnergy,
                                  const RowSettings& settings) {
    ResultRowWriter writer(calculation);
    return computeRows(calculation, rangeIndex(lowEnergy), rangeIndex(highEnergy), writer, settings);
}

}  // namespace transform
