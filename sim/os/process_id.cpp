#include "os/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace sim::os {
namespace {

std::atomic<std::uint32_t> g_pid{0};

void Renew() {
  g_pid.store(static_cast<std::uint32_t>(::getpid()), std::memory_order_relaxed);
}

std::uint32_t First() {
  // A fork's child runs Renew before it returns from fork, so no code of the
  // child sees its parent's id.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, Renew);
    return true;
  }();
  (void)registered;
  Renew();
  return g_pid.load(std::memory_order_relaxed);
}

}  // namespace

std::uint32_t ProcessId() {
  const std::uint32_t pid = g_pid.load(std::memory_order_relaxed);
  return pid != 0 ? pid : First();
}

}  // namespace sim::os
