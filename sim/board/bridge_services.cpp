/*
 * Maps request codes to handlers in one process-wide table and dispatches bridge requests through
 * it, with a mutex guarding registration and lookup.
 */
#include "board/bridge_services.h"

#include <map>
#include <mutex>

#include "platform/coredll.h"

namespace sim::board {
namespace {
struct Services {
  std::mutex lock;
  std::map<DWORD, BridgeHandler> handlers;
};
Services& S() {
  static Services* s = new Services;  // lives until the process ends
  return *s;
}
}  // namespace

void RegisterBridgeService(DWORD code, BridgeHandler handler) {
  Services& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Registering a code again replaces its earlier handler.
  s.handlers[code] = std::move(handler);
}

BOOL BridgeService(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                   LPDWORD returned) {
  // Copied out under the lock and called after its release, so a handler can itself register or
  // call services without deadlocking on the non-recursive mutex.
  BridgeHandler handler;
  {
    Services& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.handlers.find(code);
    if (it != s.handlers.end()) handler = it->second;
  }
  // Also catches a code registered with an empty function.
  if (!handler) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return handler(in, in_size, out, out_size, returned);
}

}  // namespace sim::board
