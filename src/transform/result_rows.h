// The result rows: f' for every grid point of the chosen range, on the console and in the result file.
#pragma once

#include "textio/errors.h"
#include "transform/fast_sum.h"
#include "transform/grid.h"

namespace transform {

// Computes f' for the rows that the range answers low .. high select
// (rangeIndex of each) and writes each row to the console (energy, f') and
// to RESULT_UNIT (energy, f', f''), keeping f' in the calculation's table R;
// returns the first condition of the sum or of the writing, after which no
// row follows.
[[nodiscard]] textio::Condition writeResultRows(Calculation& calculation, float lowEnergy, float highEnergy,
                                                const RowSettings& settings);

}  // namespace transform
