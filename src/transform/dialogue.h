// The console dialogue that runs the calculations.
#pragma once

#include <cstdint>

#include "textio/errors.h"

namespace transform {

// The three text variables of the dialogue, 60 zero bytes at the start.
extern char Answer[60];
extern char InputFileName[60];
extern char ResultFileName[60];

// True when the 60 characters count as the answer "y".
bool isYes(const char* answer);

// Introduction, advice, then calculations until the user declines another;
// returns the condition that ended it early, if any.
[[nodiscard]] textio::Condition runDialogue();

}  // namespace transform
