// The result rows: f' for every grid point of the chosen range, on the console and in the result file.
#pragma once

#include "transform/fast_sum.h"
#include "transform/grid.h"

namespace transform {

// Computes f' for the rows that the range answers low .. high select
// (rangeIndex of each) and writes each row to the console (energy, f') and
// to RESULT_UNIT (energy, f', f''), keeping f' in the calculation's table R.
void writeResultRows(Calculation& calculation, float lowEnergy, float highEnergy, const RowSettings& settings);

}  // namespace transform
