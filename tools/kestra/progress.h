// A progress bar for a long transfer, drawn on a terminal while it runs:
// bytes done of the total, percent and rate, read from a probe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestra_tool {

// Runs transfer; while it runs, and only when standard error is a terminal,
// redraws "LABEL [####....]  DONE / TOTAL  P %  RATE" ten times a second
// from probe (the bytes done so far), and ends with the line of the whole
// transfer. Returns what transfer returned.
unsigned WithProgress(const std::string& label, std::uint64_t total,
                      const std::function<std::uint64_t()>& probe,
                      const std::function<unsigned()>& transfer);

}  // namespace kestra_tool
