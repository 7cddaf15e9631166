/*
 * Connects device names to simulated drivers and carries control requests to them. Drivers put a
 * name and an opener into a registry kept by the process; OpenDevice finds the opener, runs it and
 * turns the object it returns into a handle. DeviceIoControl resolves such a handle and calls the
 * object's IoControl, and while recording is on it also leaves the request and its reply in the
 * board's trace.
 */
#include "os/devices.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/board.h"
#include "board/trace.h"
#include "os/process_id.h"
#include "platform/coredll.h"

namespace sim::os {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::u16string, DeviceOpener>> devices;
};

// Built on first use, so drivers can register from their own static initialisers in whatever order
// those run.
Registry& D() {
  static Registry* r = new Registry;  // lives until the process ends
  return *r;
}

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
}

// Ignores the case of ASCII letters only. The final test rejects a longer b that merely starts
// with a.
bool SameName(const std::u16string& a, LPCWSTR b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0 || Upper(a[i]) != Upper(b[i])) return false;
  }
  return b[i] == 0;
}

}  // namespace

void RegisterDevice(const std::u16string& name, DeviceOpener opener) {
  Registry& r = D();
  std::lock_guard<std::mutex> guard(r.lock);
  r.devices.emplace_back(name, std::move(opener));
}

bool OpenDevice(LPCWSTR name, DWORD access, DWORD share, HANDLE* handle) {
  if (name == nullptr) return false;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  // False means "not a device name" and leaves *handle untouched; an unknown name ending in a
  // colon still returns true, with an invalid handle.
  if (n < 2 || name[n - 1] != u':') return false;
  DeviceOpener opener;
  {
    Registry& r = D();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& [device, open] : r.devices) {
      // The search goes on after a match, so the latest registration of a name wins. The opener is
      // copied and runs after the lock is released, so it may use the registry itself.
      if (SameName(device, name)) opener = open;
    }
  }
  std::shared_ptr<KernelObject> object = opener ? opener(access, share) : nullptr;
  if (object == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    *handle = INVALID_HANDLE_VALUE;
  } else {
    *handle = InsertHandle(std::move(object));
  }
  return true;
}

std::string Narrow(LPCWSTR text) {
  std::string s;
  if (text == nullptr) return s;
  for (; *text != 0; ++text) s += *text < 0x80 ? static_cast<char>(*text) : '?';
  return s;
}

std::u16string Widen(const std::string& text) {
  std::u16string s;
  for (unsigned char c : text) s += static_cast<char16_t>(c);
  return s;
}

}  // namespace sim::os

extern "C" BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size,
                                       LPVOID out, DWORD out_size, LPDWORD returned, OVERLAPPED*) {
  auto object = sim::os::LookupHandle(device);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const char* name = object->DeviceName();
  const bool record = name != nullptr && sim::board::Recording();
  sim::board::DeviceRequest r{};
  if (record && in != nullptr) {
    // Taken before the call: a device may reply into the input buffer.
    std::memcpy(r.input, in, std::min<std::size_t>(in_size, sizeof r.input));
  }
  const BOOL result = object->IoControl(code, in, in_size, out, out_size, returned);
  if (record) {
    std::strncpy(r.device, name, sizeof r.device - 1);
    r.code = code;
    r.result = static_cast<std::uint32_t>(result);
    r.input_size = in_size;
    r.output_size = out_size;
    r.pid = sim::os::ProcessId();
    // The reply is kept only when the call succeeded, and is cut to the record's size.
    if (out != nullptr && result) {
      std::memcpy(r.output, out, std::min<std::size_t>(out_size, sizeof r.output));
    }
    sim::board::RecordRequest(r);
  }
  return result;
}
