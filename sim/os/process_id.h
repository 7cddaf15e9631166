// The id of this process, as the board's records and tables carry it. Taken
// from the kernel once and again in the child of a fork, so that recording
// an access costs no system call.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim::os {

namespace detail {
// The id once taken, 0 before.
extern std::atomic<std::uint32_t> g_process_id;
std::uint32_t FirstProcessId();
}  // namespace detail

// Inline: every register access of a block with a lock of its own asks.
inline std::uint32_t ProcessId() {
  const std::uint32_t pid = detail::g_process_id.load(std::memory_order_relaxed);
  return pid != 0 ? pid : detail::FirstProcessId();
}

}  // namespace sim::os
