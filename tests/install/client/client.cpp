// The C++ form of the client: the same variant and version, and the
// burst-offset mode that held before the client switched it off through a
// second name of I2C_BurstReadWithOffset, reached through a pointer of the
// export's own type.
#include <Kestra_App.h>

#include <cstdio>

int main() {
  if (!KestraDllEntry(nullptr, 1, nullptr)) return 1;
  DWORD (*set_mode)(DWORD) = i2c_BurstReadWithOffset;
  const DWORD previous = set_mode(0);
  std::printf("0x%08X 0x%08X offset %u\n", static_cast<unsigned>(GetProcessorSkew()),
              static_cast<unsigned>(GetModuleVersion()), static_cast<unsigned>(previous));
  KestraDllEntry(nullptr, 0, nullptr);
  return 0;
}
