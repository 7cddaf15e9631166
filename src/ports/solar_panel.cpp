// The solar-panel I/O calls: two requests to the "TTL1:" driver. The handle
// is opened on first use and kept for the life of the process; a failed
// open is kept too and not retried.
#include "exports/export.h"
#include "platform/coredll.h"
#include "ports/ports.h"

namespace kestra {
namespace {

constexpr WCHAR kTtlDriverName[] = u"TTL1:";

HANDLE g_ttl_driver = nullptr;  // not opened yet

HANDLE TtlDriver() {
  if (g_ttl_driver == nullptr) {
    g_ttl_driver = CreateFileW(kTtlDriverName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  }
  return g_ttl_driver;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API HANDLE WINAPI SolarPanelOpenHandle() {
  return TtlDriver();
}

KESTRA_API BOOL WINAPI SolarPanelIoSet(DWORD first, DWORD second) {
  HANDLE driver = TtlDriver();
  if (driver == INVALID_HANDLE_VALUE) return 0;
  SolarPanelSetRecord record = {first, second, kSolarSetTag};
  return DeviceIoControl(driver, IOCTL_TTL_SOLAR_SET, &record, sizeof record, nullptr, 0, nullptr,
                         nullptr) != 0
             ? 1
             : 0;
}

KESTRA_API DWORD WINAPI SolarPanelIoGet(BYTE* buffer) {
  HANDLE driver = TtlDriver();
  if (driver == INVALID_HANDLE_VALUE || buffer == nullptr) return 0;
  DWORD returned = 0;
  if (!DeviceIoControl(driver, IOCTL_TTL_SOLAR_GET, nullptr, 0, buffer, kSolarRecordBytes,
                       &returned, nullptr)) {
    return 0;
  }
  return returned;
}
