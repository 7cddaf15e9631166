// The three built-in tables and which one a processor variant uses.
#pragma once

#include "pads/table_types.h"

namespace kestra::pads {

// 'mx6q' and 'mx6d' use table Q, 'mx6x' table X, every other value table U.
const PadTable& PadTableFor(DWORD variant);
// Whether the table of variant gets the rewiring of later module revisions.
bool TableTakesRevisionCorrection(DWORD variant);

}  // namespace kestra::pads
