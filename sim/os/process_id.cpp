#include "os/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace sim::os {

std::atomic<std::uint32_t> detail::g_process_id{0};

namespace {

void Renew() {
  detail::g_process_id.store(static_cast<std::uint32_t>(::getpid()), std::memory_order_relaxed);
}

}  // namespace

std::uint32_t detail::FirstProcessId() {
  // A fork's child runs Renew before it returns from fork, so no code of the
  // child sees its parent's id.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, Renew);
    return true;
  }();
  (void)registered;
  Renew();
  return g_process_id.load(std::memory_order_relaxed);
}

}  // namespace sim::os
