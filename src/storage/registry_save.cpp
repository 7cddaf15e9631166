// Saving the registry: an exchange with the operating system's registry
// writer, which alone writes the hive. The library counts the save, allows
// the write, flushes both roots and waits for the writer's answer.
#include "exports/export.h"
#include "platform/coredll.h"
#include "storage/storage.h"

namespace kestra {
namespace {

constexpr DWORD kRegistryResult = 0x80000000;
constexpr DWORD kWriterWaitMs = 10000;

// Adds one to "RegCount" of the key, through the counter shared by both keys:
// a key without the value gets one more than the counter held.
void CountSave(HKEY root, LPCWSTR sub_key, DWORD* counter) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, sub_key, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD stored = 0;
  DWORD type = 0;
  DWORD size = sizeof stored;
  if (RegQueryValueExW(key, u"RegCount", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
          ERROR_SUCCESS &&
      size == sizeof stored) {
    *counter = stored;
  }
  ++*counter;
  RegSetValueExW(key, u"RegCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(counter),
                 sizeof *counter);
  RegCloseKey(key);
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API DWORD WINAPI Registry_Save() {
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"REGISTRYWRITEEND");
  // An answer that came late to an earlier save must not end this one.
  if (end != nullptr) ResetEvent(end);
  DWORD counter = 0;
  CountSave(HKEY_LOCAL_MACHINE, u"\\Platform", &counter);
  CountSave(HKEY_CURRENT_USER, u"\\ControlPanel\\Appearance", &counter);
  HANDLE allow = CreateEventW(nullptr, TRUE, FALSE, u"ALLOWREGISTRYWRITE");
  if (allow != nullptr) SetEvent(allow);
  RegFlushKey(HKEY_CURRENT_USER);
  RegFlushKey(HKEY_LOCAL_MACHINE);
  if (allow != nullptr) CloseHandle(allow);
  if (end != nullptr) {
    WaitForSingleObject(end, kWriterWaitMs);
    ResetEvent(end);
    CloseHandle(end);
  }
  return kRegistryResult;
}
KESTRA_ALIAS(WriteRegistry, Registry_Save)
