// The page kestra serve shows: its HTML, script and style, built into the
// tool so that it works offline and loads nothing from elsewhere.
#pragma once

namespace kestra_tool {

extern const char kServePage[];
extern const char kServeScript[];
extern const char kServeStyle[];

}  // namespace kestra_tool
