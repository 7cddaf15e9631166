// The handle table of a process: every HANDLE the platform hands out refers
// to a kernel object of this process (a file, a stream device, a mutex or
// event, a store, ...). Objects shared across processes keep their shared
// state on the board; the handle object is this process's view of it.
#pragma once

#include <memory>

#include "platform/ce_types.h"

namespace sim::os {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // WaitForSingleObject on the handle.
  virtual DWORD Wait(DWORD milliseconds);
  // DeviceIoControl on the handle.
  virtual BOOL IoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                         LPDWORD returned);
  // ReadFile, WriteFile, GetFileSize and SetFilePointer on the handle.
  virtual BOOL Read(LPVOID buffer, DWORD size, LPDWORD read);
  virtual BOOL Write(LPCVOID buffer, DWORD size, LPDWORD written);
  virtual DWORD Size(LPDWORD high);
  virtual DWORD Seek(LONG distance, PLONG distance_high, DWORD method);

  // The stream device's name ("OEM1:"), for the record of device requests;
  // null for objects that are not stream devices.
  virtual const char* DeviceName() const { return nullptr; }
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
bool RemoveHandle(HANDLE handle);

}  // namespace sim::os
