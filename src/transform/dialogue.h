// The console dialogue that runs the calculations.
#pragma once

#include <cstdint>

#include "textio/errors.h"
#include "transform/fast_sum.h"
#include "transform/grid.h"

namespace transform {

// True when the 60 characters count as the answer "y".
bool isYes(const char* answer);

// One run of the console dialogue: the user's answers, the range and the
// file names as last given, and the one calculation that every calculation
// of the run works in, so that a later one finds in the tables whatever an
// earlier one left where it writes nothing itself.
class Dialogue {
public:
    // The rows are summed as `rows` says (the defaults: the fast rows).
    explicit Dialogue(const RowSettings& rows = {});

    // Introduction, advice, then calculations until the user declines
    // another; returns the condition that ended it early, if any.
    [[nodiscard]] textio::Condition run();

private:
    textio::Condition calculate();
    textio::Condition askSpectrum();
    textio::Condition prepareCalculation();
    textio::Condition askRangeOnce();
    textio::Condition askRange();

    Calculation calculation_;
    RowSettings rows_;
    // The three text variables, 60 zero bytes at the start.
    char answer_[TEXT_LENGTH] = {};
    char inputFileName_[TEXT_LENGTH] = {};
    char resultFileName_[TEXT_LENGTH] = {};
    float lowEnergy_ = 0.0f;
    float highEnergy_ = 0.0f;
};

}  // namespace transform
