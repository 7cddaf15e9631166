// A progress bar for a long transfer, drawn on a terminal while it runs:
// bytes done of the total, percent and rate, measured by a probe.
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

// The bytes this process has read from or written to path: the position of
// the first open file of the process on it, else its size when counting
// writes. 0 when it is not open.
std::uint64_t FileProgress(const std::string& path, bool writing);

}  // namespace kestra_tool
