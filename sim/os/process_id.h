// The id of this process, as the board's records and tables carry it. Taken
// from the kernel once and again in the child of a fork, so that recording
// an access costs no system call.
#pragma once

#include <cstdint>

namespace sim::os {

std::uint32_t ProcessId();

}  // namespace sim::os
