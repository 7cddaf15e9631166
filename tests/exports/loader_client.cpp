// A client of the library that loads it through the host loader only, as
// the tool does (it does not link the library): loads it, moves a setting
// the library keeps per process away from its first value, releases it and
// loads it again, printing what the setting was each time.
#include <cstdio>

#include "os/loader_api.h"

namespace {

using BurstMode = DWORD(WINAPI*)(DWORD);

// The burst-offset mode before it is set to mode, in a fresh load.
long LoadAndSet(DWORD mode) {
  HMODULE m = LoadLibraryW(u"Kestra_App.dll");
  if (m == nullptr) return -1;
  auto set = reinterpret_cast<BurstMode>(GetProcAddressW(m, u"I2C_BurstReadWithOffset"));
  const long previous = set == nullptr ? -1 : static_cast<long>(set(mode));
  FreeLibrary(m);
  return previous;
}

}  // namespace

int main() {
  const long first = LoadAndSet(7);
  const long second = LoadAndSet(7);
  std::printf("%ld %ld\n", first, second);
  return 0;
}
