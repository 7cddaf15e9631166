// The SODIMM edge as an SVG picture.
#pragma once

#include <string>

#include "pin_view.h"

namespace kestra_tool {

// The 200 contacts of the edge, odd pins on the front row and even ones on
// the back, each coloured by the class of function it carries now, with its
// GPIO beside it and a legend of the classes.
std::string PinMapSvg(const PinMap& map);

}  // namespace kestra_tool
